/*
 * Reads a variable as text, telling an unset variable apart from one whose bytes are not valid
 * UTF-8.
 */
#include <utility>

#include "platform/env.hpp"
#include "platform/text.hpp"

namespace platform {

std::expected<std::string, EnvTextError> env_read_text(std::string_view name) {
  auto v = env_read(name);
  if (!v) return std::unexpected(EnvTextError::not_set);
  if (!utf8_valid(*v)) return std::unexpected(EnvTextError::not_unicode);
  return std::move(*v);
}

}  // namespace platform
