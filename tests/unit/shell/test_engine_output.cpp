// The engine's output protocol, read from a real pipe fed by a real child process.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/engine_output.hpp"
#include "platform/process.hpp"
#include "temp_dir.hpp"
#include "webshell/testing.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// A last ready line that a reader still reading would act on.
constexpr const char* kTail = "ZEVO_READY http://127.0.0.1:9/tail\n";
// The address inside kTail; a case that expects it shows the reader passed over everything before
// the tail, and a case that expects no navigation shows the reader stopped before reaching it.
constexpr const char* kTailUrl = "http://127.0.0.1:9/tail";

// Each test gets its own temporary directory, a fresh FakeApp with a "main" window, and the child
// spawned by its latest feed call, which is kept so TearDown can kill it.
class EngineOutput : public ::testing::Test {
 protected:
  void SetUp() override { reset_app(); }
  void TearDown() override {
    // The kill result is discarded because the child has usually exited already; the one that
    // execs sleep 30 has not.
    if (child_) (void)child_->kill();
  }

  enum class Stream { out, err };

  // Starts `sh -c <script>` with "$1" naming a file that holds `bytes`; its standard output
  // (or error, as `stream` says) is the pipe handed back.
  platform::PipeReader feed(const std::string& bytes, const std::string& script, Stream stream) {
    const bool err = stream == Stream::err;
    auto file = dir_ / "bytes";
    // The temporary stream is flushed and closed at the end of this statement, before the spawn,
    // so cat reads every byte, including CR, NUL-free binary and \xff, without any shell quoting.
    std::ofstream(file, std::ios::binary) << bytes;
    platform::SpawnOptions opts;
    opts.program = "/bin/sh";
    // "sh" fills $0, so the file's path arrives as $1 in the script.
    opts.args = {"-c", script, "sh", file.string()};
    (err ? opts.pipe_stderr : opts.pipe_stdout) = true;
    opts.stdin_null = true;
    auto child = platform::process_spawn(opts);
    EXPECT_TRUE(child.has_value());
    auto pipe = err ? child->take_stderr() : child->take_stdout();
    // The child outlives this call in the fixture after its pipe has been taken from it.
    child_.emplace(std::move(*child));
    return std::move(*pipe);
  }

  // Runs the standard output reader over `bytes`; returns what it wrote on standard error.
  std::string run_stdout(const std::string& bytes, const std::string& script = "cat \"$1\"") {
    auto pipe = feed(bytes, script, Stream::out);
    ::testing::internal::CaptureStderr();
    // The reader runs on this thread and returns only when it stops reading, so the captured text
    // holds everything it logged.
    zevo::read_engine_stdout(app_->handle(), std::move(pipe));
    return ::testing::internal::GetCapturedStderr();
  }

  std::string run_stderr(const std::string& bytes) {
    // The redirect sends cat's output to standard error, which is the stream feed piped.
    auto pipe = feed(bytes, "cat \"$1\" >&2", Stream::err);
    ::testing::internal::CaptureStderr();
    zevo::read_engine_stderr(std::move(pipe));
    return ::testing::internal::GetCapturedStderr();
  }

  // A fresh application with its main window.
  void reset_app() {
    // Replacing the app drops the navigations recorded by earlier cases, which is why every case
    // loop calls this first.
    app_ = std::make_unique<webshell::testing::FakeApp>();
    app_->add_window("main");
  }
  std::vector<std::string> navigations() const { return app_->navigations("main"); }

  test_support::TempDir tmp_{"zevo-engine-output"};
  // Members initialize in declaration order, so tmp_ exists before its path is read here.
  const fs::path dir_ = tmp_.path();
  std::unique_ptr<webshell::testing::FakeApp> app_;
  // Stays empty in tests that never call feed, and TearDown then skips the kill.
  std::optional<platform::Child> child_;
};

