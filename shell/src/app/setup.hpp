#pragma once
#include <expected>

#include "webshell/app.hpp"
#include "webshell/error.hpp"

namespace zevo {

// The set-up hook, run once on the main thread when the event loop is ready: data folder,
// cookie clean-up, main window, empty engine slot, then the engine when a session is saved.
// Fails only when the main window cannot be created.
std::expected<void, webshell::Error> setup_app(const webshell::AppHandle& app);

}  // namespace zevo
