/*
 * Finds icacls.exe in the system folder, growing the buffer until it fits: 261 characters first,
 * and if the answer is 300, the buffer is resized to 300 and asked again.
 */
#include "folder/win32/icacls_path.hpp"

#include <windows.h>

#include <string>

namespace zevo {

std::optional<std::filesystem::path> system_icacls_path() {
  std::wstring buf(MAX_PATH + 1, L'\0');
  for (;;) {
    const UINT n = GetSystemDirectoryW(buf.data(), static_cast<UINT>(buf.size()));
    if (n == 0) return std::nullopt;
    if (n < buf.size()) {
      buf.resize(n);
      return std::filesystem::path(buf) / L"icacls.exe";
    }
    buf.resize(n);  // n is the size needed, terminator included
  }
}

}  // namespace zevo
