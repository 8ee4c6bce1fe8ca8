#pragma once
// The fatal-error path: one report in zevo-error.log and on standard error, then the process
// ends at once with code 7.
#include <optional>
#include <source_location>
#include <string>
#include <string_view>

namespace zevo {

struct PanicInfo {
  std::string file;
  unsigned line = 0;
  unsigned column = 0;
  std::optional<std::string> message;
};

// "panicked at <file>:<line>:<column>" and, when there is a message, ":\n<message>".
std::string panic_report(const PanicInfo& info);

// Writes the report to the log file (replacing the previous one) and echoes it to standard
// error followed by an empty line. The log file is LOCALAPPDATA/<identifier>/zevo-error.log, or,
// when LOCALAPPDATA is not set, zevo-error.log in the user's private folder in the temporary
// folder (the data folder's fallback, user_temp_data_dir); when that folder cannot be trusted,
// the report goes to standard error alone. The file is created 0600 and written only when it is
// a regular file of the user's own, never through a link at its name and never waiting on a
// FIFO. Every failure is silent. Returns; the caller ends the process.
void log_panic(const PanicInfo& info);

// Routes std::terminate (and so every uncaught exception, on any thread) and every failed
// operator new through log_panic. Called first thing in main.
void install_panic_hook();

// Reports `message` at the caller's location and ends the process at once: no destructor, exit
// handler or exit event runs.
[[noreturn]] void panic(std::string_view message,
                        std::source_location where = std::source_location::current());

}  // namespace zevo
