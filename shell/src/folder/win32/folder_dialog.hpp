#pragma once
// The system folder dialog on Windows: IFileOpenDialog in folder mode, in a single-threaded
// apartment entered on the calling thread (a blocking-pool thread, never the main thread).
#include <windows.h>

#include <string>

#include "folder/folder_dialog_com.hpp"

namespace zevo {

// FolderDialogCom over the real COM calls.
class ComFolderDialog : public FolderDialogCom {
 public:
  HResult co_initialize() override;
  void co_uninitialize() override;
  HResult create_dialog(void** dialog) override;
  HResult set_options(void* dialog, std::uint32_t options) override;
  HResult set_title(void* dialog, const char16_t* title) override;
  HResult show(void* dialog, void* owner) override;
  HResult get_result(void* dialog, void** item) override;
  HResult get_display_name(void* item, std::uint32_t sigdn, char16_t** path) override;
  void free_path(char16_t* path) override;
  void release(void* object) override;
  std::optional<std::u16string> take_error_description() override;
  void discard_error_info() override;
  std::u16string system_message(HResult hr) override;
};

// Shows the dialog, modal to `owner` when one is given, and blocks until it is closed.
FolderDialogResult pick_folder_dialog(HWND owner, const std::string& title);

}  // namespace zevo
