#pragma once
// Diagnostic output. Each call is a single write, so lines from threads never interleave.
#include <string_view>

namespace platform {

// Writes `line` and a line feed to standard error. Failures are ignored.
void stderr_print(std::string_view line);
// Writes `text` exactly as given (no line feed added). Failures are ignored.
void stderr_write(std::string_view text);

// Opens the null device on each of standard input, output and error that is closed, so that a
// file or socket opened later never takes one of their numbers (and the program's diagnostic
// lines never go into it). Called first thing in main. On Windows a windowed program without
// standard handles keeps none: the writes above check for them.
void open_closed_std_streams();

}  // namespace platform
