#pragma once
// A shared or exclusive lock on a file, held while its owner lives (or until the process ends), so
// that processes sharing a folder can keep out of each other's way. Programs the holder starts
// do not inherit it.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>

#include "platform/error.hpp"

namespace platform {

// Any number of shared holders at a time, or one exclusive holder and no one else.
enum class LockMode { shared, exclusive };

class FileLock {
 public:
  // Takes the lock on `path` in `mode` without waiting: nullopt when another holder's lock is in
  // the way, an error when the file cannot be opened or locked at all. The file is created when
  // it is missing (readable and writable by its owner only); a link at `path` is never followed,
  // so nothing is created or locked where it points: it is an error.
  static std::expected<std::optional<FileLock>, SysError> try_acquire(
      const std::filesystem::path& path, LockMode mode);

  // As try_acquire, but waits for as long as another holder's lock is in the way.
  static std::expected<FileLock, SysError> acquire(const std::filesystem::path& path,
                                                   LockMode mode);

  // Turns this exclusive lock into a shared one. On Windows that is one step, so no exclusive
  // holder can come in between. flock on Linux lets the lock go and takes it again shared: an
  // exclusive holder may come in between, and the call then waits for it to let go. On an error
  // the file is no longer locked at all, so a failed call never leaves others shut out.
  std::expected<void, SysError> downgrade();

  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();  // releases the lock; the file stays

 private:
  explicit FileLock(std::intptr_t handle) : handle_(handle) {}
  // Opens (or creates) the file, not yet locked.
  static std::expected<FileLock, SysError> open_file(const std::filesystem::path& path);
  void release();

  std::intptr_t handle_;
};

}  // namespace platform
