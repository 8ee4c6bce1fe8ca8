#pragma once
// A test's own temporary folder.
#include <filesystem>
#include <string_view>

namespace test_support {

// A new, empty folder under the system's temporary folder, named `prefix` and a random suffix
// (so tests running side by side never share one), removed with all it holds when dropped.
// Throws std::system_error when it cannot be made.
class TempDir {
 public:
  explicit TempDir(std::string_view prefix = "zevo-test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace test_support
