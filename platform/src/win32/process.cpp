// Child processes through CreateProcessW: a quoted command line, a Unicode environment block,
// and standard handles passed by an explicit inheritance list so that concurrent starts never
// leak one child's pipe ends into another child.
#include <windows.h>

#include <algorithm>
#include <mutex>
#include <thread>
#include <vector>

#include "handle.hpp"
#include "platform/folders.hpp"
#include "platform/process.hpp"
#include "system_folders.hpp"
#include "wide.hpp"

namespace platform {

using win32::Handle;

// ---- PipeReader ----------------------------------------------------------------------------

namespace {

HANDLE as_handle(PipeReader::native_type h) { return reinterpret_cast<HANDLE>(h); }
PipeReader::native_type as_native(HANDLE h) { return reinterpret_cast<PipeReader::native_type>(h); }

}  // namespace

PipeReader::native_type PipeReader::invalid() { return 0; }  // a null HANDLE

PipeReader& PipeReader::operator=(PipeReader&& o) noexcept {
  if (this != &o) {
    close();
    h_ = std::exchange(o.h_, invalid());
  }
  return *this;
}

void PipeReader::close() {
  if (h_ != invalid()) CloseHandle(as_handle(std::exchange(h_, invalid())));
}

std::expected<std::size_t, SysError> PipeReader::read(std::span<char> buf) {
  if (buf.empty()) return 0;
  DWORD got = 0;
  const DWORD want = buf.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(buf.size());
  if (!ReadFile(as_handle(h_), buf.data(), want, &got, nullptr)) {
    const DWORD e = GetLastError();
    if (e == ERROR_BROKEN_PIPE) return 0;  // every writer closed its end: end of stream
    return std::unexpected(SysError::from_code(static_cast<int>(e)));
  }
  return got;
}

// ---- Child ---------------------------------------------------------------------------------

namespace {

// Blocks until the process has ended; its exit code, or the system's error.
std::expected<int, SysError> wait_for_exit(HANDLE process) {
  if (WaitForSingleObject(process, INFINITE) != WAIT_OBJECT_0)
    return std::unexpected(SysError::last());
  DWORD code = 0;
  if (!GetExitCodeProcess(process, &code)) return std::unexpected(SysError::last());
  return static_cast<int>(code);
}

}  // namespace

struct Child::State {
  Handle process;
  Handle thread;
  DWORD pid = 0;
};

Child::Child(std::shared_ptr<State> state, std::optional<PipeReader> out,
             std::optional<PipeReader> err)
    : state_(std::move(state)), out_(std::move(out)), err_(std::move(err)) {}
Child::Child(Child&&) noexcept = default;
Child& Child::operator=(Child&&) noexcept = default;
Child::~Child() = default;  // closes the handles; the process goes on

std::expected<void, SysError> Child::kill() {
  if (!state_ || !state_->process) return {};
  if (TerminateProcess(state_->process.get(), 1)) return {};
  const SysError e = SysError::last();
  // Terminating a process that has already ended fails with access denied: it counts as done.
  if (WaitForSingleObject(state_->process.get(), 0) == WAIT_OBJECT_0) return {};
  return std::unexpected(e);
}

bool Child::exited() const {
  return !state_ || !state_->process ||
         WaitForSingleObject(state_->process.get(), 0) == WAIT_OBJECT_0;
}

std::int64_t Child::pid() const { return state_ ? state_->pid : 0; }

int Child::wait() {
  if (!state_ || !state_->process) return -1;
  return wait_for_exit(state_->process.get()).value_or(-1);
}

KillHandle Child::kill_handle() const {
  return state_ && state_->process ? reinterpret_cast<KillHandle>(state_->process.get())
                                   : kNoKillHandle;
}

void process_kill_now(KillHandle handle) noexcept {
  // Neither "none" nor a null handle; -1 would also name this very process.
  if (handle != kNoKillHandle && handle != 0) TerminateProcess(reinterpret_cast<HANDLE>(handle), 1);
}

// ---- Starting a process --------------------------------------------------------------------

namespace {

// One argument in the form the C runtime's command-line parser reads back unchanged.
void append_quoted(std::wstring& line, const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += arg;
    return;
  }
  line += L'"';
  std::size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') {
      line.append(backslashes * 2 + 1, L'\\');  // escape the backslashes and the quote
    } else {
      line.append(backslashes, L'\\');
    }
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, L'\\');  // before the closing quote
  line += L'"';
}

