#pragma once
// Environment variables. An unset variable is distinct from one set to "".
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The raw value (bytes as the system holds them; UTF-8 on Windows), or nullopt when unset.
std::optional<std::string> env_read(std::string_view name);

enum class EnvTextError { not_set, not_unicode };
// The value as text: an error when unset or not valid UTF-8.
std::expected<std::string, EnvTextError> env_read_text(std::string_view name);

}  // namespace platform
