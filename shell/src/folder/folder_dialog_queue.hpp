#pragma once
// Folder dialogs shown one at a time, in the order they were asked for, without a thread
// waiting on any of them: a dialog is a piece of work for the main thread whose completion
// calls the asker back.
#include <expected>
#include <functional>
#include <string>

#include "folder/folder_dialog.hpp"
#include "webshell/app.hpp"

namespace zevo {

// A dialog's result, or the text of why it never gave one (its job was dropped or failed).
using FolderDialogOutcome = std::expected<FolderDialogResult, std::string>;

// Receives a dialog's outcome. Called once, from whatever thread the dialog ends on.
using FolderDialogDone = std::function<void(FolderDialogOutcome)>;

// Shows a folder dialog modal to `owner` (the main window's native handle, or null) with
// `title` as its caption. Called on the main thread; returns without waiting for the user and
// calls `done` once the dialog has closed. Dropping every copy of `done` uncalled counts as a
// dialog that never finished.
using ShowFolderDialog =
    std::function<void(void* owner, const std::string& title, FolderDialogDone done)>;

// A dialog that holds its thread until the user closes it (the Windows COM dialog).
using BlockingFolderPicker =
    std::function<FolderDialogResult(void* owner, const std::string& title)>;

// Runs a blocking dialog as one job of the blocking pool, so neither the main thread nor a
// worker waits on it. A job that throws, or that the pool drops unrun, ends without a result.
ShowFolderDialog on_blocking_pool(const webshell::AppHandle& app, BlockingFolderPicker pick);

// Asks for a dialog from any thread. It is shown with `show` once every dialog asked for
// earlier has closed, modal to the main window as it is at that moment; `closed` then runs on
// the main thread with the outcome, right after the next waiting dialog (if any) was shown.
void queue_folder_dialog(const webshell::AppHandle& app, std::string title, ShowFolderDialog show,
                         FolderDialogDone closed);

}  // namespace zevo
