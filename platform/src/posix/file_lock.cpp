// The file lock as flock(2): it belongs to the open file, which programs started later do not
// inherit (close-on-exec), and goes when the file is closed or the process ends.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/file_lock.hpp"

namespace platform {

namespace {

int flock_operation(LockMode mode) { return mode == LockMode::shared ? LOCK_SH : LOCK_EX; }

// flock, taken up again when a signal handler interrupts the wait; false with errno set.
bool lock_fd(std::intptr_t fd, int operation) {
  int rc;
  do {
    rc = ::flock(static_cast<int>(fd), operation);
  } while (rc != 0 && errno == EINTR);
  return rc == 0;
}

}  // namespace

std::expected<FileLock, SysError> FileLock::open_file(const std::filesystem::path& path) {
  // O_NOFOLLOW: a link planted at the lock's name neither creates nor locks a file elsewhere.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(SysError::last());
  return FileLock(fd);
}

std::expected<std::optional<FileLock>, SysError> FileLock::try_acquire(
    const std::filesystem::path& path, LockMode mode) {
  auto lock = open_file(path);
  if (!lock) return std::unexpected(lock.error());
  if (lock_fd(lock->handle_, flock_operation(mode) | LOCK_NB))
    return std::optional<FileLock>(std::move(*lock));
  if (errno == EWOULDBLOCK) return std::optional<FileLock>();
  return std::unexpected(SysError::last());
}

std::expected<FileLock, SysError> FileLock::acquire(const std::filesystem::path& path,
                                                    LockMode mode) {
  auto lock = open_file(path);
  if (!lock) return std::unexpected(lock.error());
  if (!lock_fd(lock->handle_, flock_operation(mode))) return std::unexpected(SysError::last());
  return lock;
}

std::expected<void, SysError> FileLock::downgrade() {
  // flock converts by letting the exclusive lock go and then waiting for the shared one.
  if (lock_fd(handle_, LOCK_SH)) return {};
  const SysError error = SysError::last();
  release();
  return std::unexpected(error);
}

FileLock::FileLock(FileLock&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    release();
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

FileLock::~FileLock() { release(); }

void FileLock::release() {
  if (handle_ >= 0) ::close(static_cast<int>(std::exchange(handle_, -1)));
}

}  // namespace platform
