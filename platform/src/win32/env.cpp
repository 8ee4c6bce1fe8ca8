// Environment variables through the wide API, so values are never squeezed through a code page.
#include <windows.h>

#include <vector>

#include "platform/env.hpp"
#include "platform/text.hpp"
#include "wide.hpp"

namespace platform {

std::optional<std::string> env_read(std::string_view name) {
  const std::wstring wname = win32::to_wide(name);
  if (wname.empty() || wname.find(L'=') != std::wstring::npos ||
      wname.find(L'\0') != std::wstring::npos) {
    return std::nullopt;
  }
  std::vector<wchar_t> buf(256);
  for (;;) {
    SetLastError(ERROR_SUCCESS);
    const DWORD n =
        GetEnvironmentVariableW(wname.c_str(), buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) {
      // 0 is both "unset" and "set to the empty string"; only the error tells them apart.
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    if (n < buf.size()) return win32::from_wide(std::wstring_view(buf.data(), n));
    buf.resize(n);  // n is the size needed, terminator included; the value may grow meanwhile
  }
}

}  // namespace platform
