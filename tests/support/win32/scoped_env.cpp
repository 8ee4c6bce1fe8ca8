// Environment changes on Windows, through the wide API the program reads them with.
#include <windows.h>

#include <utility>
#include <vector>

#include "platform/text.hpp"
#include "scoped_env.hpp"

namespace test_support {

namespace {

std::wstring wide(const std::string& text) {
  const std::u16string u = platform::utf8_to_utf16(text);
  return std::wstring(u.begin(), u.end());
}

}  // namespace

ScopedEnv::ScopedEnv(std::string name) : name_(std::move(name)) {
  std::vector<wchar_t> buf(32768);  // the largest value the system holds
  SetLastError(0);
  const DWORD n =
      GetEnvironmentVariableW(wide(name_).c_str(), buf.data(), static_cast<DWORD>(buf.size()));
  if (n > 0 || GetLastError() != ERROR_ENVVAR_NOT_FOUND) old_ = std::wstring(buf.data(), n);
}

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value)
    : ScopedEnv(std::move(name)) {
  SetEnvironmentVariableW(wide(name_).c_str(), value ? wide(*value).c_str() : nullptr);
}

ScopedEnv::~ScopedEnv() {
  SetEnvironmentVariableW(wide(name_).c_str(), old_ ? old_->c_str() : nullptr);
}

}  // namespace test_support
