#pragma once
// The outcome of the system folder dialog (`system_folder_dialog`, one definition per system).
#include <string>
#include <variant>

namespace zevo {

struct FolderChosen {
  std::string path;  // UTF-8, exactly as the system gave it
};
struct FolderNotChosen {};  // the user closed the dialog without choosing
struct FolderDialogFailed {
  std::string message;  // Spanish, names the failed step, shown to the user unchanged
};
using FolderDialogResult = std::variant<FolderChosen, FolderNotChosen, FolderDialogFailed>;

}  // namespace zevo
