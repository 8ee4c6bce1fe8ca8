// Peak memory of the sign-in exchange on large success answers: a local server streams each answer
// and this prints how far the process's peak resident memory rose while the exchange read and
// checked it, beside the size of the answer's body on the wire. Prints figures; never fails on
// them.
//   zevo_bench_signin_memory [megabytes, default 50] [blank megabytes, default 1000]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "compressor.hpp"
#include "raw_port.hpp"
#include "signin/session_exchange.hpp"

namespace {

using test_support::Compressor;
using test_support::RawPort;

// The process's peak resident memory so far, in KiB.
long peak_kib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
  return -1;
}

// Starts the peak afresh from the present resident memory (Linux 4.0 and later).
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// A body made as it is sent, so that the server holds no copy of it: `head`, then `fill`
// repeated up to `size` bytes in all, then `tail`.
struct Body {
  std::string head, fill, tail;
  std::size_t size;

  // Hands the body to `out` in pieces of about 48 KiB.
  void stream(const std::function<void(std::string_view)>& out) const {
    const std::size_t repeats = (size - head.size() - tail.size()) / fill.size();
    const std::size_t per_piece = std::max<std::size_t>(1, 49152 / fill.size());
    std::string piece;
    for (std::size_t i = 0; i < per_piece; ++i) piece += fill;
    out(head);
    for (std::size_t left = repeats; left > 0;) {
      const std::size_t n = std::min(left, per_piece);
      out(std::string_view(piece).substr(0, n * fill.size()));
      left -= n;
    }
    out(tail);
  }
  std::size_t length() const {
    return head.size() + (size - head.size() - tail.size()) / fill.size() * fill.size() +
           tail.size();
  }
};

// How the body travels.
enum class Wire {
  plain,          // as it is, with its Content-Length
  gzip_transfer,  // Transfer-Encoding: gzip, chunked
  gzip_content,   // Content-Encoding: gzip, with its chunked length
};

// Serves one success answer carrying `body` as `wire` says. The size of the body on the wire
// (chunk framing aside), whether or not the client read all of it.
std::size_t serve(RawPort& port, const Body& body, Wire wire) {
  std::size_t sent = 0;
  port.serve_once([&](const RawPort::Send& send) {
    if (wire == Wire::plain) {
      send("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
           std::to_string(body.length()) + "\r\n\r\n");
      body.stream([&](std::string_view piece) {
        send(piece);
        sent += piece.size();
      });
      return;
    }
    send(std::string("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n") +
         (wire == Wire::gzip_transfer
              ? "Transfer-Encoding: gzip, chunked\r\n"
              : "Content-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n") +
         "\r\n");
    const auto chunk = [&](const std::string& bytes) {
      if (bytes.empty()) return;
      char size[20];
      std::snprintf(size, sizeof size, "%zx\r\n", bytes.size());
      send(size + bytes + "\r\n");
      sent += bytes.size();
    };
    Compressor gzip(Compressor::Format::gzip);
    body.stream([&](std::string_view piece) { chunk(gzip.feed(piece)); });
    chunk(gzip.finish());
    send("0\r\n\r\n");
  });
  return sent;
}

void measure(const char* what, const Body& body, Wire wire = Wire::plain) {
  RawPort port(RawPort::Mode::listening);
  std::size_t sent = 0;
  std::thread serving([&] { sent = serve(port, body, wire); });
  reset_peak();
  const long before = peak_kib();
  const auto result = zevo::request_token_at(port.url(), "bench@zevo.local", "pw");
  const long after = peak_kib();
  serving.join();
  std::printf("%-36s body %7.1f MB on the wire  peak growth %7.1f MB  (%s)\n", what, sent / 1e6,
              (after - before) / 1024.0, result ? "token" : result.error().c_str());
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t mb = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 50;
  const std::size_t blank_mb = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 1000;
  const std::size_t size = mb * 1000 * 1000, blanks = blank_mb * 1000 * 1000;
  for (const char* name : {"HTTP_PROXY", "http_proxy", "ALL_PROXY", "all_proxy"}) ::unsetenv(name);
  std::printf("Sign-in exchange, success answers read from 127.0.0.1 (1 MB = 10^6 bytes):\n");
  measure("[{},{},…]", {"[", "{},", "{}]", size});
  measure("{\"pad\":[{},{},…],\"token\":\"t\"}",
          {"{\"pad\":[", "{},", "{}],\"token\":\"t\"}", size});
  const Body blank_tail{"{\"token\":\"t\"}", " ", "", blanks};
  measure("{\"token\":\"t\"} and blanks", blank_tail);
  measure("the same, Transfer-Encoding: gzip", blank_tail, Wire::gzip_transfer);
  measure("the same, Content-Encoding: gzip", blank_tail, Wire::gzip_content);
  return 0;
}
