// The data-folder rule against real folders.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>

#include "data/data_dir.hpp"
#include "platform/fs.hpp"
#include "platform/private_dir.hpp"
#include "posix/other_user.hpp"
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
  // The fallback in the temporary folder: the user's own name there.
  fs::path usual_fallback() const {
    return tmp.path() / "tmp" / ("zevo-code-data-" + std::to_string(::geteuid()));
  }
  test_support::TempDir tmp{"zevo-data"};
  // Put back when the test ends, so a later test in this program sees the real folders.
  test_support::ScopedEnv keep_tmpdir{"TMPDIR"}, keep_localappdata{"LOCALAPPDATA"};
};

}  // namespace

TEST_F(DataDir, WritablePrimaryIsCreatedProbedAndAnnouncedOnlyWhenAsked) {
  // The folders made are the user's alone, whatever the umask; one that exists stays as it is.
  const mode_t old_umask = ::umask(022);
  fs::create_directory(tmp.path() / "home");
  fs::permissions(tmp.path() / "home", fs::perms(0755));
  const auto primary = tmp.path() / "home" / "xdg" / "dev.arudizuz.evevede";
  auto [dir, err] = resolve(primary, zevo::DataDirReport::announce);
  ::umask(old_umask);
  EXPECT_EQ(dir, primary);
  EXPECT_EQ(err, "[zevo] datos: " + primary.string() + "\n");
  EXPECT_TRUE(fs::is_directory(primary));
  EXPECT_FALSE(fs::exists(primary / ".zevo-prueba"));
  EXPECT_EQ(fs::status(tmp.path() / "home").permissions(), fs::perms(0755));
  EXPECT_EQ(fs::status(primary.parent_path()).permissions(), fs::perms(0700));
  EXPECT_EQ(fs::status(primary).permissions(), fs::perms(0700));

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
  EXPECT_EQ(dir, usual_fallback());
  EXPECT_EQ(err, "[zevo] datos (respaldo): " + dir.string() + "\n");
  EXPECT_TRUE(fs::is_directory(dir));
}

TEST_F(DataDir, FallbackFollowsLocalAppData) {
  struct Case {
    const char* local;  // nullptr: unset
    fs::path expected;
  } cases[] = {
      {nullptr, usual_fallback()},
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
    EXPECT_EQ(fs::status(tmp.path() / c.expected).permissions(), fs::perms(0700));
  }
  fs::current_path(old_cwd);
}

