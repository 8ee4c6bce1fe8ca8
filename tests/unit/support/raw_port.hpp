#pragma once
// A bare TCP port on 127.0.0.1 for tests and figures that need an HTTP peer below what a server
// library allows: one that refuses, never answers, answers slowly, or records a request's bytes.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace test_support {

// Bound to a free port but not listening: connecting to it is refused, and no other test can
// take the port while it is held. `Mode::listening` makes it accept connections into its backlog
// instead, without ever answering unless served.
class RawPort {
 public:
  enum class Mode { refusing, listening };
  // Writes bytes to the accepted connection.
  using Send = std::function<void(std::string_view)>;
  // Bytes to write, each after its pause.
  struct Piece {
    std::chrono::milliseconds pause;
    std::string bytes;
  };

  explicit RawPort(Mode mode) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    if (mode == Mode::listening) ::listen(fd_, 16);
  }
  ~RawPort() { ::close(fd_); }
  RawPort(const RawPort&) = delete;
  RawPort& operator=(const RawPort&) = delete;

  // Accepts one connection, reads one request (head and body, by its Content-Length), lets
  // `answer` write to it and closes it. The request as received.
  std::string serve_once(const std::function<void(const Send&)>& answer) {
    const int conn = ::accept(fd_, nullptr, nullptr);
    if (conn < 0) return {};
    const std::string request = read_request(conn);
    answer([conn](std::string_view bytes) {
      while (!bytes.empty()) {
        const ssize_t n = ::send(conn, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(n));
      }
    });
    ::close(conn);
    return request;
  }
  std::string serve_once(const std::vector<Piece>& pieces) {
    return serve_once([&](const Send& send) {
      for (const auto& piece : pieces) {
        std::this_thread::sleep_for(piece.pause);
        send(piece.bytes);
      }
    });
  }
  std::string reply_once(const std::string& reply) {
    return serve_once([&](const Send& send) { send(reply); });
  }

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  static std::string read_request(int conn) {
    std::string request;
    char buf[4096];
    std::size_t head_end = std::string::npos, length = 0;
    for (;;) {
      if (head_end == std::string::npos && (head_end = request.find("\r\n\r\n")) != request.npos) {
        head_end += 4;
        for (std::size_t line = request.find("\r\n") + 2; line < head_end;
             line = request.find("\r\n", line) + 2)
          if (::strncasecmp(request.c_str() + line, "content-length:", 15) == 0)
            length = std::stoul(request.substr(line + 15));
      }
      if (head_end != std::string::npos && request.size() >= head_end + length) return request;
      const ssize_t n = ::read(conn, buf, sizeof buf);
      if (n <= 0) return request;
      request.append(buf, static_cast<std::size_t>(n));
    }
  }

  int fd_ = -1;
  int port_ = 0;
};

}  // namespace test_support
