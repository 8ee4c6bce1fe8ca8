#pragma once
// An exclusive lock on a file, held while its owner lives (or until the process ends), so that
// processes sharing a folder can tell whether another one is using it. Programs the holder
// starts do not inherit it.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>

#include "platform/error.hpp"

namespace platform {

class FileLock {
 public:
  // Takes the lock on `path`, creating the file when it is missing, without waiting: nullopt
  // when another holder has it, an error when the file cannot be opened or locked at all.
  static std::expected<std::optional<FileLock>, SysError> try_acquire(
      const std::filesystem::path& path);

  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();  // releases the lock; the file stays

 private:
  explicit FileLock(std::intptr_t handle) : handle_(handle) {}
  void release();

  std::intptr_t handle_;
};

}  // namespace platform
