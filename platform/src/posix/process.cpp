#include "platform/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "fd.hpp"

extern char** environ;

namespace platform {

using posix::Fd;

// ---- PipeReader ----

PipeReader::native_type PipeReader::invalid() { return -1; }

PipeReader& PipeReader::operator=(PipeReader&& o) noexcept {
  if (this != &o) {
    close();
    h_ = std::exchange(o.h_, invalid());
  }
  return *this;
}

std::expected<std::size_t, SysError> PipeReader::read(std::span<char> buf) {
  for (;;) {
    const ssize_t n = ::read(h_, buf.data(), buf.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return std::unexpected(SysError::last());
  }
}

void PipeReader::close() {
  if (h_ != invalid()) ::close(std::exchange(h_, invalid()));
}

// ---- Child ----

// Shared by the handle and the child's reaper thread. The reaper waits for the child's end
// without collecting it, then collects it under the lock; kill() signals under the same lock and
// only while the child is not yet collected, so its pid cannot have been given to another
// process.
struct Child::State {
  ~State() {
    if (pidfd >= 0) ::close(pidfd);
  }
  pid_t pid = -1;
  int pidfd = -1;  // opened before the reaper starts, so it names this very child
  std::mutex mu;
  std::condition_variable cv;
  bool reaped = false;
  int exit_code = -1;
};

namespace {

void reap(const std::shared_ptr<Child::State>& st) {
  siginfo_t info{};
  int rc;
  do {
    rc = ::waitid(P_PID, static_cast<id_t>(st->pid), &info, WEXITED | WNOWAIT);
  } while (rc != 0 && errno == EINTR);

  std::lock_guard lock(st->mu);
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(st->pid, &status, 0);
  } while (r < 0 && errno == EINTR);
  // r < 0 (ECHILD) means someone else collected it; it has ended all the same.
  if (r == st->pid && WIFEXITED(status)) st->exit_code = WEXITSTATUS(status);
  st->reaped = true;
  st->cv.notify_all();
}

struct Pipe {
  Fd read, write;
};

std::expected<Pipe, SysError> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(SysError::last());
  return Pipe{Fd(fds[0]), Fd(fds[1])};
}

class FileActions {
 public:
  FileActions() { posix_spawn_file_actions_init(&fa_); }
  ~FileActions() { posix_spawn_file_actions_destroy(&fa_); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  posix_spawn_file_actions_t* get() { return &fa_; }

 private:
  posix_spawn_file_actions_t fa_;
};

class SpawnAttr {
 public:
  SpawnAttr() { posix_spawnattr_init(&attr_); }
  ~SpawnAttr() { posix_spawnattr_destroy(&attr_); }
  SpawnAttr(const SpawnAttr&) = delete;
  SpawnAttr& operator=(const SpawnAttr&) = delete;
  posix_spawnattr_t* get() { return &attr_; }

 private:
  posix_spawnattr_t attr_;
};

bool has_nul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

// The parent's environment with the given variables replaced or added.
std::expected<std::vector<std::string>, SysError> child_environment(
    const std::vector<std::pair<std::string, std::string>>& set) {
  for (const auto& [name, value] : set)
    if (name.empty() || name.find('=') != std::string::npos || has_nul(name) || has_nul(value))
      return std::unexpected(SysError::from_code(EINVAL));
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    const std::string_view name = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const auto& kv : set) replaced = replaced || kv.first == name;
    if (!replaced) env.emplace_back(entry);
  }
  for (const auto& [name, value] : set) env.push_back(name + "=" + value);
  return env;
}

