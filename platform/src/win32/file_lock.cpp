// The file lock as LockFileEx on a handle of its own: the handle is not inheritable, so programs
// started later do not hold it, and the lock goes when the handle is closed or the process ends.
#include <windows.h>

#include <utility>

#include "platform/file_lock.hpp"

namespace platform {

std::expected<std::optional<FileLock>, SysError> FileLock::try_acquire(
    const std::filesystem::path& path) {
  const HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::unexpected(SysError::last());
  FileLock lock(reinterpret_cast<std::intptr_t>(h));
  OVERLAPPED whole_file{};
  if (LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD,
                 &whole_file))
    return std::optional<FileLock>(std::move(lock));
  if (GetLastError() == ERROR_LOCK_VIOLATION) return std::optional<FileLock>();
  return std::unexpected(SysError::last());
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
