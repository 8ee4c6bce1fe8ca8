// The file lock between holders in both modes, across a move and a downgrade, with a program
// started while it is held, and with a link or a missing folder at its name.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <utility>

#include "file_polling.hpp"
#include "lock_modes.hpp"
#include "platform/file_lock.hpp"
#include "platform/process.hpp"
#include "temp_dir.hpp"

namespace fs = std::filesystem;
using platform::FileLock;
using platform::LockMode;

namespace {

// True when the lock on `path` could be taken in `mode` now (and lets it go again).
bool free_now(const fs::path& path, LockMode mode = LockMode::exclusive) {
  auto lock = FileLock::try_acquire(path, mode);
  EXPECT_TRUE(lock.has_value()) << lock.error().display();
  return lock && lock->has_value();
}

// Whether this process waits for a lock on `path`: the kernel lists a waiter as "N: -> FLOCK
// ADVISORY <access> <pid> <major>:<minor>:<inode> ...".
bool waiting_for(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  const std::string pid = std::to_string(::getpid()), inode = ":" + std::to_string(st.st_ino);
  std::ifstream locks("/proc/locks");
  for (std::string line; std::getline(locks, line);) {
    std::istringstream fields(line);
    std::string index, arrow, kind, advisory, access, holder, file;
    fields >> index >> arrow >> kind >> advisory >> access >> holder >> file;
    if (arrow == "->" && holder == pid && file.ends_with(inode)) return true;
  }
  return false;
}

}  // namespace

TEST(FileLock, OneExclusiveHolderAtATimeUntilItIsDropped) {
  test_support::TempDir tmp{"zevo-lock"};
  const fs::path path = tmp.path() / "profile.lock";
  {
    auto first = FileLock::try_acquire(path, LockMode::exclusive);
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

TEST(FileLock, SharedHoldersKeepOnlyTheExclusiveOneOut) {
  test_support::TempDir tmp{"zevo-lock"};
  const fs::path path = tmp.path() / "profile.lock";
  for (const test_support::LockModeCase c : test_support::kLockModeCases) {
    SCOPED_TRACE(testing::Message()
                 << "held " << static_cast<int>(c.held) << ", asked " << static_cast<int>(c.asked));
    auto held = FileLock::acquire(path, c.held);
    ASSERT_TRUE(held.has_value()) << held.error().display();
    EXPECT_EQ(free_now(path, c.asked), c.granted);
  }
  EXPECT_TRUE(free_now(path));
}

TEST(FileLock, AWaitingSharedLockIsGrantedOnceTheExclusiveOneIsDowngraded) {
  test_support::TempDir tmp{"zevo-lock"};
  const fs::path path = tmp.path() / "profile.lock";
  auto cleaner = FileLock::try_acquire(path, LockMode::exclusive);
  ASSERT_TRUE(cleaner.has_value() && cleaner->has_value());

  auto waiter =
      std::async(std::launch::async, [&] { return FileLock::acquire(path, LockMode::shared); });
  ASSERT_TRUE(test_support::eventually([&] { return waiting_for(path); }))
      << "the shared lock did not wait for the exclusive one";
  EXPECT_EQ(waiter.wait_for(std::chrono::seconds(0)), std::future_status::timeout);

  ASSERT_TRUE((*cleaner)->downgrade().has_value());
  auto reader = waiter.get();
  ASSERT_TRUE(reader.has_value()) << reader.error().display();
  // Both hold it shared now: a further shared holder comes in, an exclusive one does not, not
  // even once one of the two has let go.
  EXPECT_TRUE(free_now(path, LockMode::shared));
  EXPECT_FALSE(free_now(path, LockMode::exclusive));
  cleaner->reset();
  EXPECT_FALSE(free_now(path, LockMode::exclusive));
}

TEST(FileLock, AProgramStartedWhileItIsHeldDoesNotKeepIt) {
  test_support::TempDir tmp{"zevo-lock"};
  const fs::path path = tmp.path() / "profile.lock";
  auto lock = FileLock::try_acquire(path, LockMode::exclusive);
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

TEST(FileLock, TheFileIsMadeForItsOwnerOnly) {
  test_support::TempDir tmp{"zevo-lock"};
  const mode_t before = ::umask(022);
  auto lock = FileLock::try_acquire(tmp.path() / "profile.lock", LockMode::shared);
  ::umask(before);
  ASSERT_TRUE(lock.has_value() && lock->has_value());
  EXPECT_EQ(fs::status(tmp.path() / "profile.lock").permissions(),
            fs::perms::owner_read | fs::perms::owner_write);
}

TEST(FileLock, ALinkOrAMissingFolderAtItsNameIsAnErrorAndNothingIsMadeElsewhere) {
  test_support::TempDir tmp{"zevo-lock"};
  const fs::path elsewhere = tmp.path() / "elsewhere", file = tmp.path() / "file";
  std::ofstream(file) << "someone's file";
  fs::create_symlink(elsewhere, tmp.path() / "link-to-nothing.lock");
  fs::create_symlink(file, tmp.path() / "link-to-file.lock");
  for (const char* name : {"missing/profile.lock", "link-to-nothing.lock", "link-to-file.lock"}) {
    SCOPED_TRACE(name);
    for (const LockMode mode : {LockMode::shared, LockMode::exclusive}) {
      {
        auto lock = FileLock::try_acquire(tmp.path() / name, mode);
        ASSERT_FALSE(lock.has_value());
        EXPECT_FALSE(lock.error().message.empty());
      }
      EXPECT_FALSE(FileLock::acquire(tmp.path() / name, mode).has_value());
    }
  }
  EXPECT_FALSE(fs::exists(elsewhere));
}
