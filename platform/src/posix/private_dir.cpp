// Private folders as mode 0700, checked with lstat for type, owner and mode, and made fresh
// with mkdtemp.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/private_dir.hpp"

namespace fs = std::filesystem;

namespace platform {

namespace {

constexpr mode_t kPrivateMode = 0700;

// A folder made here, or one that already stands there; an error otherwise.
std::expected<void, SysError> make_one(const fs::path& path) {
  if (::mkdir(path.c_str(), kPrivateMode) == 0 || errno == EEXIST) return {};
  return std::unexpected(SysError::last());
}

}  // namespace

std::expected<void, SysError> make_private_dirs(const fs::path& path) {
  if (auto made = make_one(path); !made) {
    // Only a missing parent is made here; any other failure is the answer.
    const fs::path parent = path.parent_path();
    if (made.error().code != ENOENT || parent.empty() || parent == path) return made;
    if (auto up = make_private_dirs(parent); !up) return up;
    if (auto again = make_one(path); !again) return again;
  }
  // What stands there may be a file that was there before (EEXIST).
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::unexpected(SysError::last());
  if (!S_ISDIR(st.st_mode)) return std::unexpected(SysError::from_code(ENOTDIR));
  return {};
}

std::expected<void, NotPrivate> check_private_dir(const fs::path& path) {
  using Reason = NotPrivate::Reason;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0)
    return std::unexpected(NotPrivate{Reason::unreadable, SysError::last()});
  if (S_ISLNK(st.st_mode)) return std::unexpected(NotPrivate{Reason::link, {}});
  if (!S_ISDIR(st.st_mode)) return std::unexpected(NotPrivate{Reason::not_a_folder, {}});
  if (st.st_uid != ::geteuid()) return std::unexpected(NotPrivate{Reason::other_owner, {}});
  if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0)
    return std::unexpected(NotPrivate{Reason::open_to_others, {}});
  return {};
}

std::expected<fs::path, SysError> make_fresh_private_dir(const fs::path& parent,
                                                         std::string_view prefix) {
  std::string name = (parent / prefix).native() + "XXXXXX";
  if (!::mkdtemp(name.data())) return std::unexpected(SysError::last());  // mode 0700
  return fs::path(name);
}

std::string per_user_name(std::string_view name) {
  return std::string(name) + "-" + std::to_string(::geteuid());
}

}  // namespace platform
