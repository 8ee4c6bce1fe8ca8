#pragma once
// The data folder: resolved afresh by every user of it, never stored.
#include <expected>
#include <filesystem>

#include "platform/private_dir.hpp"
#include "webshell/app.hpp"
#include "webshell/error.hpp"

namespace zevo {

// Whether resolving the data folder prints its outcome on standard error.
enum class DataDirReport { quiet, announce };

// The per-user local data folder of the application when it can be created and written,
// otherwise the fallback folder. Never fails. Folders made on the way are the user's alone
// (0700). With `DataDirReport::announce`, the outcome is printed on standard error
// ("[zevo] datos: <folder>" or the not-writable line); the fallback always prints its own line.
std::filesystem::path resolve_data_dir(const webshell::AppHandle& app, DataDirReport report);
// The same rule for an already asked-for primary folder.
std::filesystem::path resolve_data_dir(
    const std::expected<std::filesystem::path, webshell::Error>& primary, DataDirReport report);

// Writes "ok" to ".zevo-prueba" in `dir` and deletes it; true when the write succeeded, even if
// the file could not be deleted afterwards. The probe never follows a link at its name, never
// waits on a FIFO, and writes only a regular file of the user's own (platform::write_file).
bool dir_is_writable(const std::filesystem::path& dir);

// LOCALAPPDATA/ZEVO Veda/zevo-data (its missing folders made 0700), or, when LOCALAPPDATA is not
// set, the user's private folder in the temporary folder (user_temp_data_dir). When the latter
// cannot be trusted, one line says why and a fresh private folder "zevo-code-data-<uid>-XXXXXX"
// takes its place, the same one for the rest of the process; should even that fail, a name that
// no one can have foreseen, not made, so that every later use of it fails instead of reaching
// another user's folder. Announces the folder on standard error ("[zevo] datos (respaldo):
// <folder>"). Never fails.
std::filesystem::path fallback_data_dir();

// "zevo-code-data-<uid>" in the temporary folder ("zevo-code-data" on Windows, whose temporary
// folder belongs to one user), made 0700 when missing and then checked without following links:
// the folder when it is one that the user owns and that grants group and others nothing, else
// why not. Prints nothing.
std::expected<std::filesystem::path, platform::NotPrivate> user_temp_data_dir();

}  // namespace zevo
