// The panic hook, driven through a real program that panics.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "app/panic_log.hpp"
#include "platform/fs.hpp"
#include "platform/process.hpp"
#include "posix/other_user.hpp"
#include "temp_dir.hpp"

namespace fs = std::filesystem;

namespace {

// Runs the panicking program. `local_app_data` unset → LOCALAPPDATA removed from its
// environment; TMPDIR always points at `tmp`. `cwd` is the folder it starts in.
platform::ProcessOutput run(const std::vector<std::string>& args,
                            const std::optional<std::string>& local_app_data, const fs::path& tmp,
                            const fs::path& cwd) {
  // sh gets "sh" as $0 and the start folder as $1. After cd and shift, "$@" is the panicking
  // program plus its arguments. exec makes the exit code the program's own, not the shell's.
  platform::SpawnOptions o;
  o.program = "/bin/sh";
  std::string script = "cd \"$1\" && shift && ";
  // LOCALAPPDATA is removed explicitly so a value inherited from the test's environment cannot
  // leak in. An empty string still sets it, which EmptyLocalAppDataMeansAFolderInTheCurrentFolder
  // relies on.
  script += local_app_data ? "exec \"$@\"" : "unset LOCALAPPDATA && exec \"$@\"";
  o.args = {"-c", script, "sh", cwd.string(), ZEVO_TEST_PROGRAM_PANICKING};
  o.args.insert(o.args.end(), args.begin(), args.end());
  o.env_set = {{"TMPDIR", tmp.string()}};
  if (local_app_data) o.env_set.emplace_back("LOCALAPPDATA", *local_app_data);
  auto r = platform::process_output(o);
  EXPECT_TRUE(r.has_value());
  return r.value_or(platform::ProcessOutput{});
}

// A missing file reads as "<missing>", so it fails the comparison with any expected report instead
// of throwing.
std::string read(const fs::path& p) { return platform::read_file(p).value_or("<missing>"); }

}  // namespace

// The message, when present, follows the location after ":\n". Without one, the report is the
// location alone, with no colon at its end.
TEST(PanicReport, FormWithAndWithoutMessage) {
  EXPECT_EQ(zevo::panic_report({"src/main.cpp", 12, 5, "error al construir ZEVO Veda: x"}),
            "panicked at src/main.cpp:12:5:\nerror al construir ZEVO Veda: x");
  EXPECT_EQ(zevo::panic_report({"a.cpp", 1, 2, std::nullopt}), "panicked at a.cpp:1:2");
}

TEST(PanicLog, WritesTheReportEchoesItAndEndsWithCode7WithoutCleanup) {
  test_support::TempDir tmp{"zevo-panic"};
  // The program prints its panic location on stdout, and the expected report is built from that
  // text. The log gets the report plus one line feed; standard error gets one more line feed after
  // it.
  const auto r = run({"panic", "error al construir ZEVO Veda: boom…"}, tmp.path().string(),
                     tmp.path(), tmp.path());
  const std::string report = "panicked at " + r.out + ":\nerror al construir ZEVO Veda: boom…";

  EXPECT_EQ(r.exit_code, 7);
  EXPECT_EQ(read(tmp.path() / "dev.arudizuz.evevede" / "zevo-error.log"), report + "\n");
  EXPECT_EQ(r.err, report + "\n\n");  // nothing else: no destructor or exit handler ran
  EXPECT_FALSE(fs::exists(tmp.path() / "zevo-error.log"));
}

// The long first message must not leave bytes behind, so the log is truncated before the second
// report is written.
TEST(PanicLog, SecondReportReplacesTheFirst) {
  test_support::TempDir tmp{"zevo-panic"};
  const auto log = tmp.path() / "dev.arudizuz.evevede" / "zevo-error.log";
  run({"panic", "first, a rather long message that the second must not leave a tail of"},
      tmp.path().string(), tmp.path(), tmp.path());
  const auto second = run({"panic", "second"}, tmp.path().string(), tmp.path(), tmp.path());
  EXPECT_EQ(read(log), "panicked at " + second.out + ":\nsecond\n");
}

TEST(PanicLog, WithoutLocalAppDataTheLogIsInTheUsersPrivateFolderInTheTemporaryFolder) {
  test_support::TempDir tmp{"zevo-panic"};
  // Under umask 022 a folder would default to 0755 and a file to 0644. The 0700 and 0600 checked
  // below therefore come from the code, not from the umask. The old umask is restored at once.
  const mode_t old_umask = ::umask(022);
  const auto r = run({"panic", "sin carpeta"}, std::nullopt, tmp.path(), tmp.path());
  ::umask(old_umask);
  const std::string report = "panicked at " + r.out + ":\nsin carpeta\n";
  EXPECT_EQ(r.exit_code, 7);
  EXPECT_EQ(r.err, report + "\n");  // the data folder's lines are not printed
  const auto folder = tmp.path() / ("zevo-code-data-" + std::to_string(::geteuid()));
  EXPECT_EQ(read(folder / "zevo-error.log"), report);
  EXPECT_EQ(fs::status(folder).permissions(), fs::perms(0700));
  EXPECT_EQ(fs::status(folder / "zevo-error.log").permissions(), fs::perms(0600));
  EXPECT_FALSE(fs::exists(tmp.path() / "zevo-error.log"));
}

