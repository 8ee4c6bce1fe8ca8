// The file lock as LockFileEx on a handle of its own: the handle is not inheritable, so programs
// started later do not hold it, and the lock goes when the handle is closed or the process ends.
#include <windows.h>

#include <utility>

#include "platform/file_lock.hpp"

namespace platform {

namespace {

enum class Wait { no, yes };

// ERROR_STOPPED_ON_SYMLINK ("The create operation stopped after reaching a symbolic link"),
// which mingw-w64's headers lack.
constexpr int kStoppedOnLink = 681;

// The whole file, however long it grows.
bool lock_whole_file(std::intptr_t handle, LockMode mode, Wait wait) {
  DWORD flags = 0;
  if (mode == LockMode::exclusive) flags |= LOCKFILE_EXCLUSIVE_LOCK;
  if (wait == Wait::no) flags |= LOCKFILE_FAIL_IMMEDIATELY;
  OVERLAPPED whole_file{};
  return LockFileEx(reinterpret_cast<HANDLE>(handle), flags, 0, MAXDWORD, MAXDWORD, &whole_file);
}

}  // namespace

std::expected<FileLock, SysError> FileLock::open_file(const std::filesystem::path& path) {
  // FILE_FLAG_OPEN_REPARSE_POINT opens a link planted at the lock's name itself, never its
  // target; such a link is then refused, as O_NOFOLLOW refuses it on Linux.
  const HANDLE h =
      CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::unexpected(SysError::last());
  FileLock lock(reinterpret_cast<std::intptr_t>(h));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(h, &info)) return std::unexpected(SysError::last());
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
    return std::unexpected(SysError::from_code(kStoppedOnLink));
  return lock;
}

std::expected<std::optional<FileLock>, SysError> FileLock::try_acquire(
    const std::filesystem::path& path, LockMode mode) {
  auto lock = open_file(path);
  if (!lock) return std::unexpected(lock.error());
  if (lock_whole_file(lock->handle_, mode, Wait::no))
    return std::optional<FileLock>(std::move(*lock));
  if (GetLastError() == ERROR_LOCK_VIOLATION) return std::optional<FileLock>();
  return std::unexpected(SysError::last());
}

std::expected<FileLock, SysError> FileLock::acquire(const std::filesystem::path& path,
                                                    LockMode mode) {
  auto lock = open_file(path);
  if (!lock) return std::unexpected(lock.error());
  if (!lock_whole_file(lock->handle_, mode, Wait::yes)) return std::unexpected(SysError::last());
  return lock;
}

std::expected<void, SysError> FileLock::downgrade() {
  // A shared lock may overlap an exclusive one taken on the same handle; the first unlock of
  // the range then removes the exclusive one, so the file is never unlocked in between.
  if (lock_whole_file(handle_, LockMode::shared, Wait::no)) {
    OVERLAPPED whole_file{};
    if (UnlockFileEx(reinterpret_cast<HANDLE>(handle_), 0, MAXDWORD, MAXDWORD, &whole_file))
      return {};
  }
  const SysError error = SysError::last();
  release();
  return std::unexpected(error);
}

FileLock::FileLock(FileLock&& other) noexcept : handle_(std::exchange(other.handle_, 0)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    release();
    handle_ = std::exchange(other.handle_, 0);
  }
  return *this;
}

FileLock::~FileLock() { release(); }

void FileLock::release() {
  if (handle_ != 0) CloseHandle(reinterpret_cast<HANDLE>(std::exchange(handle_, 0)));
}

}  // namespace platform
