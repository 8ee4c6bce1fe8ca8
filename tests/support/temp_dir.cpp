#include "temp_dir.hpp"

#include <random>
#include <string>
#include <system_error>

#include "platform/fs.hpp"

namespace test_support {

namespace fs = std::filesystem;

TempDir::TempDir(std::string_view prefix) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  static thread_local std::mt19937 random_bits{std::random_device{}()};
  const fs::path base = fs::temp_directory_path();
  // A name that is taken (by a test running beside this one) is never reused: another is drawn.
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name(prefix);
    name += '-';
    for (int i = 0; i < 8; ++i) name += kLetters[random_bits() % (sizeof kLetters - 1)];
    std::error_code ec;
    if (fs::create_directory(base / name, ec)) {
      path_ = base / name;
      fs::permissions(path_, fs::perms::owner_all, ec);  // private, as mkdtemp makes it
      return;
    }
    if (ec) throw std::system_error(ec, "create_directory " + platform::path_display(base / name));
  }
  throw std::system_error(std::make_error_code(std::errc::file_exists),
                          "no free temporary folder name under " + platform::path_display(base));
}

TempDir::~TempDir() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

}  // namespace test_support
