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
  static SysError from_code(int code);
};

}  // namespace platform
