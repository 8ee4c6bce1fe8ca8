// The data-folder rule against real folders.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "data/data_dir.hpp"
#include "platform/fs.hpp"
#include "scoped_env.hpp"
#include "temp_dir.hpp"

namespace fs = std::filesystem;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

// Root may delete anything, so a probe file that cannot be deleted is staged by refusing the
// deletion here: this definition of remove() takes the place of the C library's for the whole
// test program.
bool refuse_probe_removal = false;

}  // namespace

extern "C" int remove(const char* path) {
  if (refuse_probe_removal && std::string_view(path).ends_with("/.zevo-prueba")) {
    errno = EPERM;
    return -1;
  }
  static auto real = reinterpret_cast<int (*)(const char*)>(dlsym(RTLD_NEXT, "remove"));
  return real(path);
}

namespace {

class DataDir : public testing::Test {
 protected:
  void SetUp() override {
    ::setenv("TMPDIR", (tmp.path() / "tmp").c_str(), 1);
    fs::create_directory(tmp.path() / "tmp");
    ::unsetenv("LOCALAPPDATA");
  }
  // Resolves with the announcements captured.
  std::pair<fs::path, std::string> resolve(const std::expected<fs::path, webshell::Error>& primary,
                                           zevo::DataDirReport report) {
    CaptureStderr();
    auto dir = zevo::resolve_data_dir(primary, report);
    return {dir, GetCapturedStderr()};
  }
  test_support::TempDir tmp{"zevo-data"};
  // Put back when the test ends, so a later test in this program sees the real folders.
  test_support::ScopedEnv keep_tmpdir{"TMPDIR"}, keep_localappdata{"LOCALAPPDATA"};
};

}  // namespace

TEST_F(DataDir, WritablePrimaryIsCreatedProbedAndAnnouncedOnlyWhenAsked) {
  const auto primary = tmp.path() / "xdg" / "dev.arudizuz.evevede";
  auto [dir, err] = resolve(primary, zevo::DataDirReport::announce);
  EXPECT_EQ(dir, primary);
  EXPECT_EQ(err, "[zevo] datos: " + primary.string() + "\n");
  EXPECT_TRUE(fs::is_directory(primary));
  EXPECT_FALSE(fs::exists(primary / ".zevo-prueba"));

  std::tie(dir, err) = resolve(primary, zevo::DataDirReport::quiet);
  EXPECT_EQ(dir, primary);
  EXPECT_EQ(err, "");
}

TEST_F(DataDir, FileStandingWherePrimaryShouldBeFallsBack) {
  ASSERT_TRUE(platform::write_file(tmp.path() / "blocker", "x").has_value());
  ::setenv("LOCALAPPDATA", (tmp.path() / "local").c_str(), 1);
  const auto fallback = tmp.path() / "local" / "ZEVO Veda" / "zevo-data";

  for (const auto& primary :
       {tmp.path() / "blocker", tmp.path() / "blocker" / "dev.arudizuz.evevede"}) {
    auto [dir, err] = resolve(primary, zevo::DataDirReport::announce);
    EXPECT_EQ(dir, fallback);
    EXPECT_EQ(err,
              "[zevo] el perfil del usuario no es escribible; se usa el respaldo\n"
              "[zevo] datos (respaldo): " +
                  fallback.string() + "\n");
    EXPECT_TRUE(fs::is_directory(fallback));

    std::tie(dir, err) =
        resolve(primary, zevo::DataDirReport::quiet);  // the fallback still names itself
    EXPECT_EQ(dir, fallback);
    EXPECT_EQ(err, "[zevo] datos (respaldo): " + fallback.string() + "\n");
  }
  EXPECT_EQ(platform::read_file(tmp.path() / "blocker").value(), "x");
}

TEST_F(DataDir, UnresolvablePrimaryUsesTheFallbackSilently) {
  auto [dir, err] =
      resolve(std::unexpected(webshell::Error{"no home"}), zevo::DataDirReport::announce);
  EXPECT_EQ(dir, tmp.path() / "tmp" / "zevo-code-data");
  EXPECT_EQ(err, "[zevo] datos (respaldo): " + dir.string() + "\n");
  EXPECT_TRUE(fs::is_directory(dir));
}

TEST_F(DataDir, FallbackFollowsLocalAppData) {
  struct Case {
    const char* local;  // nullptr: unset
    fs::path expected;
  } cases[] = {
      {nullptr, tmp.path() / "tmp" / "zevo-code-data"},
      {"", fs::path("ZEVO Veda") / "zevo-data"},  // relative to the current folder
      {"set", tmp.path() / "set" / "ZEVO Veda" / "zevo-data"},
  };
  const auto old_cwd = fs::current_path();
  fs::current_path(tmp.path());
  for (const auto& c : cases) {
    if (!c.local)
      ::unsetenv("LOCALAPPDATA");
    else
      ::setenv("LOCALAPPDATA",
               std::string(c.local) == "set" ? (tmp.path() / "set").c_str() : c.local, 1);
    CaptureStderr();
    const auto dir = zevo::fallback_data_dir();
    EXPECT_EQ(GetCapturedStderr(), "[zevo] datos (respaldo): " + c.expected.string() + "\n");
    EXPECT_EQ(dir, c.expected);
    EXPECT_TRUE(fs::is_directory(tmp.path() / c.expected));
  }
  fs::current_path(old_cwd);
}

TEST_F(DataDir, FallbackThatCannotBeCreatedIsStillReturned) {
  ASSERT_TRUE(platform::write_file(tmp.path() / "blocker", "x").has_value());
  ::setenv("LOCALAPPDATA", (tmp.path() / "blocker").c_str(), 1);
  CaptureStderr();
  EXPECT_EQ(zevo::fallback_data_dir(), tmp.path() / "blocker" / "ZEVO Veda" / "zevo-data");
  EXPECT_NE(GetCapturedStderr().find("[zevo] datos (respaldo): "), std::string::npos);
}

TEST_F(DataDir, ProbeLeftBehindStillCountsAsWritable) {
  const auto dir = tmp.path() / "data";
  fs::create_directory(dir);
  refuse_probe_removal = true;
  EXPECT_TRUE(zevo::dir_is_writable(dir));
  EXPECT_TRUE(zevo::dir_is_writable(dir));  // the leftover is simply overwritten
  refuse_probe_removal = false;
  EXPECT_EQ(platform::read_file(dir / ".zevo-prueba").value(), "ok");

  EXPECT_TRUE(zevo::dir_is_writable(dir));
  EXPECT_FALSE(fs::exists(dir / ".zevo-prueba"));
}

TEST_F(DataDir, ProbeFailsWhereNoFileCanBeWritten) {
  fs::create_directories(tmp.path() / "dir" / ".zevo-prueba");  // a folder in the probe's place
  EXPECT_FALSE(zevo::dir_is_writable(tmp.path() / "dir"));
  EXPECT_TRUE(fs::is_directory(tmp.path() / "dir" / ".zevo-prueba"));
  EXPECT_FALSE(zevo::dir_is_writable(tmp.path() / "missing"));
  EXPECT_FALSE(fs::exists(tmp.path() / "missing"));
}
