#pragma once
// Test helpers for code that talks HTTP: a real server on 127.0.0.1 (cpp-httplib) that records
// what it received, and an environment without proxy variables.
#include <httplib.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "scoped_env.hpp"
#include "test_certificate.hpp"

namespace test_support {

struct Seen {
  std::string method, target, body, authorization, content_type, accept;
};

// Every request, whatever its method or path, goes to one handler. Plain HTTP, or HTTPS with
// `certificate`.
class StubServer {
 public:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

  explicit StubServer(Handler handler, const TestCertificate* certificate = nullptr)
      : handler_(std::move(handler)) {
    if (certificate) {
      server_ = std::make_unique<httplib::SSLServer>(certificate->cert().c_str(),
                                                     certificate->key().c_str());
      scheme_ = "https";
    } else {
      server_ = std::make_unique<httplib::Server>();
    }
    auto record = [this](const httplib::Request& req, httplib::Response& res) {
      {
        std::lock_guard lock(mu_);
        seen_.push_back({req.method, req.target, req.body, req.get_header_value("Authorization"),
                         req.get_header_value("Content-Type"), req.get_header_value("Accept")});
      }
      handler_(req, res);
    };
    server_->Get(".*", record);
    server_->Post(".*", record);
    port_ = server_->bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~StubServer() {
    server_->stop();
    thread_.join();
  }
  StubServer(const StubServer&) = delete;
  StubServer& operator=(const StubServer&) = delete;

  int port() const { return port_; }
  std::string url(const std::string& path = "") const {
    return scheme_ + "://127.0.0.1:" + std::to_string(port_) + path;
  }
  std::vector<Seen> seen() const {
    std::lock_guard lock(mu_);
    return seen_;
  }

 private:
  Handler handler_;
  std::unique_ptr<httplib::Server> server_;
  std::string scheme_ = "http";
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mu_;
  std::vector<Seen> seen_;
};

// No proxy variable of the developer's or the CI's may steer requests meant for 127.0.0.1.
struct NoProxyEnv {
  ScopedEnv vars[9] = {{"HTTP_PROXY", std::nullopt},    {"http_proxy", std::nullopt},
                       {"HTTPS_PROXY", std::nullopt},   {"https_proxy", std::nullopt},
                       {"ALL_PROXY", std::nullopt},     {"all_proxy", std::nullopt},
                       {"NO_PROXY", std::nullopt},      {"no_proxy", std::nullopt},
                       {"REQUEST_METHOD", std::nullopt}};
};

}  // namespace test_support
