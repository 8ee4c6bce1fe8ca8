// The COM binding of the folder dialog's steps.
#include "folder/win32/folder_dialog.hpp"

#include <objbase.h>
#include <oleauto.h>
#include <shobjidl.h>

#include "folder/system_folder_dialog.hpp"
#include "platform/error.hpp"
#include "platform/text.hpp"

namespace zevo {
namespace {

// IRestrictedErrorInfo (restrictederrorinfo.h, which mingw-w64 does not ship).
struct IRestrictedErrorInfoDecl : IUnknown {
  // Both methods follow IUnknown's three in the vtable, in this order, which must match the system
  // interface's layout for a call through the pointer to reach the right slot.
  virtual HRESULT STDMETHODCALLTYPE GetErrorDetails(BSTR* description, HRESULT* error,
                                                    BSTR* restricted, BSTR* capability_sid) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetReference(BSTR* reference) = 0;
};
// Each identifier must equal the system's value, or QueryInterface and CoCreateInstance find no
// such interface or class.
constexpr IID kIidRestrictedErrorInfo = {
    0x82BA7092, 0x4C88, 0x427D, {0xA7, 0xBC, 0x16, 0xDD, 0x93, 0xFE, 0xB6, 0x7E}};
constexpr CLSID kClsidFileOpenDialog = {
    0xDC1C5A9C, 0xE88A, 0x4DDE, {0xA5, 0xA1, 0x60, 0xF8, 0x2A, 0x20, 0xAE, 0xF7}};
constexpr IID kIidFileOpenDialog = {
    0xD57C7288, 0xD4AD, 0x4768, {0xBE, 0x02, 0x9D, 0x96, 0x95, 0x32, 0xD9, 0x60}};

// Owns one BSTR out-parameter: pass &s to the call, and the destructor frees whatever the call
// left there, on every path out.
struct Bstr {
  BSTR s = nullptr;
  ~Bstr() { SysFreeString(s); }
  // The length comes from SysStringLen, not from a terminator, so embedded nulls are kept; a null
  // BSTR reads as empty text.
  std::u16string text() const {
    return s ? std::u16string(reinterpret_cast<const char16_t*>(s), SysStringLen(s)) : u"";
  }
};

// Every void* dialog handed to the methods below is the pointer that create_dialog wrote.
IFileOpenDialog* as_dialog(void* p) { return static_cast<IFileOpenDialog*>(p); }

}  // namespace

// Enters a single-threaded apartment on the calling thread; the result goes back unread for the
// shared steps to judge, and each success needs a matching co_uninitialize on the same thread.
HResult ComFolderDialog::co_initialize() {
  return CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
}

void ComFolderDialog::co_uninitialize() { CoUninitialize(); }

HResult ComFolderDialog::create_dialog(void** dialog) {
  return CoCreateInstance(kClsidFileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, kIidFileOpenDialog,
                          dialog);
}

HResult ComFolderDialog::set_options(void* dialog, std::uint32_t options) {
  return as_dialog(dialog)->SetOptions(options);
}

HResult ComFolderDialog::set_title(void* dialog, const char16_t* title) {
  return as_dialog(dialog)->SetTitle(reinterpret_cast<LPCWSTR>(title));
}

HResult ComFolderDialog::show(void* dialog, void* owner) {
  return as_dialog(dialog)->Show(static_cast<HWND>(owner));
}

// The out-pointer is written even when GetResult fails, so the caller sees either null or an item
// it must release.
HResult ComFolderDialog::get_result(void* dialog, void** item) {
  IShellItem* result = nullptr;
  const HRESULT hr = as_dialog(dialog)->GetResult(&result);
  *item = result;
  return hr;
}

// The shell allocates the name with CoTaskMemAlloc, so it goes back through free_path, never
// delete.
HResult ComFolderDialog::get_display_name(void* item, std::uint32_t sigdn, char16_t** path) {
  PWSTR name = nullptr;
  const HRESULT hr =
      static_cast<IShellItem*>(item)->GetDisplayName(static_cast<SIGDN>(sigdn), &name);
  *path = reinterpret_cast<char16_t*>(name);
  return hr;
}

void ComFolderDialog::free_path(char16_t* path) { CoTaskMemFree(path); }

// Serves dialog and item alike, since both derive from IUnknown.
void ComFolderDialog::release(void* object) { static_cast<IUnknown*>(object)->Release(); }

// GetErrorInfo hands over the thread's error object and clears it, so a second call finds none;
// every interface taken here is released before returning.
std::optional<std::u16string> ComFolderDialog::take_error_description() {
  IErrorInfo* info = nullptr;
  if (GetErrorInfo(0, &info) != S_OK || !info) return std::nullopt;  // S_FALSE: none left
  std::u16string text;
  IRestrictedErrorInfoDecl* restricted = nullptr;
  if (SUCCEEDED(
          info->QueryInterface(kIidRestrictedErrorInfo, reinterpret_cast<void**>(&restricted))) &&
      restricted) {
    Bstr description, restricted_description, sid;
    HRESULT code = S_OK;
    if (SUCCEEDED(restricted->GetErrorDetails(&description.s, &code, &restricted_description.s,
                                              &sid.s))) {
      // The restricted description wins when it has any characters, else the plain one; a failed
      // GetErrorDetails leaves the text empty, still returned as a value rather than nullopt.
      text = restricted_description.s && SysStringLen(restricted_description.s)
                 ? restricted_description.text()
                 : description.text();
    }
    restricted->Release();
  } else {
    Bstr description;
    if (SUCCEEDED(info->GetDescription(&description.s))) text = description.text();
  }
  info->Release();
  return text;
}

// Takes and drops the thread's error object so that a stale one is not read as the description of
// a later failure.
void ComFolderDialog::discard_error_info() {
  IErrorInfo* info = nullptr;
  if (GetErrorInfo(0, &info) == S_OK && info) info->Release();
}

// The system's text for hr, turned from UTF-8 into the UTF-16 the dialog steps carry.
std::u16string ComFolderDialog::system_message(HResult hr) {
  return platform::utf8_to_utf16(platform::system_error_text(hr));
}

// The COM binding lives for this one run, on this thread's stack.
FolderDialogResult pick_folder_dialog(HWND owner, const std::string& title) {
  ComFolderDialog com;
  return run_folder_dialog(com, owner, title);
}

ShowFolderDialog system_folder_dialog(const webshell::AppHandle& app) {
  // The dialog runs as a blocking-pool job, never on the main thread; the owner arrives as void*
  // and is the window handle.
  return on_blocking_pool(app, [](void* owner, const std::string& title) {
    return pick_folder_dialog(static_cast<HWND>(owner), title);
  });
}

}  // namespace zevo
