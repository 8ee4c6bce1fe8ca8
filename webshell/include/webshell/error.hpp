#pragma once
#include <string>

namespace webshell {

// An error of the window shell, with its display text.
struct Error {
  std::string message;
};

}  // namespace webshell
