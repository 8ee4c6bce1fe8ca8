// Environment, known folders, files and standard-error lines, against the real system.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/env.hpp"
#include "platform/folders.hpp"
#include "platform/fs.hpp"
#include "platform/stderr_line.hpp"
#include "posix/other_user.hpp"
#include "scoped_env.hpp"
#include "temp_dir.hpp"

namespace fs = std::filesystem;

TEST(Env, UnsetIsDistinctFromEmptyAndTextMustBeUtf8) {
  ::unsetenv("ZEVO_TEST_VAR");
  // An unset variable comes back as nullopt from the raw reader and as not_set from the text
  // reader, so callers can tell it apart from a variable set to the empty string.
  EXPECT_EQ(platform::env_read("ZEVO_TEST_VAR"), std::nullopt);
  EXPECT_EQ(platform::env_read_text("ZEVO_TEST_VAR").error(), platform::EnvTextError::not_set);

  ::setenv("ZEVO_TEST_VAR", "", 1);
  // Set to the empty string, both readers succeed with an empty value: empty is never folded into
  // unset.
  EXPECT_EQ(platform::env_read("ZEVO_TEST_VAR"), "");
  EXPECT_EQ(platform::env_read_text("ZEVO_TEST_VAR").value(), "");

  ::setenv("ZEVO_TEST_VAR", "caf\xC3\xA9", 1);
  // caf followed by the two bytes C3 A9 is well-formed UTF-8, so the text reader returns it
  // unchanged.
  EXPECT_EQ(platform::env_read_text("ZEVO_TEST_VAR").value(), "caf\xC3\xA9");

  ::setenv("ZEVO_TEST_VAR", "caf\xE9", 1);
  // A lone 0xE9 byte starts no complete UTF-8 sequence, so only the text reader refuses the value,
  // while the raw reader still returns it.
  EXPECT_EQ(platform::env_read("ZEVO_TEST_VAR"), "caf\xE9");  // raw read still has the bytes
  EXPECT_EQ(platform::env_read_text("ZEVO_TEST_VAR").error(), platform::EnvTextError::not_unicode);

  // A name holding '=' reads as unset, even though the environment stores its entries as
  // name=value text.
  EXPECT_EQ(platform::env_read("A=B"), std::nullopt);
}

TEST(Folders, LocalDataFollowsXdgThenHome) {
  test_support::TempDir home{"zevo-env"};
  // With the name alone, ScopedEnv records HOME and XDG_DATA_HOME now, so the setenv and unsetenv
  // calls below are undone when the test ends.
  test_support::ScopedEnv keep_home("HOME"), keep_data("XDG_DATA_HOME");
  ::setenv("HOME", home.path().c_str(), 1);
  ::setenv("XDG_DATA_HOME", (home.path() / "xdg").c_str(), 1);
  // An absolute XDG_DATA_HOME is taken over HOME.
  EXPECT_EQ(platform::local_data_dir().value(), home.path() / "xdg");
  // Empty and relative values are both ignored and give $HOME/.local/share, the same result as an
  // unset variable below.
  for (const char* ignored : {"", "relative/dir"}) {
    ::setenv("XDG_DATA_HOME", ignored, 1);
    EXPECT_EQ(platform::local_data_dir().value(), home.path() / ".local" / "share") << ignored;
  }
  ::unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(platform::local_data_dir().value(), home.path() / ".local" / "share");
}

// GLib reads the user's folder list once per process, so this is the only test here that asks.
TEST(Folders, DocumentsComeFromTheUsersFolderList) {
  test_support::TempDir home{"zevo-env"};
  test_support::ScopedEnv keep_home("HOME"), keep_config("XDG_CONFIG_HOME");
  // user-dirs.dirs goes under the XDG_CONFIG_HOME set below, so the folder list is read from this
  // temporary home and not from the real one.
  fs::create_directories(home.path() / "config");
  ASSERT_TRUE(platform::write_file(home.path() / "config" / "user-dirs.dirs",
                                   "XDG_DOCUMENTS_DIR=\"$HOME/Documentos\"\n")
                  .has_value());
  ::setenv("HOME", home.path().c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (home.path() / "config").c_str(), 1);
  // $HOME in the file expands to the temporary home, giving <home>/Documentos.
  EXPECT_EQ(platform::documents_dir().value(), home.path() / "Documentos");
}

