#pragma once
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "folder/folder_dialog.hpp"
#include "webshell/app.hpp"

namespace zevo {

// The folder command: system folder dialog, then the integrity check of the chosen folder.
// The path as a JSON string, null when cancelled, or a Spanish message. Runs on a worker thread.
std::expected<nlohmann::json, std::string> run_folder_command(
    const webshell::AppHandle& app, const std::optional<std::string>& title);

// The system folder dialog as the command runs it: on a blocking-pool thread, with the main
// window's native handle (or null) and the caption.
using FolderPicker = std::function<FolderDialogResult(void* owner, const std::string& title)>;

// The command with its dialog and its `icacls` given (nullopt: none found), so that its logic
// runs without a window.
std::expected<nlohmann::json, std::string> choose_working_folder(
    const webshell::AppHandle& app, const std::optional<std::string>& title,
    const FolderPicker& pick, const std::optional<std::filesystem::path>& icacls);

}  // namespace zevo
