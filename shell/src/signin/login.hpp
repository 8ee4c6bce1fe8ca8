#pragma once
#include <expected>
#include <string>

#include "webshell/app.hpp"

namespace zevo {

// The sign-in command: checks the fields, exchanges them for a session token, saves it and
// restarts the engine. Success, or a Spanish message for the page. Runs on a worker thread.
std::expected<void, std::string> sign_in(const webshell::AppHandle& app, const std::string& user,
                                         const std::string& password);

}  // namespace zevo
