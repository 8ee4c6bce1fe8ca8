#pragma once
// The sign-in's one network exchange: e-mail and password for a session token.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "signin/http_client.hpp"

namespace zevo {

// The server root: the base URL without its trailing "/" characters, then without its trailing
// "/anthropic" suffixes. Plain text: nothing is parsed, and the result may be empty.
std::string server_root(std::string_view base_url);

// Posts {"email":…,"password":…} to <server root>/api/session, the root derived from the base
// URL of `data_dir` (resolve_base_url). The token exactly as the server sent it, or a Spanish
// message for the page.
std::expected<std::string, std::string> request_token(const std::filesystem::path& data_dir,
                                                      const std::string& email,
                                                      const std::string& password);

// The same against a given base URL, with the client's time-outs (defaults: the product's).
std::expected<std::string, std::string> request_token_at(std::string_view base_url,
                                                         const std::string& email,
                                                         const std::string& password,
                                                         const HttpTimeouts& timeouts = {});

}  // namespace zevo
