// The panic hook, driven through a real program that panics.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/panic_log.hpp"
#include "platform/fs.hpp"
#include "platform/process.hpp"
#include "temp_dir.hpp"

namespace fs = std::filesystem;

namespace {

// Runs the panicking program. `local_app_data` unset → LOCALAPPDATA removed from its
// environment; TMPDIR always points at `tmp`. `cwd` is the folder it starts in.
platform::ProcessOutput run(const std::vector<std::string>& args,
                            const std::optional<std::string>& local_app_data, const fs::path& tmp,
                            const fs::path& cwd) {
  platform::SpawnOptions o;
  o.program = "/bin/sh";
  std::string script = "cd \"$1\" && shift && ";
  script += local_app_data ? "exec \"$@\"" : "unset LOCALAPPDATA && exec \"$@\"";
  o.args = {"-c", script, "sh", cwd.string(), ZEVO_TEST_PROGRAM_PANICKING};
  o.args.insert(o.args.end(), args.begin(), args.end());
  o.env_set = {{"TMPDIR", tmp.string()}};
  if (local_app_data) o.env_set.emplace_back("LOCALAPPDATA", *local_app_data);
  auto r = platform::process_output(o);
  EXPECT_TRUE(r.has_value());
  return r.value_or(platform::ProcessOutput{});
}

std::string read(const fs::path& p) { return platform::read_file(p).value_or("<missing>"); }

}  // namespace

TEST(PanicReport, FormWithAndWithoutMessage) {
  EXPECT_EQ(zevo::panic_report({"src/main.cpp", 12, 5, "error al construir ZEVO Veda: x"}),
            "panicked at src/main.cpp:12:5:\nerror al construir ZEVO Veda: x");
  EXPECT_EQ(zevo::panic_report({"a.cpp", 1, 2, std::nullopt}), "panicked at a.cpp:1:2");
}

TEST(PanicLog, WritesTheReportEchoesItAndEndsWithCode7WithoutCleanup) {
  test_support::TempDir tmp{"zevo-panic"};
  const auto r = run({"panic", "error al construir ZEVO Veda: boom…"}, tmp.path().string(),
                     tmp.path(), tmp.path());
  const std::string report = "panicked at " + r.out + ":\nerror al construir ZEVO Veda: boom…";

  EXPECT_EQ(r.exit_code, 7);
  EXPECT_EQ(read(tmp.path() / "dev.arudizuz.evevede" / "zevo-error.log"), report + "\n");
  EXPECT_EQ(r.err, report + "\n\n");  // nothing else: no destructor or exit handler ran
  EXPECT_FALSE(fs::exists(tmp.path() / "zevo-error.log"));
}

TEST(PanicLog, SecondReportReplacesTheFirst) {
  test_support::TempDir tmp{"zevo-panic"};
  const auto log = tmp.path() / "dev.arudizuz.evevede" / "zevo-error.log";
  run({"panic", "first, a rather long message that the second must not leave a tail of"},
      tmp.path().string(), tmp.path(), tmp.path());
  const auto second = run({"panic", "second"}, tmp.path().string(), tmp.path(), tmp.path());
  EXPECT_EQ(read(log), "panicked at " + second.out + ":\nsecond\n");
}

TEST(PanicLog, WithoutLocalAppDataTheLogIsDirectlyInTheTemporaryFolder) {
  test_support::TempDir tmp{"zevo-panic"};
  const auto r = run({"panic", "sin carpeta"}, std::nullopt, tmp.path(), tmp.path());
  EXPECT_EQ(r.exit_code, 7);
  EXPECT_EQ(read(tmp.path() / "zevo-error.log"), "panicked at " + r.out + ":\nsin carpeta\n");
}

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
  auto r = run({"panic", "sin log"}, (tmp.path() / "blocker").string(), tmp.path(), tmp.path());
  EXPECT_EQ(r.exit_code, 7);
  EXPECT_EQ(r.err, "panicked at " + r.out + ":\nsin log\n\n");

  // A folder standing where the log file should be.
  fs::create_directories(tmp.path() / "dev.arudizuz.evevede" / "zevo-error.log");
  r = run({"panic", "sin log"}, tmp.path().string(), tmp.path(), tmp.path());
  EXPECT_EQ(r.exit_code, 7);
  EXPECT_EQ(r.err, "panicked at " + r.out + ":\nsin log\n\n");
}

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
  EXPECT_TRUE(log.starts_with("panicked at shell/src/app/panic_log.cpp:")) << log;
  EXPECT_TRUE(log.ends_with(":\nmemory allocation failed\n")) << log;
  EXPECT_EQ(r.err, log + "\n");
}