std::vector<char*> c_strings(std::vector<std::string>& v) {
  std::vector<char*> out;
  out.reserve(v.size() + 1);
  for (auto& s : v) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

Child::Child(std::shared_ptr<State> state, std::optional<PipeReader> out,
             std::optional<PipeReader> err)
    : state_(std::move(state)), out_(std::move(out)), err_(std::move(err)) {}
Child::Child(Child&&) noexcept = default;
Child& Child::operator=(Child&&) noexcept = default;
Child::~Child() = default;

std::expected<void, SysError> Child::kill() {
  std::lock_guard lock(state_->mu);
  if (state_->reaped) return {};
  if (::kill(state_->pid, SIGKILL) != 0 && errno != ESRCH) return std::unexpected(SysError::last());
  return {};
}

bool Child::exited() const {
  std::lock_guard lock(state_->mu);
  return state_->reaped;
}

std::int64_t Child::pid() const { return state_->pid; }

KillHandle Child::kill_handle() const { return state_->pidfd >= 0 ? state_->pidfd : kNoKillHandle; }

// The system calls themselves: glibc 2.36's <sys/pidfd.h> does not declare its wrappers for C++.
void process_kill_now(KillHandle handle) noexcept {
  if (handle >= 0)
    (void)::syscall(SYS_pidfd_send_signal, static_cast<int>(handle), SIGKILL, nullptr, 0U);
}

int Child::wait() {
  std::unique_lock lock(state_->mu);
  state_->cv.wait(lock, [&] { return state_->reaped; });
  return state_->exit_code;
}

// ---- spawning ----

std::expected<Child, SysError> process_spawn(const SpawnOptions& opts) {
  const std::string program = opts.program.native();
  if (program.empty()) return std::unexpected(SysError::from_code(ENOENT));
  if (has_nul(program)) return std::unexpected(SysError::from_code(EINVAL));
  std::vector<std::string> argv_s{program};
  for (const auto& a : opts.args) {
    if (has_nul(a)) return std::unexpected(SysError::from_code(EINVAL));
    argv_s.push_back(a);
  }
  auto env_s = child_environment(opts.env_set);
  if (!env_s) return std::unexpected(env_s.error());

  std::optional<Pipe> out, err;
  if (opts.pipe_stdout) {
    auto p = make_pipe();
    if (!p) return std::unexpected(p.error());
    out = std::move(*p);
  }
  if (opts.pipe_stderr) {
    auto p = make_pipe();
    if (!p) return std::unexpected(p.error());
    err = std::move(*p);
  }

  FileActions fa;
  if (opts.stdin_null)
    posix_spawn_file_actions_addopen(fa.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // The pipe ends are close-on-exec; dup2 gives the child inheritable copies.
  if (out) posix_spawn_file_actions_adddup2(fa.get(), out->write.get(), STDOUT_FILENO);
  if (err) posix_spawn_file_actions_adddup2(fa.get(), err->write.get(), STDERR_FILENO);
  // The child gets its standard streams and nothing else: descriptors this process inherited,
  // or that a library opened without close-on-exec, are closed in the child before the exec
  // (close_range, or a walk of /proc/self/fd on kernels without it).
  if (const int rc = posix_spawn_file_actions_addclosefrom_np(fa.get(), STDERR_FILENO + 1); rc != 0)
    return std::unexpected(SysError::from_code(rc));

  // The child starts with no blocked signals and with the default action for SIGPIPE, whatever
  // this process chose for itself.
  SpawnAttr attr;
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(attr.get(), &none);
  posix_spawnattr_setsigdefault(attr.get(), &defaults);
  posix_spawnattr_setflags(attr.get(), POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  auto argv = c_strings(argv_s);
  auto envp = c_strings(*env_s);
  pid_t pid = -1;
  // Without a slash the program is looked up on PATH.
  const bool lookup = program.find('/') == std::string::npos;
  const int rc =
      lookup ? ::posix_spawnp(&pid, program.c_str(), fa.get(), attr.get(), argv.data(), envp.data())
             : ::posix_spawn(&pid, program.c_str(), fa.get(), attr.get(), argv.data(), envp.data());
  if (rc != 0) return std::unexpected(SysError::from_code(rc));

  auto state = std::make_shared<Child::State>();
  state->pid = pid;
  // Only the reaper collects the child, and it has not started: the id still names it here.
  // Close-on-exec is set by the system. Without pidfds (older kernels) it stays -1.
  state->pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0U));
  try {
    std::thread(reap, state).detach();
  } catch (const std::system_error& e) {
    // No reaper: do not leave a running child nobody can stop or collect.
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return std::unexpected(SysError::from_code(e.code().value()));
  }

  std::optional<PipeReader> out_r, err_r;
  if (out) out_r.emplace(out->read.release());
  if (err) err_r.emplace(err->read.release());
  return Child(std::move(state), std::move(out_r), std::move(err_r));
}

std::expected<ProcessOutput, SysError> process_output(const SpawnOptions& opts) {
  SpawnOptions o = opts;
  o.pipe_stdout = o.pipe_stderr = true;
  o.stdin_null = true;
  auto child = process_spawn(o);
  if (!child) return std::unexpected(child.error());
  auto out = child->take_stdout();
  auto err = child->take_stderr();

  // Both streams are drained together so a child that fills one pipe never blocks.
  ProcessOutput result;
  struct Stream {
    PipeReader* pipe;
    std::string* text;
  } streams[2] = {{&*out, &result.out}, {&*err, &result.err}};
  char buf[16384];
  for (;;) {
    pollfd fds[2];
    int n = 0;
    Stream* which[2];
    for (auto& s : streams) {
      if (!s.pipe->valid()) continue;
      fds[n] = {static_cast<int>(s.pipe->native()), POLLIN, 0};
      which[n++] = &s;
    }
    if (n == 0) break;
    if (::poll(fds, n, -1) < 0) {
      if (errno == EINTR) continue;
      const auto e = SysError::last();
      child->kill();
      child->wait();
      return std::unexpected(e);
    }
    for (int i = 0; i < n; ++i) {
      if (fds[i].revents == 0) continue;
      auto got = which[i]->pipe->read(buf);
      if (!got || *got == 0)
        which[i]->pipe->close();
      else
        which[i]->text->append(buf, *got);
    }
  }
  result.exit_code = child->wait();
  return result;
}

std::expected<void, SysError> open_in_default_browser(std::string_view url) {
  // Only from the absolute folders of PATH: an empty or relative entry names the current
  // folder, where anyone who can write there could plant an "xdg-open" of their own.
  auto handler = find_system_tool("xdg-open", std::nullopt);
  if (!handler) return std::unexpected(SysError::from_code(ENOENT));
  SpawnOptions o;
  o.program = std::move(*handler);
  o.args = {std::string(url)};
  o.stdin_null = true;
  auto child = process_spawn(o);  // dropped at once: the reaper collects it when it ends
  if (!child) return std::unexpected(child.error());
  return {};
}

}  // namespace platform