// Whatever stands at the log's name, the report reaches standard error and the process ends with
// 7 at once; only a regular file of the user's own is written, never through a link.
TEST(PanicLog, ALogNameTakenByAnythingButTheUsersOwnFileIsLeftAlone) {
  // Each case puts something other than a fresh file at the log's path before the panic.
  enum class Planted { link, dangling_link, fifo, fifo_with_reader, own_file, other_users_file };
  struct Case {
    const char* name;
    Planted planted;
  };
  const Case cases[] = {
      {"a link to another file", Planted::link},
      {"a link to nowhere", Planted::dangling_link},
      {"a FIFO", Planted::fifo},
      {"a FIFO with a reader", Planted::fifo_with_reader},
      {"the user's own file, readable by others", Planted::own_file},
      {"another user's file", Planted::other_users_file},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A missing second user skips only that case, with a printed note, so the other cases still
    // run.
    if (c.planted == Planted::other_users_file && !test_support::can_act_as_other_user()) {
      std::cout << "SKIP: " << c.name << ": " << test_support::kNeedsOtherUser << "\n";
      continue;
    }
    test_support::TempDir tmp{"zevo-panic"};
    const auto log = tmp.path() / "dev.arudizuz.evevede" / "zevo-error.log";
    const auto victim = tmp.path() / "victim";
    fs::create_directory(log.parent_path());
    ASSERT_TRUE(platform::write_file(victim, "keep").has_value());
    int reader = -1;
    switch (c.planted) {
      case Planted::link:
        fs::create_symlink(victim, log);
        break;
      case Planted::dangling_link:
        // If the link were followed, made-through-link would appear; the test checks it never
        // does.
        fs::create_symlink(tmp.path() / "made-through-link", log);
        break;
      case Planted::fifo:
      case Planted::fifo_with_reader:
        // Opening a FIFO for writing with no reader would block, so the panic must avoid it. With
        // a reader, the panic must still write nothing into it.
        ASSERT_EQ(::mkfifo(log.c_str(), 0666), 0);
        if (c.planted == Planted::fifo_with_reader)
          reader = ::open(log.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        break;
      case Planted::own_file:
      case Planted::other_users_file:
        ASSERT_TRUE(platform::write_file(log, "an earlier, longer report").has_value());
        fs::permissions(log, fs::perms(0644));
        if (c.planted == Planted::other_users_file) {
          ASSERT_TRUE(test_support::give_to_other_user(log));
        }
        break;
    }
    const auto r = run({"panic", "plantado"}, tmp.path().string(), tmp.path(), tmp.path());
    const std::string report = "panicked at " + r.out + ":\nplantado\n";
    EXPECT_EQ(r.exit_code, 7);
    EXPECT_EQ(r.err, report + "\n");
    EXPECT_EQ(read(victim), "keep");
    EXPECT_FALSE(fs::exists(tmp.path() / "made-through-link"));
    if (reader >= 0) {
      char byte;
      // 0 means end of file: no bytes arrived and no writer holds the FIFO open. An open writer
      // with nothing written would instead fail with EAGAIN.
      EXPECT_EQ(::read(reader, &byte, 1), 0);  // nothing was written into it
      ::close(reader);
    }
    // The user's own regular file is overwritten with the report and keeps its 0644 mode.
    if (c.planted == Planted::own_file) {
      EXPECT_EQ(read(log), report);
      EXPECT_EQ(fs::status(log).permissions(), fs::perms(0644));  // an existing file keeps its mode
    }
    if (c.planted == Planted::other_users_file) {
      EXPECT_EQ(read(log), "an earlier, longer report");
    }
  }
}

// Without LOCALAPPDATA, a folder at the user's name in the temporary folder that is not the
// user's private folder gets no log, and no other folder is made for it.
TEST(PanicLog, APlantedFolderInTheTemporaryFolderGetsNoLog) {
  const bool other_user = test_support::can_act_as_other_user();
  if (!other_user)
    std::cout << "SKIP: another user's folder: " << test_support::kNeedsOtherUser << "\n";
  // A folder open to all and one owned by another user both fail the private-folder test. The
  // second needs another user, so it runs only when one is available.
  for (const bool open_to_all : {true, false}) {
    if (!open_to_all && !other_user) continue;
    test_support::TempDir tmp{"zevo-panic"};
    const auto planted = tmp.path() / ("zevo-code-data-" + std::to_string(::geteuid()));
    fs::create_directory(planted);
    fs::permissions(planted, fs::perms(open_to_all ? 0777 : 0700));
    if (!open_to_all) {
      ASSERT_TRUE(test_support::give_to_other_user(planted));
    }
    const auto r = run({"panic", "sin log"}, std::nullopt, tmp.path(), tmp.path());
    EXPECT_EQ(r.exit_code, 7);
    EXPECT_EQ(r.err, "panicked at " + r.out + ":\nsin log\n\n");
    EXPECT_TRUE(fs::is_empty(planted));
    // The temporary folder still holds only the planted folder, so no replacement folder was made.
    EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path()), fs::directory_iterator()), 1);
  }
}

