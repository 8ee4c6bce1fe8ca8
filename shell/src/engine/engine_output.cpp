#include "engine/engine_output.hpp"

#include <algorithm>
#include <span>
#include <string_view>
#include <utility>

#include "platform/stderr_line.hpp"
#include "platform/text.hpp"
#include "platform/url.hpp"

namespace zevo {

namespace {

constexpr std::string_view kReadyPrefix = "ZEVO_READY ";  // 11 bytes, one blank
constexpr std::string_view kExitPrefix = "ZEVO_EXIT";     // 9 bytes
constexpr std::string_view kErrorPrefix = "ZEVO_ERROR";   // 10 bytes

// Navigates the main window to the address of a ready line; logs what went wrong.
void show_engine_page(const webshell::AppHandle& app, std::string_view rest) {
  auto url = platform::url_parse(platform::text_trim(rest));
  if (!url) {
    platform::stderr_print("[zevo] URL del motor inválida: " +
                           platform::url_error_display(url.error()));
    return;
  }
  auto window = app.get_window("main");
  if (!window) return;  // the window is gone: nothing to show the page in
  if (auto done = window->navigate(url->href()); !done) {
    platform::stderr_print("[zevo] no se pudo abrir el motor: " + done.error().message);
  }
}

}  // namespace

std::optional<std::string> LineReader::next() {
  std::string line;
  for (;;) {
    if (pos_ == len_) {
      if (done_) break;
      auto got = pipe_.read(std::span<char>(buf_));
      if (!got) {
        // A failed read ends the reader; a partial line is not a line.
        done_ = true;
        return std::nullopt;
      }
      if (*got == 0) {
        done_ = true;
        break;
      }
      pos_ = 0;
      len_ = *got;
    }
    const char* begin = buf_.data() + pos_;
    const char* end = buf_.data() + len_;
    const char* lf = std::find(begin, end, '\n');
    line.append(begin, lf);
    if (lf != end) {
      pos_ = static_cast<std::size_t>(lf - buf_.data()) + 1;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
    pos_ = len_;
  }
  // End of stream: bytes after the last line feed form a last line, kept as they are.
  if (line.empty()) return std::nullopt;
  return line;
}

void read_engine_stdout(webshell::AppHandle app, platform::PipeReader pipe) {
  LineReader lines(pipe);
  while (auto line = lines.next()) {
    if (!platform::utf8_valid(*line)) return;
    std::string_view text = *line;
    if (text.starts_with(kReadyPrefix)) {
      show_engine_page(app, text.substr(kReadyPrefix.size()));
      return;
    }
    if (text.starts_with(kExitPrefix) || text.starts_with(kErrorPrefix)) {
      platform::stderr_print("[zevo] el motor terminó antes de tiempo: " + *line);
      return;
    }
  }
}

void read_engine_stderr(platform::PipeReader pipe) {
  LineReader lines(pipe);
  while (auto line = lines.next()) {
    if (!platform::utf8_valid(*line)) return;
    platform::stderr_print("[motor] " + *line);
  }
}

}  // namespace zevo
