#pragma once
// Absolute URL parsing (libcurl's URL API).
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

struct Url {
  std::string href;  // normalised form, as written back by the parser
  std::string scheme, host, path, query, fragment, user, password;
  std::optional<int> port;  // when given explicitly
};

// Parses an absolute URL (no base). The error is the parser's text.
std::expected<Url, std::string> url_parse(std::string_view text);

}  // namespace platform