TEST_F(EngineOutput, StdoutLineProtocol) {
  struct Case {
    const char* name;
    std::string bytes;
    std::optional<std::string> navigated;  // the one navigation expected, if any
    std::string stderr_text;
  };
  // The prefix the reader puts before a whole ZEVO_EXIT or ZEVO_ERROR line when it stops.
  const std::string early = "[zevo] el motor terminó antes de tiempo: ";
  // Prefixes are matched case-sensitively and by leading bytes: "ZEVO_EXITED …" counts as
  // ZEVO_EXIT, but "ZEVO_ERRO" is shorter than ZEVO_ERROR, so it is skipped and kTail is navigated
  // to. Only a CR directly before LF is dropped, so a final "…\r" without LF is logged with its
  // CR.
  const Case cases[] = {
      {"CRLF ready line", "ZEVO_READY http://127.0.0.1:4567/app\r\n" + std::string(kTail),
       "http://127.0.0.1:4567/app", ""},
      {"blanks around the address", "ZEVO_READY \t http://127.0.0.1:4567/ \u00a0\n",
       "http://127.0.0.1:4567/", ""},
      {"other lines first, a second ready line never read",
       "iniciando\n\nZEVO_READY\nZEVO_READYhttp://x/\nZEVO_READY http://127.0.0.1:1/a\n" +
           std::string(kTail),
       "http://127.0.0.1:1/a", ""},
      {"lower-case prefix ignored", "zevo_ready http://127.0.0.1:1/x\n" + std::string(kTail),
       kTailUrl, ""},
      {"early exit logged whole and stops", "ZEVO_EXITED con código 3\r\n" + std::string(kTail),
       std::nullopt, early + "ZEVO_EXITED con código 3\n"},
      {"the nine bytes ZEVO_EXIT", "ZEVO_EXIT\n" + std::string(kTail), std::nullopt,
       early + "ZEVO_EXIT\n"},
      {"ZEVO_ERROR untrimmed", "ZEVO_ERROR: sin red  \n" + std::string(kTail), std::nullopt,
       early + "ZEVO_ERROR: sin red  \n"},
      {"ZEVO_ERRO ignored", "ZEVO_ERRO\n" + std::string(kTail), kTailUrl, ""},
      {"last line without LF keeps its CR", "ZEVO_EXIT ahora\r", std::nullopt,
       early + "ZEVO_EXIT ahora\r\n"},
      {"last ready line without LF", "ZEVO_READY http://127.0.0.1:2/fin", "http://127.0.0.1:2/fin",
       ""},
      {"invalid UTF-8 stops silently",
       "ok\nZEVO_READY http://127.0.0.1:1/\xff\n" + std::string(kTail), std::nullopt, ""},
      {"several megabytes in one line",
       std::string(5 * 1024 * 1024 + 17, 'a') + "\n" + std::string(kTail), kTailUrl, ""},
      {"end of stream without a protocol line", "hola\nadiós\n", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset_app();
    std::string err = run_stdout(c.bytes);
    EXPECT_EQ(err, c.stderr_text);
    auto navs = navigations();
    if (c.navigated) {
      EXPECT_EQ(navs, std::vector<std::string>{*c.navigated});
    } else {
      // gtest streams the message only when the check fails, that is when navs is not empty, so
      // front() has an element.
      EXPECT_TRUE(navs.empty()) << navs.front();
    }
  }
}

TEST_F(EngineOutput, AddressIsNavigatedToAsABrowserWritesIt) {
  struct Case {
    const char* address;
    const char* navigated;
  };
  const Case cases[] = {
      {"http://127.0.0.1:4567/mi carpeta/ä?q=a b#f",
       "http://127.0.0.1:4567/mi%20carpeta/%C3%A4?q=a%20b#f"},
      {"http:\\\\127.0.0.1:4567\\y", "http://127.0.0.1:4567/y"},
      {"http:127.0.0.1:4567/y", "http://127.0.0.1:4567/y"},
      {"HTTP://LOCALHOST:80/a\tb/./c/%2e%2E/d", "http://localhost/ab/d"},
      {"http://127.0.0.1:4567/x?%zz&a=%41", "http://127.0.0.1:4567/x?%zz&a=%41"},
      {"http://127.0.0.1:4567/q?", "http://127.0.0.1:4567/q?"},
      {"http://127.1:4567/^", "http://127.0.0.1:4567/%5E"},
      {"about:blank", "about:blank"},
      {"data:text/html,hi", "data:text/html,hi"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    reset_app();
    // kTail follows so that a reader that kept reading would navigate twice and fail the
    // single-element comparison.
    EXPECT_EQ(run_stdout("ZEVO_READY " + std::string(c.address) + "\n" + kTail), "");
    EXPECT_EQ(navigations(), std::vector<std::string>{c.navigated});
  }
}

// The log carries the parser's own reason, and the reader stops there, so even kTail is not
// navigated to.
TEST_F(EngineOutput, AddressThatDoesNotParseIsLoggedAndStops) {
  struct Case {
    const char* line;
    const char* error;
  };
  const Case cases[] = {
      {"ZEVO_READY    \t", "relative URL without a base"},
      {"ZEVO_READY /solo/ruta", "relative URL without a base"},
      {"ZEVO_READY 127.0.0.1:80", "relative URL without a base"},
      {"ZEVO_READY http://127.0.0.1:99999/", "invalid port number"},
      {"ZEVO_READY http://:4567/app", "empty host"},
      {"ZEVO_READY http://127.0.0.256/", "invalid IPv4 address"},
      {"ZEVO_READY http://[::1/", "invalid IPv6 address"},
      {"ZEVO_READY http://exa mple/", "invalid host character"},
      {"ZEVO_READY http://a\xE2\x80\x8D"
       "b/",
       "invalid international domain name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    reset_app();
    EXPECT_EQ(run_stdout(c.line + std::string("\n") + kTail),
              "[zevo] URL del motor inválida: " + std::string(c.error) + "\n");
    EXPECT_TRUE(navigations().empty());
  }
}

TEST_F(EngineOutput, NavigationFailureIsLogged) {
  // The fake's navigation fails with this text, and the reader logs it under its own prefix.
  app_->fail_navigation("main", "la ventana se cerró");
  EXPECT_EQ(run_stdout("ZEVO_READY http://127.0.0.1:5/\n"),
            "[zevo] no se pudo abrir el motor: la ventana se cerró\n");
}

TEST_F(EngineOutput, MissingMainWindowStopsQuietly) {
  // With no main window the reader has nothing to navigate and logs nothing.
  app_->remove_window("main");
  EXPECT_EQ(run_stdout("ZEVO_READY http://127.0.0.1:5/\n"), "");
}

TEST_F(EngineOutput, ReaderStopsAtReadyLineWhileEngineKeepsRunning) {
  // The engine keeps its standard output open; the reader must not wait for the end.
  auto started = std::chrono::steady_clock::now();
  // exec replaces the shell with sleep, which keeps the pipe's write end open for 30 seconds. A
  // reader that waited for end of stream would exceed the 10-second bound below.
  std::string err = run_stdout("ZEVO_READY http://127.0.0.1:7/\n", "cat \"$1\"; exec sleep 30");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  EXPECT_EQ(err, "");
  EXPECT_EQ(navigations(), std::vector<std::string>{"http://127.0.0.1:7/"});
}

// Every line gets "[motor] " and an LF, a lone CR inside a line is kept ("dos\rtres"), and
// ZEVO_READY is relayed without being acted on. Invalid UTF-8 ends the relay without any message.
TEST_F(EngineOutput, StderrIsRelayedLineByLine) {
  struct Case {
    const char* name;
    std::string bytes, relayed;
  };
  const Case cases[] = {
      {"CRLF, empty line, last line without LF", "uno\r\n\ndos\rtres\nZEVO_READY http://x/\nfin",
       "[motor] uno\n[motor] \n[motor] dos\rtres\n[motor] ZEVO_READY http://x/\n[motor] fin\n"},
      {"invalid UTF-8 stops the relay", "antes\nmal \xc3\x28\ndespués\n", "[motor] antes\n"},
      {"nothing at all", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run_stderr(c.bytes), c.relayed);
  }
}

TEST(LineReader, CutsAcrossBufferBoundaries) {
  // A CR at the very end of one 8192-byte read and its LF at the start of the next.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // With 8192 bytes per read, 8191 'x' plus the CR fill the first read exactly.
  std::string bytes(zevo::LineReader::kBufferSize - 1, 'x');
  bytes += "\r\nsegunda\r";
  ASSERT_EQ(write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  // Closing the write end lets the reader see end of stream after "segunda\r" instead of blocking.
  close(fds[1]);
  platform::PipeReader pipe(fds[0]);
  zevo::LineReader lines(pipe);
  // The CR is dropped even though its LF arrives in the next read.
  EXPECT_EQ(lines.next(), std::string(zevo::LineReader::kBufferSize - 1, 'x'));
  EXPECT_EQ(lines.next(), "segunda\r");
  EXPECT_EQ(lines.next(), std::nullopt);
  // Once the stream has ended, further calls keep answering nullopt.
  EXPECT_EQ(lines.next(), std::nullopt);
}

}  // namespace