TEST(Folders, TempDirAndExecutableDir) {
  test_support::ScopedEnv keep_tmpdir("TMPDIR");
  ::setenv("TMPDIR", "/var/tmp/zevo", 1);
  EXPECT_EQ(platform::temp_dir(), fs::path("/var/tmp/zevo"));
  ::setenv("TMPDIR", "", 1);
  // An empty TMPDIR counts as unset and falls back to /tmp.
  EXPECT_EQ(platform::temp_dir(), fs::path("/tmp"));
  // The test program's own file is expected beside executable_dir, so that folder is the one
  // holding the running program.
  EXPECT_TRUE(fs::exists(platform::executable_dir().value() / "platform_test_env"));
}

TEST(Files, WriteReadAndErrorsCarryTheSystemText) {
  test_support::TempDir dir{"zevo-env"};
  const auto file = dir.path() / "token.txt";
  ASSERT_TRUE(platform::write_file(file, "long content").has_value());
  ASSERT_TRUE(platform::write_file(file, "ok").has_value());  // truncates
  // Reading back only "ok" shows that the second write removed the longer first content, not just
  // overwrote its start.
  EXPECT_EQ(platform::read_file(file).value(), "ok");

  // A path under a regular file fails for root too.
  auto e = platform::write_file(file / "x", "ok");
  ASSERT_FALSE(e.has_value());
  // display() joins the system's error text with its errno value in parentheses.
  EXPECT_EQ(e.error().display(), "Not a directory (os error 20)");
  EXPECT_EQ(platform::read_file(dir.path() / "missing").error().display(),
            "No such file or directory (os error 2)");
}

