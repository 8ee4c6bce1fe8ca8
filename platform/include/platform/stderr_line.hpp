#pragma once
// Diagnostic output. Each call is a single write, so lines from threads never interleave.
#include <string_view>

namespace platform {

// Writes `line` and a line feed to standard error. Failures are ignored.
void stderr_print(std::string_view line);
// Writes `text` exactly as given (no line feed added). Failures are ignored.
void stderr_write(std::string_view text);

}  // namespace platform
