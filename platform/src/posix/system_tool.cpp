// Where a system tool is taken from on Linux: the program's own folder, then PATH.
#include <unistd.h>

#include <system_error>

#include "platform/env.hpp"
#include "platform/process.hpp"

namespace platform {

namespace {

bool is_executable_file(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::is_regular_file(p, ec) && ::access(p.c_str(), X_OK) == 0;
}

}  // namespace

extern const std::string_view kProgramSuffix = "";

std::optional<std::filesystem::path> find_system_tool(
    std::string_view name, const std::optional<std::filesystem::path>& own_dir) {
  if (own_dir && is_executable_file(*own_dir / name)) return *own_dir / name;
  const auto path = env_read("PATH");
  if (!path) return std::nullopt;
  std::string_view rest = *path;
  while (true) {
    const auto colon = rest.find(':');
    const std::filesystem::path dir(std::string(rest.substr(0, colon)));
    // Empty and relative entries name the current folder (or one below it): skipped.
    if (dir.is_absolute() && is_executable_file(dir / name)) return dir / name;
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

}  // namespace platform
