/*
 * Finds the user's and the process's folders on POSIX. The data folder comes from XDG_DATA_HOME or
 * the home folder, Documents from GLib's XDG lookup, and the temporary folder from TMPDIR or /tmp.
 * The executable's folder comes from reading /proc/self/exe.
 */
#include <glib.h>
#include <pwd.h>
#include <unistd.h>

#include <climits>
#include <vector>

#include "platform/env.hpp"
#include "platform/error.hpp"
#include "platform/folders.hpp"

namespace fs = std::filesystem;

namespace platform {

namespace {

// $HOME, else the home folder of the account in the password database.
std::optional<fs::path> home_dir() {
  if (auto home = env_read("HOME"); home && !home->empty()) return fs::path(*home);
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when the system sets no limit; a 16384-byte buffer is used then.
  std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd pw{};
  passwd* found = nullptr;
  // getpwuid_r can return 0 with found null when the uid has no entry; an empty pw_dir also counts
  // as no home folder.
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir &&
      found->pw_dir[0] != '\0')
    return fs::path(found->pw_dir);
  return std::nullopt;
}

}  // namespace

std::expected<fs::path, std::string> local_data_dir() {
  // A relative $XDG_DATA_HOME is invalid by the XDG rules and is ignored, as an empty one is.
  if (auto xdg = env_read("XDG_DATA_HOME"); xdg && !xdg->empty() && fs::path(*xdg).is_absolute())
    return fs::path(*xdg);
  if (auto home = home_dir()) return *home / ".local" / "share";
  return std::unexpected(std::string("the user's home folder is unknown"));
}

std::expected<fs::path, std::string> documents_dir() {
  const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
  if (!dir || dir[0] == '\0')
    return std::unexpected(std::string("the user has no Documents folder"));
  return fs::path(dir);
}

fs::path temp_dir() {
  if (auto tmp = env_read("TMPDIR"); tmp && !tmp->empty()) return fs::path(*tmp);
  return fs::path("/tmp");
}

std::expected<fs::path, std::string> executable_dir() {
  std::vector<char> buf(PATH_MAX);
  for (;;) {
    const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return std::unexpected(SysError::last().display());
    // readlink adds no NUL and cuts long results silently, so a result that fills the whole buffer
    // may be cut: the buffer doubles and the read repeats.
    if (static_cast<std::size_t>(n) < buf.size())
      return fs::path(std::string(buf.data(), n)).parent_path();
    buf.resize(buf.size() * 2);
  }
}

}  // namespace platform
