// Private folders as folders with an owner-only access list, checked for type (no reparse
// point) and owner.
#include <windows.h>

#include <aclapi.h>

#include <random>
#include <string>

#include "owner_only.hpp"
#include "platform/private_dir.hpp"
#include "wide.hpp"

namespace fs = std::filesystem;

namespace platform {

namespace {

using win32::LocalSecurityDescriptor;

// Makes one folder with the owner-only list `sd`; a folder that already stands there counts as
// made. ERROR_PATH_NOT_FOUND when its parent is missing.
std::expected<void, SysError> make_one(const fs::path& path, const LocalSecurityDescriptor& sd) {
  // An entry already standing at the name, even a file, counts as made and keeps its own access
  // list; make_dirs checks the type afterwards.
  SECURITY_ATTRIBUTES sa{sizeof sa, sd.get(), FALSE};
  if (CreateDirectoryW(path.c_str(), &sa) || GetLastError() == ERROR_ALREADY_EXISTS) return {};
  return std::unexpected(SysError::last());
}

// Climbs only on ERROR_PATH_NOT_FOUND. For C:\a\b\c with only C:\a present, c fails, b is made,
// then c is made again. It stops at an empty parent or at a root whose parent is itself.
std::expected<void, SysError> make_dirs(const fs::path& path, const LocalSecurityDescriptor& sd) {
  if (auto made = make_one(path, sd); !made) {
    const fs::path parent = path.parent_path();
    if (made.error().code != ERROR_PATH_NOT_FOUND || parent.empty() || parent == path) return made;
    if (auto up = make_dirs(parent, sd); !up) return up;
    if (auto again = make_one(path, sd); !again) return again;
  }
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return std::unexpected(SysError::last());
  // Catches a file or other non-folder that was accepted as ERROR_ALREADY_EXISTS above.
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY))
    return std::unexpected(SysError::from_code(ERROR_DIRECTORY));
  return {};
}

// Whether `owner` is the process's user or its default owner for new objects.
bool is_users_own(PSID owner) {
  auto user = win32::token_information(TokenUser);
  if (user && EqualSid(owner, reinterpret_cast<TOKEN_USER*>(user->data())->User.Sid)) return true;
  // The default owner is accepted too, because it is the owner given to objects this process
  // creates and may differ from the user. A failed lookup counts as no match.
  auto default_owner = win32::token_information(TokenOwner);
  return default_owner &&
         EqualSid(owner, reinterpret_cast<TOKEN_OWNER*>(default_owner->data())->Owner);
}

}  // namespace

// Every folder made along the way gets the same list; folders that already exist are left as they
// are.
std::expected<void, SysError> make_private_dirs(const fs::path& path) {
  auto sd = win32::owner_only_descriptor(win32::OwnerOnlyScope::folder_and_contents);
  if (!sd) return std::unexpected(sd.error());
  return make_dirs(path, *sd);
}

std::expected<void, NotPrivate> check_private_dir(const fs::path& path) {
  using Reason = NotPrivate::Reason;
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES)
    return std::unexpected(NotPrivate{Reason::unreadable, SysError::last()});
  // The reparse test comes before the folder test, so a junction, which is also a folder, is
  // reported as a link.
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
    return std::unexpected(NotPrivate{Reason::link, {}});
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY))
    return std::unexpected(NotPrivate{Reason::not_a_folder, {}});
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR sd_raw = nullptr;
  const DWORD rc = GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION,
                                         &owner, nullptr, nullptr, nullptr, &sd_raw);
  if (rc != ERROR_SUCCESS)
    return std::unexpected(
        NotPrivate{Reason::unreadable, SysError::from_code(static_cast<int>(rc))});
  // `owner` points into this descriptor, so it is wrapped here and stays alive until the owner has
  // been compared.
  const LocalSecurityDescriptor sd(sd_raw);
  if (!owner || !is_users_own(owner)) return std::unexpected(NotPrivate{Reason::other_owner, {}});
  return {};
}

std::expected<fs::path, SysError> make_fresh_private_dir(const fs::path& parent,
                                                         std::string_view prefix) {
  // Each try appends 6 characters drawn from these 36 letters and digits (the array's size minus
  // its terminator), so prefix "tmp-" gives something like "tmp-k3x9aq". The generator is seeded
  // once per thread.
  static constexpr wchar_t kLetters[] = L"abcdefghijklmnopqrstuvwxyz0123456789";
  static thread_local std::mt19937 random_bits{std::random_device{}()};
  auto sd = win32::owner_only_descriptor(win32::OwnerOnlyScope::folder_and_contents);
  if (!sd) return std::unexpected(sd.error());
  SECURITY_ATTRIBUTES sa{sizeof sa, sd->get(), FALSE};
  // A name that is taken is never used: another is drawn, as mkdtemp does.
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::wstring name = win32::to_wide(prefix);
    for (int i = 0; i < 6; ++i) name += kLetters[random_bits() % (std::size(kLetters) - 1)];
    const fs::path candidate = parent / name;
    // Only ERROR_ALREADY_EXISTS leads to another draw. Any other failure returns at once, and
    // after 100 taken names ERROR_ALREADY_EXISTS is returned.
    if (CreateDirectoryW(candidate.c_str(), &sa)) return candidate;
    if (GetLastError() != ERROR_ALREADY_EXISTS) return std::unexpected(SysError::last());
  }
  return std::unexpected(SysError::from_code(ERROR_ALREADY_EXISTS));
}

// The name is returned unchanged.
std::string per_user_name(std::string_view name) { return std::string(name); }

}  // namespace platform
