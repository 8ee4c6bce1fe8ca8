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
// error followed by an empty line. Every failure is silent. Returns; the caller ends the process.
void log_panic(const PanicInfo& info);

// Routes std::terminate (and so every uncaught exception, on any thread) and every failed
// operator new through log_panic. Called first thing in main.
void install_panic_hook();

// Reports `message` at the caller's location and ends the process at once: no destructor, exit
// handler or exit event runs.
[[noreturn]] void panic(std::string_view message,
                        std::source_location where = std::source_location::current());

}  // namespace zevo