// In the shared temporary folder, what stands at the user's name is used only when it is the
// user's own private folder; anything else gets one line saying why, and a fresh private folder.
TEST_F(DataDir, FallbackInTheTemporaryFolderIsAlwaysTheUsersPrivateFolder) {
  enum class Planted { nothing, own_private, open_to_all, link, file, fifo, other_users };
  struct Case {
    const char* name;
    Planted planted;
    const char* why;  // nullptr: the usual folder is used
  };
  const Case cases[] = {
      {"nothing there", Planted::nothing, nullptr},
      {"the user's own folder from an earlier run", Planted::own_private, nullptr},
      {"a folder open to all", Planted::open_to_all, "otros usuarios tienen acceso a ella"},
      {"a link to a private folder", Planted::link, "es un enlace"},
      {"a plain file", Planted::file, "no es una carpeta"},
      {"a FIFO", Planted::fifo, "no es una carpeta"},
      {"another user's folder", Planted::other_users, "pertenece a otro usuario"},
  };
  const fs::path usual = usual_fallback();
  const fs::path elsewhere = tmp.path() / "elsewhere";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.planted == Planted::other_users && !test_support::can_act_as_other_user()) {
      std::cout << "SKIP: " << c.name << ": " << test_support::kNeedsOtherUser << "\n";
      continue;
    }
    fs::remove_all(tmp.path() / "tmp");
    fs::create_directory(tmp.path() / "tmp");
    fs::remove_all(elsewhere);
    fs::create_directory(elsewhere);
    fs::permissions(elsewhere, fs::perms(0700));
    switch (c.planted) {
      case Planted::nothing:
        break;
      case Planted::own_private:
      case Planted::open_to_all:
      case Planted::other_users:
        fs::create_directory(usual);
        fs::permissions(usual, fs::perms(c.planted == Planted::open_to_all ? 0777 : 0700));
        ASSERT_TRUE(platform::write_file(usual / "servidor.txt", "http://127.0.0.1:9").has_value());
        if (c.planted == Planted::other_users) {
          ASSERT_TRUE(test_support::give_to_other_user(usual));
        }
        break;
      case Planted::link:
        fs::create_directory_symlink(elsewhere, usual);
        break;
      case Planted::file:
        ASSERT_TRUE(platform::write_file(usual, "x").has_value());
        break;
      case Planted::fifo:
        ASSERT_EQ(::mkfifo(usual.c_str(), 0666), 0);
        break;
    }
    CaptureStderr();
    const fs::path dir = zevo::fallback_data_dir();
    const std::string err = GetCapturedStderr();

    EXPECT_TRUE(platform::check_private_dir(dir).has_value()) << dir;
    if (!c.why) {
      EXPECT_EQ(dir, usual);
      EXPECT_EQ(err, "[zevo] datos (respaldo): " + usual.string() + "\n");
      continue;
    }
    EXPECT_EQ(dir.parent_path(), tmp.path() / "tmp");
    EXPECT_TRUE(dir.filename().string().starts_with(usual.filename().string() + "-")) << dir;
    EXPECT_EQ(err, "[zevo] no se usa la carpeta de respaldo " + usual.string() + ": " + c.why +
                       "\n[zevo] datos (respaldo): " + dir.string() + "\n");
    EXPECT_TRUE(fs::is_empty(dir));
    EXPECT_TRUE(fs::is_empty(elsewhere));  // nothing made behind the link

    // A sign-in resolves the folder again: it gets the same fresh folder.
    CaptureStderr();
    EXPECT_EQ(zevo::fallback_data_dir(), dir);
    EXPECT_EQ(GetCapturedStderr(), err);
  }
}

TEST_F(DataDir, WithoutAnyPrivateFolderTheFallbackIsANameNoOneCouldHaveMade) {
  // A file stands where the temporary folder should be: nothing can be made in it.
  ASSERT_TRUE(platform::write_file(tmp.path() / "not-a-folder", "x").has_value());
  ::setenv("TMPDIR", (tmp.path() / "not-a-folder").c_str(), 1);
  const fs::path usual =
      tmp.path() / "not-a-folder" / ("zevo-code-data-" + std::to_string(::geteuid()));
  CaptureStderr();
  const fs::path first = zevo::fallback_data_dir();
  const std::string err = GetCapturedStderr();
  EXPECT_EQ(err, "[zevo] no se usa la carpeta de respaldo " + usual.string() +
                     ": Not a directory (os error 20)\n[zevo] datos (respaldo): " + first.string() +
                     "\n");
  EXPECT_EQ(first.parent_path(), usual.parent_path());
  EXPECT_TRUE(first.filename().string().starts_with(usual.filename().string() + "-")) << first;
  CaptureStderr();
  EXPECT_NE(zevo::fallback_data_dir(), first);  // a new name each time: none can be foreseen
  GetCapturedStderr();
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

  // A link in the probe's place is not followed, and a FIFO there does not hold the probe up.
  ASSERT_TRUE(platform::write_file(tmp.path() / "target", "keep").has_value());
  fs::create_directory(tmp.path() / "linked");
  fs::create_symlink(tmp.path() / "target", tmp.path() / "linked" / ".zevo-prueba");
  EXPECT_FALSE(zevo::dir_is_writable(tmp.path() / "linked"));
  EXPECT_EQ(platform::read_file(tmp.path() / "target").value(), "keep");
  fs::create_directory(tmp.path() / "fifo");
  ASSERT_EQ(::mkfifo((tmp.path() / "fifo" / ".zevo-prueba").c_str(), 0666), 0);
  EXPECT_FALSE(zevo::dir_is_writable(tmp.path() / "fifo"));

  EXPECT_FALSE(zevo::dir_is_writable(tmp.path() / "missing"));
  EXPECT_FALSE(fs::exists(tmp.path() / "missing"));
}
