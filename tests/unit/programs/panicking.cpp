// A program that dies through the panic hook, for the panic-log tests.
//   panicking panic <message>   panics on the main thread
//   panicking throw <message>   throws an exception that nobody catches, on another thread
// Before dying it prints the panic's location on standard output, and it arranges for exit
// handlers and destructors to announce themselves on standard error, which they must not do.
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

#include "app/panic_log.hpp"

namespace {

void say(int fd, std::string_view text) { (void)!::write(fd, text.data(), text.size()); }

struct Noisy {
  ~Noisy() { say(2, "destructor ran\n"); }
};
Noisy global_noisy;

}  // namespace

int main(int argc, char** argv) {
  zevo::install_panic_hook();
  std::atexit([] { say(2, "exit handler ran\n"); });
  Noisy local_noisy;
  if (argc != 3) return 2;
  const std::string mode = argv[1], message = argv[2];
  if (mode == "panic") {
    const auto here = std::source_location::current();
    say(1, std::string(here.file_name()) + ":" + std::to_string(here.line()) + ":" +
               std::to_string(here.column()));
    zevo::panic(message, here);
  }
  if (mode == "throw") {
    std::thread([&] { throw std::runtime_error(message); }).join();
  }
  return 2;
}
