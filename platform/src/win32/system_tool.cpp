// Where a system tool is taken from on Windows: the system folder.
#include <windows.h>

#include <string>

#include "platform/process.hpp"
#include "wide.hpp"

namespace platform {

extern const std::string_view kProgramSuffix = ".exe";

std::optional<std::filesystem::path> find_system_tool(std::string_view name,
                                                      const std::optional<std::filesystem::path>&) {
  std::wstring buf(MAX_PATH + 1, L'\0');
  for (;;) {
    const UINT n = GetSystemDirectoryW(buf.data(), static_cast<UINT>(buf.size()));
    if (n == 0) return std::nullopt;
    if (n < buf.size()) {
      buf.resize(n);
      return std::filesystem::path(buf) /
             win32::to_wide(std::string(name) + std::string(kProgramSuffix));
    }
    buf.resize(n);  // n is the size needed, terminator included
  }
}

}  // namespace platform