// Whatever stands at the name, a write never follows a link there, never waits on a FIFO and
// never empties what it may not write; a new file is the user's alone.
TEST(Files, WritesOnlyARegularFileAndNeverThroughALinkOrIntoAFifo) {
  test_support::TempDir dir{"zevo-env"};
  // Under umask 022 a plain create would give 0644, so the 0600 expected for victim at the end
  // comes from write_file and not from the umask.
  const mode_t old_umask = ::umask(022);
  const auto victim = dir.path() / "victim";
  ASSERT_TRUE(platform::write_file(victim, "keep").has_value());
  const auto at = [&](const char* name) { return dir.path() / name; };
  fs::create_symlink(victim, at("link"));
  // dangling points at a name that does not exist, so a write that followed it would create
  // made-through-link.
  fs::create_symlink(dir.path() / "made-through-link", at("dangling"));
  fs::create_directory(at("folder"));
  ASSERT_EQ(::mkfifo(at("fifo").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(at("read-fifo").c_str(), 0600), 0);
  // Opening the read end non-blocking gives read-fifo a reader without waiting for a writer, so a
  // write into it could go through if one were attempted.
  const int reader = ::open(at("read-fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);

  struct Case {
    const char* name;
    const char* error;
  };
  // The dangling link gives the same error as the link to victim, so the link itself is refused
  // before its target is looked at.
  const Case cases[] = {
      {"link", "Too many levels of symbolic links (os error 40)"},
      {"dangling", "Too many levels of symbolic links (os error 40)"},
      {"folder", "Is a directory (os error 21)"},
      {"fifo", "No such device or address (os error 6)"},  // no reader: at once
      {"read-fifo", "Invalid argument (os error 22)"},     // a reader waits: not written
  };
  for (const auto& c : cases) {
    auto written = platform::write_file(at(c.name), "report");
    ASSERT_FALSE(written.has_value()) << c.name;
    EXPECT_EQ(written.error().display(), c.error) << c.name;
  }
  // victim still holds "keep" and made-through-link was never created, so neither link was
  // followed to write or to create a file.
  EXPECT_EQ(platform::read_file(victim).value(), "keep");
  EXPECT_FALSE(fs::exists(dir.path() / "made-through-link"));
  char byte;
  // With no writer left, read returns 0 (end of stream) and not data, so "report" never reached
  // the FIFO.
  EXPECT_EQ(::read(reader, &byte, 1), 0);  // nothing reached the FIFO
  ::close(reader);

  // An existing file of the user's own keeps its mode; a new one is 0600 whatever the umask.
  ASSERT_TRUE(platform::write_file(at("own"), "a long first content").has_value());
  // 0644 is looser than the 0600 a new file gets; it surviving the second write shows an existing
  // file's mode is not reset.
  fs::permissions(at("own"), fs::perms(0644));
  ASSERT_TRUE(platform::write_file(at("own"), "second").has_value());
  EXPECT_EQ(platform::read_file(at("own")).value(), "second");
  EXPECT_EQ(fs::status(at("own")).permissions(), fs::perms(0644));
  EXPECT_EQ(fs::status(victim).permissions(), fs::perms(0600));
  ::umask(old_umask);
}

TEST(Files, AnotherUsersFileIsNeitherEmptiedNorWritten) {
  if (!test_support::can_act_as_other_user()) GTEST_SKIP() << test_support::kNeedsOtherUser;
  test_support::TempDir dir{"zevo-env"};
  const auto theirs = dir.path() / "theirs";
  ASSERT_TRUE(platform::write_file(theirs, "their report").has_value());
  // The file now belongs to uid 65534 while the test runs as root, so the refusal comes from the
  // ownership check; the content check below shows the file was not emptied first.
  ASSERT_TRUE(test_support::give_to_other_user(theirs));
  auto written = platform::write_file(theirs, "mine");
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().display(), "Operation not permitted (os error 1)");
  EXPECT_EQ(platform::read_file(theirs).value(), "their report");
}

TEST(Files, ReadsOnlyARegularFileAndNeverWaitsOnAFifo) {
  test_support::TempDir dir{"zevo-env"};
  ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0600), 0);  // no writer, ever
  fs::create_directory(dir.path() / "folder");
  // None of these is a regular file: a FIFO with no writer would block an ordinary open, and
  // /dev/null is a character device even though it reads as empty. Each must fail.
  for (const auto& path : {dir.path() / "fifo", dir.path() / "folder", fs::path("/dev/null")})
    EXPECT_FALSE(platform::read_file(path).has_value()) << path;

  ASSERT_TRUE(platform::write_file(dir.path() / "file", "text").has_value());
  fs::create_symlink(dir.path() / "file", dir.path() / "link");
  // Unlike a write, a read follows a link to a regular file.
  EXPECT_EQ(platform::read_file(dir.path() / "link").value(), "text");  // links are followed
}

TEST(Files, AtomicReplaceIsPrivateAndLeavesNoTemporaryFile) {
  test_support::TempDir dir{"zevo-env"};
  const auto file = dir.path() / "token.txt";
  ASSERT_TRUE(platform::write_file(file, "old").has_value());
  ::chmod(file.c_str(), 0644);
  ASSERT_TRUE(platform::replace_file_atomically(file, "new-token", platform::FileAccess::owner_only)
                  .has_value());
  EXPECT_EQ(platform::read_file(file).value(), "new-token");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A count of one entry means no temporary file is left beside token.txt.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);

  // A target that cannot be replaced keeps its content and leaves nothing behind.
  fs::create_directory(dir.path() / "folder");
  fs::create_directory(dir.path() / "folder" / "inner");
  // A non-empty folder cannot be replaced. inner still exists, and the count of 2 (token.txt and
  // folder) shows no temporary file was left.
  EXPECT_FALSE(
      platform::replace_file_atomically(dir.path() / "folder", "x", platform::FileAccess::standard)
          .has_value());
  EXPECT_TRUE(fs::is_directory(dir.path() / "folder" / "inner"));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

