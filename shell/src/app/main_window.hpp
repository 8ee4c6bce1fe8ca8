#pragma once
#include <expected>
#include <filesystem>

#include "webshell/app.hpp"
#include "webshell/error.hpp"

namespace zevo {

// The options of the one window, `main`: the embedded login page, 1200x800 (at least 900x620),
// centred, dark, its browser profile in `webview2` inside the data folder, and the folder-picker
// script as its only script of the program's own.
webshell::WindowOptions main_window_options(const std::filesystem::path& data_dir);

// Creates the main window on the main thread; the window shell's error when it cannot.
std::expected<void, webshell::Error> build_main_window(const webshell::AppHandle& app,
                                                       const std::filesystem::path& data_dir);

}  // namespace zevo
