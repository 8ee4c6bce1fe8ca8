#pragma once
// Reading what a child process wrote, and waiting for it to write it.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/process.hpp"

namespace test_support {

// Everything a pipe gives until its end (or a read error).
inline std::string read_all(platform::PipeReader& pipe) {
  std::string out;
  char buf[4096];
  for (;;) {
    const auto n = pipe.read(buf);
    if (!n || *n == 0) return out;
    out.append(buf, *n);
  }
}

// The whole file, or "" when it cannot be read.
inline std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Polls `pred` until it holds (true) or `timeout` has passed (false).
template <class Pred>
bool eventually(Pred pred, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace test_support
