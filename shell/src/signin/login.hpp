#pragma once
#include <expected>
#include <string>

#include "webshell/app.hpp"

namespace zevo {

// The sign-in command: checks the fields, exchanges them for a session token, saves it and
// restarts the engine. Success, or a Spanish message for the page. Runs on a worker thread.
std::expected<void, std::string> iniciar_sesion(const webshell::AppHandle& app,
                                                const std::string& usuario,
                                                const std::string& contrasena);

}  // namespace zevo
