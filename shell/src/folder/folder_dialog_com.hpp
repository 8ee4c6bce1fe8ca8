#pragma once
// The system folder dialog as a sequence of COM calls, written against this small interface so
// that the same steps run over the real COM binding on Windows (win32/folder_dialog.cpp) and
// over a recording fake in the unit tests. No Windows header is needed here.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "folder/folder_dialog.hpp"

namespace zevo {

using HResult = std::int32_t;

inline constexpr HResult kHrCancelled =
    static_cast<HResult>(0x800704C7);  // HRESULT_FROM_WIN32(ERROR_CANCELLED)
inline constexpr std::uint32_t kFolderDialogOptions =
    0x20 | 0x40;  // FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM
inline constexpr std::uint32_t kSigdnFilesysPath = 0x80058000;

// One call of the interface per Windows call. Objects (the dialog, the chosen item) are opaque
// pointers owned by the caller, who gives each back to release() exactly once.
class FolderDialogCom {
 public:
  virtual ~FolderDialogCom() = default;

  virtual HResult co_initialize() = 0;  // CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)
  virtual void co_uninitialize() = 0;   // CoUninitialize
  // CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog)
  virtual HResult create_dialog(void** dialog) = 0;
  virtual HResult set_options(void* dialog, std::uint32_t options) = 0;
  virtual HResult set_title(void* dialog, const char16_t* title) = 0;
  virtual HResult show(void* dialog, void* owner) = 0;  // owner: HWND or null
  virtual HResult get_result(void* dialog, void** item) = 0;
  virtual HResult get_display_name(void* item, std::uint32_t sigdn, char16_t** path) = 0;
  virtual void free_path(char16_t* path) = 0;  // CoTaskMemFree
  virtual void release(void* object) = 0;      // IUnknown::Release

  // GetErrorInfo right after a failed call: the restricted description when there is one,
  // else the description; nullopt when the call left no error information. The information
  // object is released before this returns.
  virtual std::optional<std::u16string> take_error_description() = 0;
  // GetErrorInfo after a cancel: the information, if any, is released unread.
  virtual void discard_error_info() = 0;
  // The system's message for `hr` (FormatMessageW, system table, no language given).
  virtual std::u16string system_message(HResult hr) = 0;
};

// "<text> (0x89ABCDEF)": the description (or the system's message when there is none) with
// trailing white space removed, a blank and the code; the code alone when the text is empty.
std::string platform_error_text(HResult hr, const std::optional<std::u16string>& description,
                                std::u16string_view system_message);

// The dialog's steps: apartment, dialog, options, caption, show, result, path, decoding. Every
// object is released in reverse order of its making, and the apartment is left last.
FolderDialogResult run_folder_dialog(FolderDialogCom& com, void* owner, std::string_view title);

}  // namespace zevo
