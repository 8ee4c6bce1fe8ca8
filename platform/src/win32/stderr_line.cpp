// Diagnostic lines on standard error: one write per line under a lock, so threads never
// interleave. A console gets UTF-16 (the console code page would garble UTF-8); a file or
// pipe gets the UTF-8 bytes unchanged.
#include <windows.h>

#include <mutex>
#include <string>

#include "platform/stderr_line.hpp"
#include "wide.hpp"

namespace platform {
namespace {

std::mutex& stderr_lock() {
  static std::mutex m;
  return m;
}

void write_all(std::string_view text) {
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

}  // namespace

void stderr_print(std::string_view line) {
  std::string buf;
  buf.reserve(line.size() + 1);
  buf.append(line);
  buf += '\n';
  std::lock_guard lock(stderr_lock());
  write_all(buf);
}

void stderr_write(std::string_view text) {
  std::lock_guard lock(stderr_lock());
  write_all(text);
}

// Files opened later never become a standard handle on Windows: nothing to do.
void open_closed_std_streams() {}

}  // namespace platform
