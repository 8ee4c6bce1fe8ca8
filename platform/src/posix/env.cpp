#include <cstdlib>
#include <string>

#include "platform/env.hpp"
#include "platform/text.hpp"

namespace platform {

std::optional<std::string> env_read(std::string_view name) {
  // A name holding '=' or NUL cannot be a variable's name.
  if (name.empty() || name.find('=') != std::string_view::npos ||
      name.find('\0') != std::string_view::npos)
    return std::nullopt;
  const char* v = std::getenv(std::string(name).c_str());
  if (!v) return std::nullopt;
  return std::string(v);
}

}  // namespace platform