bool names_equal(std::wstring_view a, std::wstring_view b) {
  return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                              static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

std::wstring_view entry_name(std::wstring_view entry) {
  // Names may begin with "=" (the per-drive current folders), so the separator is searched
  // from the second character on.
  const std::size_t eq = entry.find(L'=', 1);
  return eq == std::wstring_view::npos ? entry : entry.substr(0, eq);
}

// The parent's environment with `set` replacing variables of the same (case-insensitive) name,
// sorted by name as the system expects of a block.
std::wstring environment_block(const std::vector<std::pair<std::string, std::string>>& set) {
  std::vector<std::wstring> entries;
  if (wchar_t* env = GetEnvironmentStringsW()) {
    for (const wchar_t* p = env; *p; p += wcslen(p) + 1) entries.emplace_back(p);
    FreeEnvironmentStringsW(env);
  }
  for (const auto& [name, value] : set) {
    const std::wstring wname = win32::to_wide(name);
    std::erase_if(entries,
                  [&](const std::wstring& e) { return names_equal(entry_name(e), wname); });
    entries.push_back(wname + L"=" + win32::to_wide(value));
  }
  std::stable_sort(
      entries.begin(), entries.end(), [](const std::wstring& a, const std::wstring& b) {
        const auto na = entry_name(a), nb = entry_name(b);
        return CompareStringOrdinal(na.data(), static_cast<int>(na.size()), nb.data(),
                                    static_cast<int>(nb.size()), TRUE) == CSTR_LESS_THAN;
      });
  std::wstring block;
  for (const auto& e : entries) {
    block += e;
    block += L'\0';
  }
  if (entries.empty()) block += L'\0';
  block += L'\0';
  return block;
}

bool is_file(const std::filesystem::path& p) {
  const DWORD attrs = GetFileAttributesW(p.c_str());
  return attrs != INVALID_FILE_ATTRIBUTES && !(attrs & FILE_ATTRIBUTE_DIRECTORY);
}

// A bare program name is looked up in the executable's folder, the system folders and the
// absolute folders of PATH, never in the current folder, so a folder the user stands in cannot
// slip in a program of its own. ".exe" is tried when the name has no extension.
std::optional<std::filesystem::path> find_program(const std::filesystem::path& name) {
  std::vector<std::filesystem::path> dirs;
  if (auto exe_dir = executable_dir()) dirs.push_back(std::move(*exe_dir));
  dirs.push_back(win32::system_directory());
  dirs.push_back(win32::windows_directory());
  const DWORD len = GetEnvironmentVariableW(L"PATH", nullptr, 0);
  if (len > 0) {
    std::wstring value(len, L'\0');
    const DWORD got = GetEnvironmentVariableW(L"PATH", value.data(), len);
    value.resize(got < len ? got : 0);
    std::size_t start = 0;
    while (start <= value.size()) {
      std::size_t end = value.find(L';', start);
      if (end == std::wstring::npos) end = value.size();
      std::wstring dir = value.substr(start, end - start);
      std::erase(dir, L'"');
      std::filesystem::path p(dir);
      if (!dir.empty() && p.is_absolute()) dirs.push_back(p);
      start = end + 1;
    }
  }
  const bool has_ext = name.has_extension();
  for (const auto& d : dirs) {
    if (d.empty()) continue;
    if (has_ext && is_file(d / name)) return d / name;
    std::filesystem::path with_exe = d / name;
    with_exe += L".exe";
    if (is_file(with_exe)) return with_exe;
  }
  return std::nullopt;
}

// The child's copy of one of our handles, inheritable. Null when `source` is none, or cannot be
// copied (a closed console, say): the child then goes without that stream.
Handle inheritable_copy(HANDLE source) {
  if (source == nullptr || source == INVALID_HANDLE_VALUE) return Handle();
  HANDLE dup = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), source, GetCurrentProcess(), &dup, 0, TRUE,
                       DUPLICATE_SAME_ACCESS)) {
    return Handle();
  }
  return Handle(dup);
}

struct Pipe {
  Handle read, write;  // ours is the read end; the write end is the child's, inheritable
};

std::expected<Pipe, SysError> make_pipe() {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE r = nullptr, w = nullptr;
  if (!CreatePipe(&r, &w, &sa, 0)) return std::unexpected(SysError::last());
  Pipe p{Handle(r), Handle(w)};
  if (!SetHandleInformation(p.read.get(), HANDLE_FLAG_INHERIT, 0))
    return std::unexpected(SysError::last());
  return p;
}

struct Started {
  std::shared_ptr<Child::State> state;
  std::optional<PipeReader> out, err;
};

// Inheritable handles exist only between their creation and CreateProcessW; this lock keeps a
// concurrent start from handing them to its child on systems that ignore the handle list.
std::mutex& start_lock() {
  static std::mutex m;
  return m;
}

