#pragma once
// The system folder dialog on Linux: a GTK folder chooser.
#include <string>

#include "folder/folder_dialog.hpp"
#include "webshell/app.hpp"

namespace zevo {

// Shows a folder chooser with `title` as its caption, modal to `owner` (a GtkWindow*, or null
// for none), and blocks until the user closes it. GTK lives on the main thread, so the chooser
// is posted there and this thread waits for its answer: call it from a blocking-pool thread,
// never from the main thread. A chooser that can no longer be shown (the event loop has ended)
// ends the wait with std::future_error.
FolderDialogResult pick_folder_dialog(const webshell::AppHandle& app, void* owner,
                                      const std::string& title);

}  // namespace zevo
