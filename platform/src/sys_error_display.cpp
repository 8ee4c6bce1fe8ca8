/*
 * Shows an error as its message, then "(os error N)" with its code.
 */
#include <string>

#include "platform/error.hpp"

namespace platform {

std::string SysError::display() const {
  return message + " (os error " + std::to_string(code) + ")";
}

}  // namespace platform
