// Standard error on Windows. A console gets UTF-16 (the console code page would garble UTF-8);
// a file or pipe gets the UTF-8 bytes unchanged.
#include <windows.h>

#include <string>

#include "../stderr_write.hpp"
#include "platform/stderr_line.hpp"
#include "wide.hpp"

namespace platform {

void detail::stderr_write_all(std::string_view text) {
  const HANDLE h = GetStdHandle(STD_ERROR_HANDLE);
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return;  // a windowed program may have none
  DWORD mode = 0;
  if (GetConsoleMode(h, &mode)) {
    const std::wstring w = win32::to_wide(text);
    DWORD done = 0;
    WriteConsoleW(h, w.data(), static_cast<DWORD>(w.size()), &done, nullptr);
    return;
  }
  while (!text.empty()) {
    DWORD done = 0;
    if (!WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &done, nullptr) || done == 0)
      return;
    text.remove_prefix(done);
  }
}

// Files opened later never become a standard handle on Windows: nothing to do.
void open_closed_std_streams() {}

}  // namespace platform
