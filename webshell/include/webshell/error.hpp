#pragma once
#include <source_location>
#include <stdexcept>
#include <string>

namespace webshell {

// An error of the window shell, with its display text.
struct Error {
  std::string message;
};

// The failure the program cannot go on after, thrown where that is decided (a set-up step that
// failed, for one). Nothing catches it: the process's terminate handler reports it at the place
// it carries, the thrower's, instead of its own.
class FatalError : public std::runtime_error {
 public:
  explicit FatalError(const std::string& message,
                      std::source_location where = std::source_location::current())
      : std::runtime_error(message), where_(where) {}

  const std::source_location& where() const noexcept { return where_; }

 private:
  std::source_location where_;
};

}  // namespace webshell
