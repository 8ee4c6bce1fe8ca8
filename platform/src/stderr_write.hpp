#pragma once
// The system's part of writing to standard error (posix/ and win32/stderr_line.cpp).
#include <string_view>

namespace platform::detail {

// Writes all of `text` to standard error, the caller holding the lock; failures are ignored.
void stderr_write_all(std::string_view text);

}  // namespace platform::detail