// An empty LOCALAPPDATA yields a relative path, so the log folder is made in the working folder.
TEST(PanicLog, EmptyLocalAppDataMeansAFolderInTheCurrentFolder) {
  test_support::TempDir tmp{"zevo-panic"};
  fs::create_directory(tmp.path() / "cwd");
  const auto r = run({"panic", "vacío"}, "", tmp.path(), tmp.path() / "cwd");
  EXPECT_EQ(r.exit_code, 7);
  EXPECT_EQ(read(tmp.path() / "cwd" / "dev.arudizuz.evevede" / "zevo-error.log"),
            "panicked at " + r.out + ":\nvacío\n");
}

TEST(PanicLog, ReportStillReachesStandardErrorWhenTheLogCannotBeWritten) {
  test_support::TempDir tmp{"zevo-panic"};
  // A regular file where the log folder's parent should be: fails for root too.
  ASSERT_TRUE(platform::write_file(tmp.path() / "blocker", "x").has_value());
  // Making a folder under a regular file fails with ENOTDIR for any user, so the log cannot be
  // written.
  auto r = run({"panic", "sin log"}, (tmp.path() / "blocker").string(), tmp.path(), tmp.path());
  EXPECT_EQ(r.exit_code, 7);
  EXPECT_EQ(r.err, "panicked at " + r.out + ":\nsin log\n\n");

  // A folder standing where the log file should be.
  fs::create_directories(tmp.path() / "dev.arudizuz.evevede" / "zevo-error.log");
  r = run({"panic", "sin log"}, tmp.path().string(), tmp.path(), tmp.path());
  EXPECT_EQ(r.exit_code, 7);
  EXPECT_EQ(r.err, "panicked at " + r.out + ":\nsin log\n\n");
}

// An exception escaping a thread other than the main one ends the process with 7, and its text
// becomes the report's message.
TEST(PanicLog, UncaughtExceptionOnAnotherThreadIsReportedWithItsText) {
  test_support::TempDir tmp{"zevo-panic"};
  const auto r = run({"throw", "sin manejar"}, tmp.path().string(), tmp.path(), tmp.path());
  EXPECT_EQ(r.exit_code, 7);
  const std::string log = read(tmp.path() / "dev.arudizuz.evevede" / "zevo-error.log");
  EXPECT_TRUE(log.starts_with("panicked at ")) << log;
  EXPECT_TRUE(log.ends_with(":\nsin manejar\n")) << log;
  EXPECT_EQ(r.err, log + "\n");
}

TEST(PanicLog, AFatalErrorIsReportedWhereItWasRaisedRelativeToTheRepository) {
  test_support::TempDir tmp{"zevo-panic"};
  const auto r = run({"fatal", "no se pudo seguir"}, tmp.path().string(), tmp.path(), tmp.path());
  EXPECT_EQ(r.exit_code, 7);
  // The location is the source file relative to the repository, not an absolute build path.
  EXPECT_TRUE(r.out.starts_with("tests/unit/programs/panicking.cpp:")) << r.out;
  const std::string report = "panicked at " + r.out + ":\nno se pudo seguir\n";
  EXPECT_EQ(read(tmp.path() / "dev.arudizuz.evevede" / "zevo-error.log"), report);
  EXPECT_EQ(r.err, report + "\n");
}

TEST(PanicLog, RunningOutOfMemoryIsReportedAndEndsWithCode7) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers' allocators end the process themselves when memory runs out";
#endif
  test_support::TempDir tmp{"zevo-panic"};
  const auto r = run({"oom", "64"}, tmp.path().string(), tmp.path(), tmp.path());
  EXPECT_EQ(r.exit_code, 7) << r.err;
  const std::string log = read(tmp.path() / "dev.arudizuz.evevede" / "zevo-error.log");
  // The out-of-memory report names a location inside panic_log.cpp, with the fixed message "memory
  // allocation failed".
  EXPECT_TRUE(log.starts_with("panicked at shell/src/app/panic_log.cpp:")) << log;
  EXPECT_TRUE(log.ends_with(":\nmemory allocation failed\n")) << log;
  EXPECT_EQ(r.err, log + "\n");
}
