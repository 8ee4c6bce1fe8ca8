#pragma once
// Well-known folders of the user and the process.
#include <expected>
#include <filesystem>
#include <string>

namespace platform {

// Per-user local application data: $XDG_DATA_HOME, else ~/.local/share (Local AppData on
// Windows). An error text when neither can be had.
std::expected<std::filesystem::path, std::string> local_data_dir();
// The user's Documents folder (XDG documents folder; the Documents known folder on Windows).
std::expected<std::filesystem::path, std::string> documents_dir();
// The system temporary folder; always yields a path.
std::filesystem::path temp_dir();
// The folder of the running executable.
std::expected<std::filesystem::path, std::string> executable_dir();

}  // namespace platform
