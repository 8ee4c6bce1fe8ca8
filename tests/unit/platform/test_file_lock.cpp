// The file lock between holders, across a move, and with a program started while it is held.
#include <gtest/gtest.h>

#include <filesystem>
#include <utility>

#include "platform/file_lock.hpp"
#include "platform/process.hpp"
#include "temp_dir.hpp"

namespace fs = std::filesystem;
using platform::FileLock;

namespace {

// True when the lock on `path` could be taken now (and lets it go again).
bool free_now(const fs::path& path) {
  auto lock = FileLock::try_acquire(path);
  EXPECT_TRUE(lock.has_value()) << lock.error().display();
  return lock && lock->has_value();
}

}  // namespace

TEST(FileLock, OneHolderAtATimeUntilItIsDropped) {
  test_support::TempDir tmp{"zevo-lock"};
  const fs::path path = tmp.path() / "profile.lock";
  {
    auto first = FileLock::try_acquire(path);
    ASSERT_TRUE(first.has_value()) << first.error().display();
    ASSERT_TRUE(first->has_value());
    EXPECT_TRUE(fs::exists(path));
    EXPECT_FALSE(free_now(path));

    FileLock moved = std::move(**first);
    first->reset();  // the moved-from holder releases nothing
    EXPECT_FALSE(free_now(path));
  }
  EXPECT_TRUE(free_now(path));
  EXPECT_TRUE(fs::exists(path));  // the file stays
}

TEST(FileLock, AProgramStartedWhileItIsHeldDoesNotKeepIt) {
  test_support::TempDir tmp{"zevo-lock"};
  const fs::path path = tmp.path() / "profile.lock";
  auto lock = FileLock::try_acquire(path);
  ASSERT_TRUE(lock.has_value() && lock->has_value());
  platform::SpawnOptions o;
  o.program = "sleep";
  o.args = {"30"};
  auto child = platform::process_spawn(o);
  ASSERT_TRUE(child.has_value()) << child.error().display();

  lock->reset();
  EXPECT_TRUE(free_now(path)) << "the child still holds the lock";
  (void)child->kill();
  child->wait();
}

TEST(FileLock, AFileThatCannotBeOpenedIsAnError) {
  test_support::TempDir tmp{"zevo-lock"};
  auto lock = FileLock::try_acquire(tmp.path() / "missing" / "profile.lock");
  ASSERT_FALSE(lock.has_value());
  EXPECT_FALSE(lock.error().message.empty());
}
