// A program that dies through the panic hook, for the panic-log tests.
//   panicking panic <message>   panics on the main thread
//   panicking throw <message>   throws an exception that nobody catches, on another thread
//   panicking fatal <message>   throws a fatal error that nobody catches, on another thread
//   panicking oom <megabytes>   limits its address space to what it uses now and <megabytes>
//                               more, then allocates small pieces on another thread until none
//                               is left
// Before dying it prints the panic's location on standard output (the throw site for fatal), and
// it arranges for exit handlers and destructors to announce themselves on standard error, which
// they must not do.
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <forward_list>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

#include "app/panic_log.hpp"
#include "webshell/error.hpp"

namespace {

void say(int fd, std::string_view text) { (void)!::write(fd, text.data(), text.size()); }

std::string location(const std::source_location& at) {
  return std::string(at.file_name()) + ":" + std::to_string(at.line()) + ":" +
         std::to_string(at.column());
}

struct Noisy {
  ~Noisy() { say(2, "destructor ran\n"); }
};
Noisy global_noisy;

// The address space the process holds now, in bytes (the first field of /proc/self/statm).
unsigned long long address_space_in_use() {
  unsigned long long pages = 0;
  std::ifstream("/proc/self/statm") >> pages;
  return pages * static_cast<unsigned long long>(::sysconf(_SC_PAGESIZE));
}

}  // namespace

int main(int argc, char** argv) {
  zevo::install_panic_hook();
  std::atexit([] { say(2, "exit handler ran\n"); });
  Noisy local_noisy;
  if (argc != 3) return 2;
  const std::string mode = argv[1], message = argv[2];
  if (mode == "panic") {
    const auto here = std::source_location::current();
    say(1, location(here));
    zevo::panic(message, here);
  }
  if (mode == "throw") {
    std::thread([&] { throw std::runtime_error(message); }).join();
  }
  if (mode == "fatal") {
    std::thread([&] {
      const auto here = std::source_location::current();
      say(1, location(here));
      throw webshell::FatalError(message, here);
    }).join();
  }
  if (mode == "oom") {
    const rlimit limit{address_space_in_use() + std::stoull(message) * 1024 * 1024, RLIM_INFINITY};
    if (::setrlimit(RLIMIT_AS, &limit) != 0) return 3;
    // Small pieces, kept, with no end: when the limit is reached no room is left for anything,
    // the report's own texts included.
    std::thread([] {
      std::forward_list<std::string> pieces;
      for (;;) pieces.emplace_front(4096, 'x');
    }).join();
  }
  return 2;
}
