#pragma once
// Environment changes that last for a scope.
#include <filesystem>
#include <optional>
#include <string>

namespace test_support {

// Sets (or, with nullopt, unsets) a variable for the scope; the value it had before, or its
// absence, comes back when the object is dropped. With the name alone the variable is left as
// it is for now, and only put back at the end. Names and values are UTF-8 on Windows.
class ScopedEnv {
 public:
  explicit ScopedEnv(std::string name);
  ScopedEnv(std::string name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  // The value it had, as the system holds it (bytes, or UTF-16 on Windows), so that it comes
  // back exactly, even when it is not valid Unicode.
  std::optional<std::filesystem::path::string_type> old_;
};

}  // namespace test_support
