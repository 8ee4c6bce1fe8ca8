#pragma once
// The system folder dialog as the folder command shows it. One definition per system: on Linux
// the GTK folder chooser, which lives on the main thread; on Windows the COM dialog, which runs
// modal as a job of the blocking pool (on_blocking_pool over pick_folder_dialog).
#include "folder/folder_dialog_queue.hpp"
#include "webshell/app.hpp"

namespace zevo {

ShowFolderDialog system_folder_dialog(const webshell::AppHandle& app);

}  // namespace zevo
