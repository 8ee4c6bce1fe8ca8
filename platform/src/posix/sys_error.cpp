#include <cerrno>
#include <cstring>
#include <string>

#include "platform/error.hpp"

namespace platform {

namespace {

// strerror_r comes in two flavours; both overloads make the call compile with either.
[[maybe_unused]] const char* pick(int rc, const char* buf) { return rc == 0 ? buf : nullptr; }
[[maybe_unused]] const char* pick(const char* msg, const char*) { return msg; }

}  // namespace

SysError SysError::from_code(int code) {
  char buf[256] = {};
  const char* text = pick(strerror_r(code, buf, sizeof buf), buf);
  return {code, text ? std::string(text) : "Unknown error " + std::to_string(code)};
}

SysError SysError::last() { return from_code(errno); }

}  // namespace platform
