#pragma once
// The data folder: resolved afresh by every user of it, never stored.
#include <expected>
#include <filesystem>

#include "webshell/app.hpp"
#include "webshell/error.hpp"

namespace zevo {

// Whether resolving the data folder prints its outcome on standard error.
enum class DataDirReport { quiet, announce };

// The per-user local data folder of the application when it can be created and written,
// otherwise the fallback folder. Never fails. With `DataDirReport::announce`, the outcome is
// printed on standard error ("[zevo] datos: <folder>" or the not-writable line); the fallback
// always prints its own line.
std::filesystem::path resolve_data_dir(const webshell::AppHandle& app, DataDirReport report);
// The same rule for an already asked-for primary folder.
std::filesystem::path resolve_data_dir(
    const std::expected<std::filesystem::path, webshell::Error>& primary, DataDirReport report);

// Writes "ok" to ".zevo-prueba" in `dir` and deletes it; true when the write succeeded, even if
// the file could not be deleted afterwards.
bool dir_is_writable(const std::filesystem::path& dir);

// LOCALAPPDATA/ZEVO Veda/zevo-data, or <temp>/zevo-code-data when LOCALAPPDATA is not set;
// created when possible and announced on standard error. Never fails.
std::filesystem::path fallback_data_dir();

}  // namespace zevo
