#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "folder/folder_dialog_queue.hpp"
#include "webshell/app.hpp"
#include "webshell/invoke.hpp"

namespace zevo {

// The folder command: the system folder dialog, then the integrity check of the chosen folder.
// The dialog's caption is `title` (cut to its first 1,000 characters), or the default one when
// there is none. Answers the path as a JSON string, null when cancelled, or a Spanish message.
// Returns at once from any thread: the dialog waits its turn on the main thread (one open at a
// time, in the order asked) and the check runs on the blocking pool, so a waiting call holds no
// thread.
void run_folder_command(const webshell::AppHandle& app, const std::optional<std::string>& title,
                        webshell::Responder answer);

// Where the integrity check takes `icacls` from (nullopt: none found). Called on the
// blocking pool, right before the check.
using IcaclsLookup = std::function<std::optional<std::filesystem::path>()>;

// The command with its dialog and its `icacls` given, so that its logic runs without a window.
void choose_working_folder(const webshell::AppHandle& app, const std::optional<std::string>& title,
                           ShowFolderDialog show, IcaclsLookup icacls, webshell::Responder answer);

}  // namespace zevo
