#pragma once
// The engine's output protocol: the standard output reader that waits for the ready line and
// the standard error relay. Both run on their own detached threads.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/process.hpp"
#include "webshell/app.hpp"

namespace zevo {

// Cuts a pipe's bytes into lines: at each line feed, which is removed together with one
// carriage return directly before it. A last line that ends the stream without a line feed is
// kept exactly as it is. Lines have no length limit.
class LineReader {
 public:
  static constexpr std::size_t kBufferSize = 8192;

  explicit LineReader(platform::PipeReader& pipe) : pipe_(pipe), buf_(kBufferSize) {}
  // The next line, or nullopt at the end of the stream or on a read error.
  std::optional<std::string> next();

 private:
  platform::PipeReader& pipe_;
  std::vector<char> buf_;
  std::size_t pos_ = 0, len_ = 0;
  bool done_ = false;
};

// Reads the engine's standard output until the first protocol line: "ZEVO_READY <url>"
// navigates the main window to the engine's page; "ZEVO_EXIT…" / "ZEVO_ERROR…" are logged.
// Stops (closing its end of the pipe) after that line, at the end of the stream, on a read
// error or on a line that is not valid UTF-8.
void read_engine_stdout(webshell::AppHandle app, platform::PipeReader pipe);

// Relays every line of the engine's standard error as "[motor] <line>" until the stream ends
// or a line is not valid UTF-8.
void read_engine_stderr(platform::PipeReader pipe);

}  // namespace zevo
