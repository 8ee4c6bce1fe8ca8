#pragma once
// An operating-system error: its code and the system's message for it.
#include <string>

namespace platform {

struct SysError {
  int code = 0;
  std::string message;  // the system's text, UTF-8, no trailing white space

  // "<message> (os error <code>)", the form every appended system error takes.
  std::string display() const;

  // The error of the last failed call on this thread (errno / GetLastError).
  static SysError last();
  // The error `code` with the system's text for it, "Unknown error <code>" when it has none.
  static SysError from_code(int code);
};

// The system's own text for error `code` (strerror / FormatMessageW from the system's table),
// UTF-8, without trailing line breaks, blanks or tabs; empty when the system has none.
std::string system_error_text(int code);

}  // namespace platform
