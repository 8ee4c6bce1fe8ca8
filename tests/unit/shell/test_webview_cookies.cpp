// The clean-up of the embedded browser's cookie files, on real folders.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/webview_cookies.hpp"
#include "temp_dir.hpp"

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

class WebviewCookies : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(data_); }

  static void touch(const fs::path& p) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "x";
  }

  // Runs the clean-up and returns what it wrote on standard error.
  std::string clean(std::uint64_t* count = nullptr) {
    ::testing::internal::CaptureStderr();
    const std::uint64_t n = zevo::clear_webview_cookies(data_);
    if (count) *count = n;
    return ::testing::internal::GetCapturedStderr();
  }

  test_support::TempDir tmp_{"zevo-cookies"};
  const fs::path root_ = tmp_.path(), data_ = root_ / "data";
};

TEST_F(WebviewCookies, FirstRunWithoutProfileDoesNothingQuietly) {
  std::uint64_t n = 99;
  EXPECT_THAT(clean(&n), IsEmpty());
  EXPECT_EQ(n, 0u);
  EXPECT_FALSE(fs::exists(data_ / "webview2"));  // nothing is created either
}

TEST_F(WebviewCookies, DeletesTheFourNamesAnywhereAndKeepsEverythingElse) {
  const fs::path w = data_ / "webview2";
  touch(w / "Default" / "Cookies");
  touch(w / "Other" / "Deeper" / "Cookies-journal");
  touch(w / "Cookies-wal");
  touch(w / "Default" / "Cookies-shm");
  // A folder named like a cookie file is walked into and kept.
  touch(w / "Cookies" / "Cookies");
  // Near misses stay.
  const std::vector<fs::path> kept = {w / "cookies",
                                      w / "COOKIES",
                                      w / "Cookies.bak",
                                      w / "Cookies-journal ",
                                      w / "Default" / "Cookies-Journal",
                                      w / "Default" / "Local Storage"};
  for (const auto& p : kept) touch(p);
  // A read-only cookie file is deleted too.
  touch(w / "Other" / "Cookies");
  fs::permissions(w / "Other" / "Cookies",
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);

  std::uint64_t n = 0;
  const std::string err = clean(&n);
  EXPECT_EQ(n, 6u);
  EXPECT_EQ(err, "[zevo] cookies del navegador interno borradas (6 archivo(s))\n");
  for (const char* gone : {"Default/Cookies", "Other/Deeper/Cookies-journal", "Cookies-wal",
                           "Default/Cookies-shm", "Cookies/Cookies", "Other/Cookies"})
    EXPECT_FALSE(fs::exists(fs::symlink_status(w / gone))) << gone;
  EXPECT_TRUE(fs::is_directory(w / "Cookies"));
  for (const auto& p : kept) EXPECT_TRUE(fs::exists(p)) << p;
}

TEST_F(WebviewCookies, LinksAreNeverFollowedInsideTheProfile) {
  const fs::path w = data_ / "webview2";
  fs::create_directories(w);
  // A link to a folder outside: not walked, its cookie file stays.
  touch(root_ / "outside" / "Cookies");
  fs::create_directory_symlink(root_ / "outside", w / "linked");
  // A link named "Cookies" to a folder: neither walked nor deleted.
  touch(root_ / "outside2" / "Cookies-wal");
  fs::create_directory_symlink(root_ / "outside2", w / "Cookies-journal");
  // A link named "Cookies" to a file: the link goes, its target stays.
  touch(root_ / "target-file");
  fs::create_symlink(root_ / "target-file", w / "Cookies");
  // A dangling link with a cookie name is removed like a file.
  fs::create_symlink(root_ / "missing", w / "Cookies-shm");

  std::uint64_t n = 0;
  EXPECT_EQ(clean(&n), "[zevo] cookies del navegador interno borradas (2 archivo(s))\n");
  EXPECT_EQ(n, 2u);
  EXPECT_FALSE(fs::exists(fs::symlink_status(w / "Cookies")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(w / "Cookies-shm")));
  EXPECT_TRUE(fs::exists(root_ / "target-file"));
  EXPECT_TRUE(fs::exists(root_ / "outside" / "Cookies"));
  EXPECT_TRUE(fs::is_symlink(w / "Cookies-journal"));
  EXPECT_TRUE(fs::exists(root_ / "outside2" / "Cookies-wal"));
}

TEST_F(WebviewCookies, ProfileFolderThatIsALinkIsCleanedAtItsTarget) {
  touch(root_ / "real-profile" / "Default" / "Cookies");
  fs::create_directory_symlink(root_ / "real-profile", data_ / "webview2");
  std::uint64_t n = 0;
  EXPECT_THAT(clean(&n), HasSubstr("(1 archivo(s))"));
  EXPECT_FALSE(fs::exists(root_ / "real-profile" / "Default" / "Cookies"));
  EXPECT_TRUE(fs::is_directory(root_ / "real-profile" / "Default"));
}

TEST_F(WebviewCookies, ProfileThatIsAFileIsSkipped) {
  touch(data_ / "webview2");
  EXPECT_THAT(clean(), IsEmpty());
  EXPECT_TRUE(fs::is_regular_file(data_ / "webview2"));
}

// A cookie file that cannot be deleted, even by root: its full path is longer than the system
// accepts, while its folder's path is not, so the folder lists but the file cannot be removed.
// The failure is logged, not counted, and the walk goes on to the other files.
TEST_F(WebviewCookies, FileThatCannotBeDeletedIsLoggedAndTheWalkGoesOn) {
  const fs::path w = data_ / "webview2";
  touch(w / "Default" / "Cookies");

  // Build <w>/deep/<a>/<b>/... with the final folder's path exactly `target` bytes long.
  const std::size_t target = PATH_MAX - 6;  // + "/Cookies" passes PATH_MAX - 1
  fs::create_directories(w / "deep");
  std::string path = (w / "deep").string();
  int dir = open(path.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(dir, 0);
  std::vector<int> fds{dir};
  while (path.size() < target) {
    const std::size_t room = target - path.size() - 1;
    std::string name(std::min<std::size_t>(room, 200), 'd');
    if (room - name.size() == 1) name.pop_back();  // never leave room for a 0-byte component
    ASSERT_EQ(mkdirat(fds.back(), name.c_str(), 0755), 0);
    int sub = openat(fds.back(), name.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(sub, 0);
    fds.push_back(sub);
    path += "/" + name;
  }
  ASSERT_EQ(path.size(), target);
  int f = openat(fds.back(), "Cookies", O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(f, 0);
  close(f);

  std::uint64_t n = 0;
  const std::string err = clean(&n);
  EXPECT_EQ(n, 1u);
  EXPECT_THAT(err, HasSubstr("[zevo] no se pudo borrar " + path +
                             "/Cookies: File name too long (os error 36)\n"));
  EXPECT_THAT(err, HasSubstr("[zevo] cookies del navegador interno borradas (1 archivo(s))\n"));
  EXPECT_FALSE(fs::exists(w / "Default" / "Cookies"));
  EXPECT_EQ(faccessat(fds.back(), "Cookies", F_OK, 0), 0);  // still there

  // Clean up from the deepest folder up: the paths are too long for remove_all.
  unlinkat(fds.back(), "Cookies", 0);
  for (std::size_t i = fds.size() - 1; i > 0; --i) {
    std::string name = fs::path(path).filename().string();
    close(fds[i]);
    unlinkat(fds[i - 1], name.c_str(), AT_REMOVEDIR);
    path = fs::path(path).parent_path().string();
  }
  close(fds[0]);
}

}  // namespace