TEST(Files, AtomicReplaceRemovesTemporaryFilesOfACrashedRun) {
  test_support::TempDir dir{"zevo-env"};
  const auto file = dir.path() / "token.txt";
  // What a crashed earlier run with this very process id could have left behind.
  for (int n = 0; n < 64; ++n)
    ASSERT_TRUE(platform::write_file(dir.path() / (".token.txt.tmp-" + std::to_string(::getpid()) +
                                                   "-" + std::to_string(n)),
                                     "stale")
                    .has_value());
  // One that a writer at work holds, and files of other names.
  const auto busy = dir.path() / ".token.txt.tmp-1-2-3";
  // busy is held with an exclusive flock through a read-only descriptor, the way a writer at work
  // holds it, so the replace must leave it in place.
  ASSERT_TRUE(platform::write_file(busy, "being written").has_value());
  const int writer = ::open(busy.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(writer, LOCK_EX), 0);
  // Each of these differs from the temporary pattern in one part: no leading dot, no -<digits>
  // suffix, another base name, or no .tmp.
  const char* others[] = {"token.txt.tmp-1", ".token.txt.tmp", ".other.txt.tmp-1", ".token.txt-1"};
  for (auto name : others) ASSERT_TRUE(platform::write_file(dir.path() / name, "x").has_value());

  ASSERT_TRUE(platform::replace_file_atomically(file, "token", platform::FileAccess::owner_only)
                  .has_value());
  EXPECT_EQ(platform::read_file(file).value(), "token");
  std::set<std::string> left;
  for (const auto& entry : fs::directory_iterator(dir.path()))
    left.insert(entry.path().filename().string());
  std::set<std::string> expected{"token.txt", ".token.txt.tmp-1-2-3"};
  expected.insert(std::begin(others), std::end(others));
  // All 64 stale files of this pid are gone, while the held file and the four look-alikes remain.
  EXPECT_EQ(left, expected);

  // Once its writer is gone, the next write removes it.
  ::close(writer);
  ASSERT_TRUE(platform::replace_file_atomically(file, "again", platform::FileAccess::owner_only)
                  .has_value());
  EXPECT_FALSE(fs::exists(busy));
}

// Lines far larger than a pipe's buffer need several write calls each; lines from different
// threads still must not mix.
TEST(StderrLines, ThreadsNeverInterleave) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // stderr is saved and pointed at the pipe. Closing fds[1] then leaves stderr as the only write
  // end, so the reader ends only when stderr is restored.
  const int saved = ::dup(STDERR_FILENO);
  ::dup2(fds[1], STDERR_FILENO);
  ::close(fds[1]);

  std::string captured;
  // The reader drains the pipe while the writers run; without it they would block once the pipe's
  // buffer filled.
  std::thread reader([&] {
    char buf[65536];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) captured.append(buf, n);
  });
  // 6 threads each write 20 lines of 100000 bytes: 120 lines and 12000000 bytes before newlines.
  constexpr int kThreads = 6, kLines = 20, kLen = 100000;
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t)
    writers.emplace_back([t] {
      // Thread t writes only the letter 'a'+t, so a line holding two letters was mixed.
      const std::string line(kLen, static_cast<char>('a' + t));
      for (int i = 0; i < kLines; ++i) platform::stderr_print(line);
    });
  for (auto& w : writers) w.join();
  ::dup2(saved, STDERR_FILENO);  // closes the last write end: the reader sees the end
  ::close(saved);
  reader.join();
  ::close(fds[0]);

  std::size_t lines = 0;
  // Starting at pos 0, the first newline must be at 100000 and every byte before it must equal
  // captured[0]; the next line then starts at 100001.
  for (std::size_t pos = 0; pos < captured.size(); ++lines) {
    const auto nl = captured.find('\n', pos);
    ASSERT_NE(nl, std::string::npos);
    ASSERT_EQ(nl - pos, static_cast<std::size_t>(kLen));
    ASSERT_EQ(captured.find_first_not_of(captured[pos], pos), nl)
        << "line " << lines << " is mixed";
    pos = nl + 1;
  }
  // 120 lines in total shows that no line was lost or split.
  EXPECT_EQ(lines, static_cast<std::size_t>(kThreads * kLines));
}
