// Peak memory of the sign-in exchange on large success answers: a local server streams a body of
// the given size (default 50 MB) and this prints how far the process's peak resident memory rose
// while the exchange read and checked it. Prints figures; never fails on them.
//   zevo_bench_signin_memory [megabytes]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "raw_port.hpp"
#include "signin/session_exchange.hpp"

namespace {

// The process's peak resident memory so far, in KiB.
long peak_kib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
  return -1;
}

// Starts the peak afresh from the present resident memory (Linux 4.0 and later).
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Serves one answer: `head` + `fill` repeated up to `size` bytes in all + `tail`, made as it is
// sent so that the server holds no copy of it.
void serve(test_support::RawPort& port, const std::string& head, const std::string& fill,
           const std::string& tail, std::size_t size) {
  port.serve_once([&](const test_support::RawPort::Send& send) {
    const std::size_t repeats = (size - head.size() - tail.size()) / fill.size();
    const std::size_t body = head.size() + repeats * fill.size() + tail.size();
    send("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
         std::to_string(body) + "\r\n\r\n" + head);
    constexpr std::size_t kPerChunk = 16384;
    std::string chunk;
    for (std::size_t i = 0; i < kPerChunk; ++i) chunk += fill;
    for (std::size_t left = repeats; left > 0;) {
      const std::size_t n = std::min(left, kPerChunk);
      send(std::string_view(chunk).substr(0, n * fill.size()));
      left -= n;
    }
    send(tail);
  });
}

void measure(const char* what, std::size_t size, const std::string& head, const std::string& fill,
             const std::string& tail) {
  test_support::RawPort port(test_support::RawPort::Mode::listening);
  std::thread serving([&] { serve(port, head, fill, tail, size); });
  reset_peak();
  const long before = peak_kib();
  const auto result = zevo::request_token_at(port.url(), "bench@zevo.local", "pw");
  const long after = peak_kib();
  serving.join();
  std::printf("%-44s peak growth %7.1f MB  (%s)\n", what, (after - before) / 1024.0,
              result ? "token" : result.error().c_str());
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t mb = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 50;
  const std::size_t size = mb * 1000 * 1000;
  for (const char* name : {"HTTP_PROXY", "http_proxy", "ALL_PROXY", "all_proxy"}) ::unsetenv(name);
  std::printf("Sign-in exchange, %zu MB success answers read from 127.0.0.1:\n", mb);
  measure("[{},{},…]", size, "[", "{},", "{}]");
  measure("{\"pad\":[{},{},…],\"token\":\"t\"}", size, "{\"pad\":[", "{},", "{}],\"token\":\"t\"}");
  return 0;
}
