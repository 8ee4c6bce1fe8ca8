// The default browser: the shell's "open" operation on the address, which hands it to the
// registered handler of its scheme as one argument; no command interpreter is involved.
#include <windows.h>

#include <objbase.h>
#include <shellapi.h>

#include "platform/process.hpp"
#include "wide.hpp"

namespace platform {

std::expected<void, SysError> open_in_default_browser(std::string_view url) {
  // Some handlers are reached through COM; the shell asks callers to have it initialised.
  // A thread already in the other apartment mode keeps its mode (the call still works).
  const HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  const std::wstring address = win32::to_wide(url);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  // No error dialog: the failure goes back to the page as text. NOASYNC lets the shell finish
  // handing over the address before this thread moves on; the browser itself is not waited for.
  info.fMask = SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
  info.lpVerb = L"open";
  info.lpFile = address.c_str();
  info.nShow = SW_SHOWNORMAL;
  const BOOL ok = ShellExecuteExW(&info);
  const SysError e = ok ? SysError{} : SysError::last();
  if (SUCCEEDED(init)) CoUninitialize();
  if (!ok) return std::unexpected(e);
  return {};
}

}  // namespace platform
