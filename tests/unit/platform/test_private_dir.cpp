// Folders private to the user against real folders: made 0700, checked without following links,
// made fresh.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "platform/fs.hpp"
#include "platform/private_dir.hpp"
#include "posix/other_user.hpp"
#include "temp_dir.hpp"

namespace fs = std::filesystem;
using Reason = platform::NotPrivate::Reason;

namespace {

mode_t mode_of(const fs::path& p) {
  struct stat st {};
  // lstat reports a link's own mode and not its target's. The 07777 mask keeps the permission,
  // setuid, setgid and sticky bits and drops the file type.
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

// Runs the test body with the common umask 022, which would give 0755 folders.
class PrivateDir : public testing::Test {
 protected:
  // tmp is a member, so it exists before SetUp sets umask 022; TearDown restores the previous
  // umask.
  void SetUp() override { old_umask_ = ::umask(022); }
  void TearDown() override { ::umask(old_umask_); }
  test_support::TempDir tmp{"zevo-private"};
  mode_t old_umask_ = 0;
};

}  // namespace

TEST_F(PrivateDir, MakesEveryMissingFolderPrivateAndLeavesExistingOnesAlone) {
  fs::create_directory(tmp.path() / "shared");
  fs::permissions(tmp.path() / "shared", fs::perms(0755));
  const auto deep = tmp.path() / "shared" / "a" / "b" / "c";
  ASSERT_TRUE(platform::make_private_dirs(deep).has_value());
  // The existing shared folder keeps 0755: only the folders make_private_dirs creates get 0700.
  EXPECT_EQ(mode_of(tmp.path() / "shared"), 0755u);
  for (const auto& made : {deep.parent_path().parent_path(), deep.parent_path(), deep})
    EXPECT_EQ(mode_of(made), 0700u) << made;

  // Again: nothing to make, nothing changed.
  fs::permissions(deep, fs::perms(0750));
  // deep already exists, so nothing is made and its loosened 0750 is left as it is.
  ASSERT_TRUE(platform::make_private_dirs(deep).has_value());
  EXPECT_EQ(mode_of(deep), 0750u);

  // A link to a folder is a folder to reach through; a file in the way is an error.
  fs::create_directory_symlink(deep, tmp.path() / "link");
  // A final link to a folder is accepted, and a path through that link creates inside under deep.
  EXPECT_TRUE(platform::make_private_dirs(tmp.path() / "link").has_value());
  EXPECT_TRUE(platform::make_private_dirs(tmp.path() / "link" / "inside").has_value());
  EXPECT_EQ(mode_of(deep / "inside"), 0700u);
  ASSERT_TRUE(platform::write_file(tmp.path() / "file", "x").has_value());
  // Both the file itself and a path below it give ENOTDIR.
  for (const auto& blocked : {tmp.path() / "file", tmp.path() / "file" / "below"}) {
    auto made = platform::make_private_dirs(blocked);
    ASSERT_FALSE(made.has_value()) << blocked;
    EXPECT_EQ(made.error().display(), "Not a directory (os error 20)");
  }
}

TEST_F(PrivateDir, OnlyAFolderOfTheUsersOwnWithNoAccessForOthersPasses) {
  const auto good = tmp.path() / "good";
  ASSERT_TRUE(platform::make_private_dirs(good).has_value());
  EXPECT_TRUE(platform::check_private_dir(good).has_value());

  struct Case {
    const char* name;
    Reason reason;
  };
  const Case cases[] = {
      {"open-to-all", Reason::open_to_others}, {"group-readable", Reason::open_to_others},
      {"link-to-good", Reason::link},          {"dangling-link", Reason::link},
      {"plain-file", Reason::not_a_folder},    {"fifo", Reason::not_a_folder},
      {"missing", Reason::unreadable},
  };
  fs::create_directory(tmp.path() / "open-to-all");
  // 0777 and 0740 both fail: any group or other bit counts, even read alone.
  fs::permissions(tmp.path() / "open-to-all", fs::perms(0777));
  fs::create_directory(tmp.path() / "group-readable");
  fs::permissions(tmp.path() / "group-readable", fs::perms(0740));
  fs::create_directory_symlink(good, tmp.path() / "link-to-good");
  // Both links count as link, whether or not their target exists or is itself private.
  fs::create_directory_symlink(tmp.path() / "nowhere", tmp.path() / "dangling-link");
  ASSERT_TRUE(platform::write_file(tmp.path() / "plain-file", "x").has_value());
  ASSERT_EQ(::mkfifo((tmp.path() / "fifo").c_str(), 0600), 0);
  for (const auto& c : cases) {
    auto checked = platform::check_private_dir(tmp.path() / c.name);
    ASSERT_FALSE(checked.has_value()) << c.name;
    EXPECT_EQ(checked.error().reason, c.reason) << c.name;
  }
  // A missing path is reported as unreadable, and its error keeps the system's ENOENT text.
  EXPECT_EQ(platform::check_private_dir(tmp.path() / "missing").error().error.display(),
            "No such file or directory (os error 2)");
}

TEST_F(PrivateDir, AFolderOfAnotherUserIsNotPrivate) {
  if (!test_support::can_act_as_other_user()) GTEST_SKIP() << test_support::kNeedsOtherUser;
  const auto planted = tmp.path() / "planted";
  fs::create_directory(planted);
  fs::permissions(planted, fs::perms(0700));
  // planted has 0700, so its mode alone would pass; only its owner makes it fail.
  ASSERT_TRUE(test_support::give_to_other_user(planted));
  auto checked = platform::check_private_dir(planted);
  ASSERT_FALSE(checked.has_value());
  EXPECT_EQ(checked.error().reason, Reason::other_owner);
}

TEST_F(PrivateDir, FreshFoldersAreNewPrivateAndNamedAfterThePrefix) {
  std::set<fs::path> made;
  for (int i = 0; i < 3; ++i) {
    auto fresh = platform::make_fresh_private_dir(tmp.path(), "datos-");
    ASSERT_TRUE(fresh.has_value()) << fresh.error().display();
    EXPECT_EQ(fresh->parent_path(), tmp.path());
    EXPECT_TRUE(fresh->filename().string().starts_with("datos-")) << *fresh;
    // The name is the prefix plus six more characters, the length of "datos-XXXXXX".
    EXPECT_EQ(fresh->filename().string().size(), std::string("datos-XXXXXX").size());
    EXPECT_TRUE(platform::check_private_dir(*fresh).has_value()) << *fresh;
    made.insert(*fresh);
  }
  // Three calls with the same prefix gave three distinct folders.
  EXPECT_EQ(made.size(), 3u);
  // A parent that does not exist is an error and is not created.
  EXPECT_FALSE(platform::make_fresh_private_dir(tmp.path() / "missing", "datos-").has_value());
}

TEST(PerUserName, CarriesTheUsersId) {
  // per_user_name appends '-' and the effective uid to the name it is given.
  EXPECT_EQ(platform::per_user_name("zevo-code-data"),
            "zevo-code-data-" + std::to_string(::geteuid()));
}