std::expected<Started, SysError> start(const SpawnOptions& opts) {
  std::filesystem::path program = opts.program;
  if (!program.has_parent_path() && !program.has_root_name()) {
    auto found = find_program(program);
    if (!found) return std::unexpected(SysError::from_code(ERROR_FILE_NOT_FOUND));
    program = *found;
  }

  std::wstring line;
  append_quoted(line, program.native());
  for (const auto& a : opts.args) {
    line += L' ';
    append_quoted(line, win32::to_wide(a));
  }
  std::wstring env = environment_block(opts.env_set);

  std::lock_guard lock(start_lock());

  Handle child_in, child_out, child_err;
  std::optional<PipeReader> out, err;
  if (opts.stdin_null) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    child_in = Handle(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!child_in) return std::unexpected(SysError::last());
  } else {
    child_in = inheritable_copy(GetStdHandle(STD_INPUT_HANDLE));
  }
  if (opts.pipe_stdout) {
    auto p = make_pipe();
    if (!p) return std::unexpected(p.error());
    out.emplace(as_native(p->read.release()));
    child_out = std::move(p->write);
  } else {
    child_out = inheritable_copy(GetStdHandle(STD_OUTPUT_HANDLE));
  }
  if (opts.pipe_stderr) {
    auto p = make_pipe();
    if (!p) return std::unexpected(p.error());
    err.emplace(as_native(p->read.release()));
    child_err = std::move(p->write);
  } else {
    child_err = inheritable_copy(GetStdHandle(STD_ERROR_HANDLE));
  }

  std::vector<HANDLE> inherit;
  for (const Handle* h : {&child_in, &child_out, &child_err}) {
    if (*h) inherit.push_back(h->get());
  }

  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si;
  si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  si.StartupInfo.hStdInput = child_in.get();
  si.StartupInfo.hStdOutput = child_out.get();
  si.StartupInfo.hStdError = child_err.get();

  std::vector<char> attr_storage;
  DWORD flags = CREATE_UNICODE_ENVIRONMENT | (opts.no_window ? CREATE_NO_WINDOW : 0);
  if (!inherit.empty()) {
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    attr_storage.resize(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attr_storage.data());
    if (!InitializeProcThreadAttributeList(list, 1, 0, &size))
      return std::unexpected(SysError::last());
    if (!UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherit.data(),
                                   inherit.size() * sizeof(HANDLE), nullptr, nullptr)) {
      const SysError e = SysError::last();
      DeleteProcThreadAttributeList(list);
      return std::unexpected(e);
    }
    si.lpAttributeList = list;
    flags |= EXTENDED_STARTUPINFO_PRESENT;
  }

  PROCESS_INFORMATION pi{};
  const BOOL ok =
      CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, inherit.empty() ? FALSE : TRUE,
                     flags, env.data(), nullptr, &si.StartupInfo, &pi);
  const SysError e = ok ? SysError{} : SysError::last();
  if (si.lpAttributeList) DeleteProcThreadAttributeList(si.lpAttributeList);
  if (!ok) return std::unexpected(e);

  auto state = std::make_shared<Child::State>();
  state->process = Handle(pi.hProcess);
  state->thread = Handle(pi.hThread);
  state->pid = pi.dwProcessId;
  // The child's ends are closed here (on leaving), so our reads see the end of the stream
  // once the child and its own children have closed theirs.
  return Started{std::move(state), std::move(out), std::move(err)};
}

void read_to_end(PipeReader& r, std::string& into, std::optional<SysError>& error) {
  char buf[8192];
  for (;;) {
    auto n = r.read(buf);
    if (!n) {
      error = n.error();
      return;
    }
    if (*n == 0) return;
    into.append(buf, *n);
  }
}

}  // namespace

std::expected<Child, SysError> process_spawn(const SpawnOptions& opts) {
  auto s = start(opts);
  if (!s) return std::unexpected(s.error());
  return Child(std::move(s->state), std::move(s->out), std::move(s->err));
}

std::expected<ProcessOutput, SysError> process_output(const SpawnOptions& opts) {
  SpawnOptions o = opts;
  o.pipe_stdout = o.pipe_stderr = o.stdin_null = true;
  auto s = start(o);
  if (!s) return std::unexpected(s.error());

  ProcessOutput result;
  std::optional<SysError> err_error, out_error;
  {
    std::jthread err_reader([&] { read_to_end(*s->err, result.err, err_error); });
    read_to_end(*s->out, result.out, out_error);
  }
  if (out_error) return std::unexpected(*out_error);
  if (err_error) return std::unexpected(*err_error);

  const auto code = wait_for_exit(s->state->process.get());
  if (!code) return std::unexpected(code.error());
  result.exit_code = *code;
  return result;
}

}  // namespace platform
