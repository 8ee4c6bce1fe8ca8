// Where a system tool is taken from on Windows: the system folder.
#include <string>

#include "platform/process.hpp"
#include "system_folders.hpp"
#include "wide.hpp"

namespace platform {

extern const std::string_view kProgramSuffix = ".exe";

std::optional<std::filesystem::path> find_system_tool(std::string_view name,
                                                      const std::optional<std::filesystem::path>&) {
  const std::filesystem::path folder = win32::system_directory();
  if (folder.empty()) return std::nullopt;
  return folder / win32::to_wide(std::string(name) + std::string(kProgramSuffix));
}

}  // namespace platform
