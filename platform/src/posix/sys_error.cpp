#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "platform/error.hpp"

namespace platform {

namespace {

// strerror_r comes in two flavours; both overloads make the call compile with either.
[[maybe_unused]] const char* pick(int rc, const char* buf) { return rc == 0 ? buf : nullptr; }
[[maybe_unused]] const char* pick(const char* msg, const char*) { return msg; }

}  // namespace

std::string system_error_text(int code) {
  char buf[256] = {};
  const char* text = pick(strerror_r(code, buf, sizeof buf), buf);
  return text ? std::string(text) : std::string();
}

SysError SysError::from_code(int code) {
  std::string text = system_error_text(code);
  if (text.empty()) text = "Unknown error " + std::to_string(code);
  return {code, std::move(text)};
}

SysError SysError::last() { return from_code(errno); }

}  // namespace platform
