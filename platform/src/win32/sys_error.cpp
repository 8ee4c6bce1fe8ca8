// System error texts from the system's message table.
#include <windows.h>

#include <string>
#include <utility>

#include "platform/error.hpp"
#include "wide.hpp"

namespace platform {

// The last error is per thread, so call this straight after the failing system call.
SysError SysError::last() { return from_code(static_cast<int>(GetLastError())); }

std::string system_error_text(int code) {
  wchar_t* buf = nullptr;
  // ALLOCATE_BUFFER makes the system allocate buf, hence the cast of &buf and the LocalFree;
  // IGNORE_INSERTS leaves placeholders unexpanded.
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  std::wstring text;
  if (n > 0 && buf) text.assign(buf, n);
  if (buf) LocalFree(buf);
  // System texts end in a line break such as "\r\n", removed here.
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ' ||
                           text.back() == L'\t')) {
    text.pop_back();
  }
  return win32::from_wide(text);
}

SysError SysError::from_code(int code) {
  std::string text = system_error_text(code);
  // A code with no text prints as a DWORD, so -1 gives "Unknown error 4294967295".
  if (text.empty()) text = "Unknown error " + std::to_string(static_cast<DWORD>(code));
  return SysError{code, std::move(text)};
}

}  // namespace platform
