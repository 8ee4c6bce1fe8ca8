#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string>

#include "platform/stderr_line.hpp"

namespace platform {

namespace {

std::mutex& stderr_mutex() {
  static std::mutex* mu = new std::mutex;  // never destroyed: usable from exit paths too
  return *mu;
}

void write_all(std::string_view text) {
  std::lock_guard lock(stderr_mutex());
  while (!text.empty()) {
    const ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // failures are ignored
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

void stderr_print(std::string_view line) {
  std::string buf;
  buf.reserve(line.size() + 1);
  buf.append(line);
  buf += '\n';
  write_all(buf);
}

void stderr_write(std::string_view text) { write_all(text); }

void open_closed_std_streams() {
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number is taken, which is `fd` itself: the ones below are open by now.
    const int null = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (null >= 0 && null != fd) {
      ::dup2(null, fd);
      ::close(null);
    }
  }
}

}  // namespace platform
