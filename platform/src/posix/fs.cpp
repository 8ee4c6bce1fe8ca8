// Whole-file reads and writes, and atomic replacement, on POSIX descriptors.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <random>
#include <string>
#include <system_error>
#include <utility>

#include "fd.hpp"
#include "platform/fs.hpp"

namespace fs = std::filesystem;

namespace platform {

using posix::Fd;

namespace {

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) {
      errno = EIO;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// The attributes of the open file `fd`.
std::expected<struct stat, SysError> status_of(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::unexpected(SysError::last());
  return st;
}

// Whether the file is a regular one: a FIFO, device or folder is an error.
std::expected<void, SysError> regular_file(const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return std::unexpected(SysError::from_code(EISDIR));
  if (!S_ISREG(st.st_mode)) return std::unexpected(SysError::from_code(EINVAL));
  return {};
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether `fd` is still the file named `path`.
bool still_named(int fd, const fs::path& path) {
  const auto open_file = status_of(fd);
  struct stat named {};
  return open_file && ::lstat(path.c_str(), &named) == 0 && same_file(*open_file, named);
}

// Removes the temporary files of `path` (".<name>.tmp-…" beside it) that a writer killed part of
// the way left behind. A writer holds a lock on its temporary file until it has renamed it, so a
// file whose lock can be taken has nobody writing it.
void remove_stale_temporaries(const fs::path& path) {
  const std::string prefix = "." + path.filename().native() + ".tmp-";
  fs::path dir = path.parent_path();
  if (dir.empty()) dir = ".";
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path candidate = it->path();
    if (!candidate.filename().native().starts_with(prefix)) continue;
    Fd fd(::open(candidate.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) continue;
    if (auto st = status_of(fd.get()); !st || !S_ISREG(st->st_mode)) continue;
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;
    if (still_named(fd.get(), candidate)) ::unlink(candidate.c_str());
  }
}

}  // namespace

std::expected<void, SysError> write_file(const fs::path& path, std::string_view bytes) {
  // Not truncated at the open: what stands at the name is looked at first.
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
  if (fd.get() < 0) return std::unexpected(SysError::last());
  const auto st = status_of(fd.get());
  if (!st) return std::unexpected(st.error());
  if (auto regular = regular_file(*st); !regular) return regular;
  if (st->st_uid != ::geteuid()) return std::unexpected(SysError::from_code(EPERM));
  if (::ftruncate(fd.get(), 0) != 0) return std::unexpected(SysError::last());
  if (!write_all(fd.get(), bytes)) return std::unexpected(SysError::last());
  if (!fd.close()) return std::unexpected(SysError::last());
  return {};
}

std::expected<void, SysError> replace_file_atomically(const fs::path& path, std::string_view bytes,
                                                      FileAccess access) {
  const bool owner_only = access == FileAccess::owner_only;
  remove_stale_temporaries(path);

  // The temporary name is fresh for every attempt: one left behind by a crashed run (whose
  // process id may come back) must not stop this write.
  static std::atomic<unsigned> counter{0};
  static thread_local std::mt19937 random_bits{std::random_device{}()};
  fs::path tmp;
  int raw = -1;
  for (int attempt = 0; attempt < 16 && raw < 0; ++attempt) {
    tmp = path;
    tmp.replace_filename("." + path.filename().native() + ".tmp-" + std::to_string(::getpid()) +
                         "-" + std::to_string(counter++) + "-" + std::to_string(random_bits()));
    raw = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, owner_only ? 0600 : 0666);
    if (raw < 0 && errno != EEXIST) break;
    // Locked from here to the rename, so that no other writer takes it for a stale file. If
    // one took it in between (it is removing it, or has), this name is given up.
    if (raw >= 0 && ((::flock(raw, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) ||
                     !still_named(raw, tmp))) {
      ::close(raw);
      raw = -1;
    }
  }
  if (raw < 0) return std::unexpected(SysError::last());
  Fd fd(raw);
  // A second descriptor keeps the lock while the first is closed and its result checked.
  Fd lock(::dup(raw));

  auto fail = [&](SysError e) -> std::expected<void, SysError> {
    ::unlink(tmp.c_str());
    return std::unexpected(std::move(e));
  };
  if (lock.get() < 0) return fail(SysError::last());
  if (owner_only && ::fchmod(fd.get(), 0600) != 0) return fail(SysError::last());
  if (!write_all(fd.get(), bytes)) return fail(SysError::last());
  if (::fsync(fd.get()) != 0) return fail(SysError::last());
  if (!fd.close()) return fail(SysError::last());
  if (::rename(tmp.c_str(), path.c_str()) != 0) return fail(SysError::last());

  // Make the rename itself durable; a folder that cannot be synced does not undo the write.
  fs::path dir = path.parent_path();
  Fd dfd(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dfd.get() >= 0) ::fsync(dfd.get());
  return {};
}

std::expected<std::string, SysError> read_file(const fs::path& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(SysError::last());
  const auto st = status_of(fd.get());
  if (!st) return std::unexpected(st.error());
  if (auto regular = regular_file(*st); !regular) return std::unexpected(regular.error());
  std::string out;
  char buf[16384];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(SysError::last());
    if (n == 0) return out;
    out.append(buf, static_cast<std::size_t>(n));
  }
}

}  // namespace platform
