// Standard error and the standard streams on Linux.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "../stderr_write.hpp"
#include "platform/stderr_line.hpp"

namespace platform {

void detail::stderr_write_all(std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // failures are ignored
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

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
