// Diagnostic lines on standard error: one write per call under one lock, so threads never
// interleave. The write itself is the system's (posix/ or win32/stderr_line.cpp).
#include "platform/stderr_line.hpp"

#include <mutex>
#include <string>

#include "stderr_write.hpp"

namespace platform {

namespace {

std::mutex& stderr_mutex() {
  static std::mutex* mu = new std::mutex;  // never destroyed: usable from exit paths too
  return *mu;
}

}  // namespace

void stderr_print(std::string_view line) {
  std::string buf;
  buf.reserve(line.size() + 1);
  buf.append(line);
  buf += '\n';
  stderr_write(buf);
}

void stderr_write(std::string_view text) {
  std::lock_guard lock(stderr_mutex());
  detail::stderr_write_all(text);
}

}  // namespace platform
