#pragma once
// Child processes.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/error.hpp"

namespace platform {

// The read end of a pipe. Closing (destruction) is what tells the writer nobody reads any more.
class PipeReader {
 public:
  // A file descriptor, or a HANDLE's value on Windows.
  using native_type = std::intptr_t;
  PipeReader() = default;
  explicit PipeReader(native_type h) : h_(h) {}
  PipeReader(PipeReader&& o) noexcept : h_(std::exchange(o.h_, invalid())) {}
  PipeReader& operator=(PipeReader&& o) noexcept;
  PipeReader(const PipeReader&) = delete;
  PipeReader& operator=(const PipeReader&) = delete;
  ~PipeReader() { close(); }

  // Reads up to buf.size() bytes; 0 means end of stream. Interrupted reads are repeated.
  std::expected<std::size_t, SysError> read(std::span<char> buf);
  void close();
  bool valid() const { return h_ != invalid(); }
  native_type native() const { return h_; }

 private:
  static native_type invalid();
  native_type h_ = invalid();
};

struct SpawnOptions {
  std::filesystem::path program;
  std::vector<std::string> args;  // not including the program itself
  // Variables set (replacing inherited ones of the same name) in the child's environment,
  // which is otherwise the parent's whole environment.
  std::vector<std::pair<std::string, std::string>> env_set;
  bool pipe_stdout = false;
  bool pipe_stderr = false;
  bool stdin_null = false;  // else inherited
  bool no_window = false;   // CREATE_NO_WINDOW on Windows; nothing elsewhere
};

// A child's handle for a kill that must not wait (process_kill_now): a file descriptor, or a
// HANDLE's value on Windows.
using KillHandle = std::intptr_t;
inline constexpr KillHandle kNoKillHandle = -1;

// A started child. Dropping it releases the handles only: it neither kills nor waits.
// The child is reaped in the background when it ends, so no zombie is left, and kill() never
// signals a process id that has since been reused.
class Child {
 public:
  struct State;
  Child(std::shared_ptr<State> state, std::optional<PipeReader> out, std::optional<PipeReader> err);
  Child(Child&&) noexcept;
  Child& operator=(Child&&) noexcept;
  ~Child();

  std::optional<PipeReader> take_stdout() { return std::exchange(out_, std::nullopt); }
  std::optional<PipeReader> take_stderr() { return std::exchange(err_, std::nullopt); }
  // Forced termination (SIGKILL / TerminateProcess with code 1). Not waited for. A child that
  // has already ended counts as terminated.
  std::expected<void, SysError> kill();
  // Whether the process has ended (and been reaped).
  bool exited() const;
  // Blocks until the process has ended and been reaped; its exit code, -1 when a signal ended it.
  int wait();
  std::int64_t pid() const;
  // What process_kill_now() ends this child through: a process descriptor (a Linux pidfd) or the
  // process handle on Windows, kNoKillHandle when the system gives none. It stays open while
  // this Child lives; a kill through it reaches this child or, once the child has ended, nobody:
  // never a process that reused its id.
  KillHandle kill_handle() const;

 private:
  std::shared_ptr<State> state_;
  std::optional<PipeReader> out_, err_;
};

// Starts a child. It inherits its three standard streams and nothing else: no other descriptor
// (Linux) or handle (Windows) of this process reaches it, whether or not it was opened to be
// inherited.
std::expected<Child, SysError> process_spawn(const SpawnOptions& opts);

// Forced termination (SIGKILL / TerminateProcess with code 1) through Child::kill_handle(). One
// system call, no lock and no allocation, so it may run where nothing may wait, e.g. in a
// handler that runs as the process ends. Errors (an ended child, kNoKillHandle) are ignored.
void process_kill_now(KillHandle handle) noexcept;

struct ProcessOutput {
  int exit_code = -1;  // -1 when ended by a signal
  std::string out, err;
};
// Runs a program to its end with stdin the null device, both outputs captured concurrently.
std::expected<ProcessOutput, SysError> process_output(const SpawnOptions& opts);

// The ending of a program's file name: ".exe" on Windows, none on Linux.
extern const std::string_view kProgramSuffix;

// Where the system's tool `name` is run from, as a full path: never a program that merely lies
// in the current folder. On Windows, `<system folder>\<name>.exe` (GetSystemDirectoryW) whether
// or not it is there, so the system's own tool and no other runs; `own_dir` is not looked in.
// On Linux, `own_dir` first (a program may install a stand-in for the tool beside itself), then
// the absolute folders of PATH in order: the first executable regular file named `name`.
// Nullopt when there is none (or the system folder cannot be had).
std::optional<std::filesystem::path> find_system_tool(
    std::string_view name, const std::optional<std::filesystem::path>& own_dir);

// Opens `url` with the system's default handler (xdg-open / ShellExecute). The address is one
// argument that no command interpreter parses; the handler is not waited for. On Linux
// xdg-open is found as find_system_tool finds a tool with no own folder (never in the current
// folder); without one the error is ENOENT, as a failed start would give.
std::expected<void, SysError> open_in_default_browser(std::string_view url);

}  // namespace platform
