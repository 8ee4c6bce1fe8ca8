#pragma once
// Folders private to the user: made so, checked before they are trusted, and made fresh.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/error.hpp"

namespace platform {

// Creates `path` and each of its missing parents. Every folder made here is the user's alone:
// mode 0700 on POSIX; on Windows a protected access list that grants the user alone full
// access, inherited by what is made inside. Folders that exist already are left as they are.
// Succeeds when `path` is a folder at the end (reached through links as the system resolves it).
std::expected<void, SysError> make_private_dirs(const std::filesystem::path& path);

// Why a folder cannot be trusted as the user's own.
struct NotPrivate {
  enum class Reason {
    unreadable,      // its attributes cannot be read (it is missing, for one); see `error`
    link,            // a symbolic link or junction stands at the name
    not_a_folder,    // a file, FIFO, device or socket stands at the name
    other_owner,     // another user owns it
    open_to_others,  // group or others have permissions on it (POSIX)
  };
  Reason reason;
  SysError error;  // what the system said, for `unreadable`
};

// Checks the entry at `path` itself, never through a link: a folder that the current user owns
// and that grants group and others nothing. On Windows the owner may also be the user's default
// owner for new objects (the Administrators group for an elevated administrator), and the access
// list is not examined: only folders whose parent is already the user's own are checked there.
std::expected<void, NotPrivate> check_private_dir(const std::filesystem::path& path);

// Makes a new folder, the user's alone as make_private_dirs makes them, in `parent`: named
// `prefix` followed by random characters, a name that no one else has taken first (mkdtemp).
std::expected<std::filesystem::path, SysError> make_fresh_private_dir(
    const std::filesystem::path& parent, std::string_view prefix);

// `name` made the user's own for a folder that users share: "<name>-<uid>" on POSIX. On
// Windows `name` itself: the temporary folder there belongs to one user.
std::string per_user_name(std::string_view name);

}  // namespace platform
