// The Windows platform layer against the real system (run under Wine).
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <optional>
#include <thread>

#include "check.hpp"
#include "file_polling.hpp"
#include "lock_modes.hpp"
#include "platform/env.hpp"
#include "platform/error.hpp"
#include "platform/file_lock.hpp"
#include "platform/folders.hpp"
#include "platform/fs.hpp"
#include "platform/ip_address.hpp"
#include "platform/private_dir.hpp"
#include "platform/process.hpp"
#include "platform/text.hpp"
#include "scoped_env.hpp"
#include "temp_dir.hpp"

using test_support::ScopedEnv;
using test_support::TempDir;
namespace fs = std::filesystem;
using test_support::read_all;

namespace {

// The helper program built beside the tests.
fs::path child_probe() { return platform::executable_dir().value() / L"zevo_child_probe.exe"; }

// Builds spawn options that run the probe with the given arguments, the first naming what the
// probe does; callers then set the pipe, window and environment fields each case needs.
platform::SpawnOptions probe(std::vector<std::string> args) {
  platform::SpawnOptions o;
  o.program = child_probe();
  o.args = std::move(args);
  return o;
}

}  // namespace

// Each block sets the variable through ScopedEnv and restores it on leaving, so one block's value
// never reaches the next.
TEST_CASE("env: unset, empty, set and non-Unicode values are told apart") {
  {
    ScopedEnv unset("ZEVO_WT_VAR", std::nullopt);
    CHECK(!platform::env_read("ZEVO_WT_VAR").has_value());
    CHECK(platform::env_read_text("ZEVO_WT_VAR").error() == platform::EnvTextError::not_set);
  }
  {
    // An empty value must still count as set, unlike the unset block above.
    ScopedEnv empty("ZEVO_WT_VAR", "");
    REQUIRE(platform::env_read("ZEVO_WT_VAR").has_value());
    CHECK_EQ(*platform::env_read("ZEVO_WT_VAR"), std::string());
  }
  {
    ScopedEnv set("ZEVO_WT_VAR", "C:\\datos\\ñandú");
    CHECK_EQ(platform::env_read_text("ZEVO_WT_VAR").value(), std::string("C:\\datos\\ñandú"));
  }
  {
    // The last element terminates the array, so the wide call sees exactly three characters.
    const wchar_t lone[] = {L'a', static_cast<wchar_t>(0xD800), L'b', 0};
    ScopedEnv bad("ZEVO_WT_VAR");  // put back at the end; UTF-8 cannot carry the surrogate
    // Written with the wide call so the lone surrogate reaches the environment unchanged.
    SetEnvironmentVariableW(L"ZEVO_WT_VAR", lone);
    // The raw read still reports the variable as present; only the text read refuses it.
    CHECK(platform::env_read("ZEVO_WT_VAR").has_value());
    CHECK(platform::env_read_text("ZEVO_WT_VAR").error() == platform::EnvTextError::not_unicode);
  }
  {
    // Longer than any first guess of a buffer size.
    ScopedEnv big("ZEVO_WT_VAR", std::string(5000, 'x'));
    // Getting all 5000 characters back shows the read was not cut at its first buffer.
    CHECK_EQ(platform::env_read("ZEVO_WT_VAR")->size(), std::size_t{5000});
  }
}

TEST_CASE("folders: Local AppData, Documents, temporary and executable folders resolve") {
  auto local = platform::local_data_dir();
  REQUIRE(local.has_value());
  CHECK(local->is_absolute());
  CHECK(fs::is_directory(*local));
  auto docs = platform::documents_dir();
  REQUIRE(docs.has_value());
  // Documents is only required to be absolute here, not to exist.
  CHECK(docs->is_absolute());

  TempDir dir;
  {
    // TMP is the first variable the system consults for its temporary folder. Appending an empty
    // name adds the trailing separator, so a folder C:\x is expected back as C:\x\.
    ScopedEnv tmp("TMP", platform::path_display(dir.path()));
    // The system's form ends in a separator.
    CHECK(platform::temp_dir().wstring() == (dir.path() / L"").wstring());
  }
  // Once the scope has restored TMP, the real temporary folder must exist.
  CHECK(fs::is_directory(platform::temp_dir()));

  auto exe = platform::executable_dir();
  REQUIRE(exe.has_value());
  // The probe is built beside the test program, so finding it confirms executable_dir names the
  // running program's folder.
  CHECK(fs::exists(*exe / L"zevo_child_probe.exe"));
}

TEST_CASE("errors: the system's text and the code, without the trailing line break") {
  // ERROR_FILE_NOT_FOUND is 2, so display appends " (os error 2)" to the trimmed system text.
  const auto e = platform::SysError::from_code(ERROR_FILE_NOT_FOUND);
  CHECK_EQ(e.code, 2);
  CHECK(!e.message.empty());
  // System message text usually ends in a carriage return and line feed; none of these, nor a
  // space, may be left at the end.
  CHECK(e.message.back() != '\n' && e.message.back() != '\r' && e.message.back() != ' ');
  CHECK_EQ(e.display(), e.message + " (os error 2)");
  CHECK_EQ(platform::system_error_text(ERROR_FILE_NOT_FOUND), e.message);
  // A code the system has no text for (the customer bit is set): no text, and the fallback.
  CHECK_EQ(platform::system_error_text(0x20000001), std::string());
  // 0x20000001 is 536870913 in decimal; with no system text the message falls back to this wording
  // and the decimal code.
  CHECK_EQ(platform::SysError::from_code(0x20000001).message,
           std::string("Unknown error 536870913"));
  // last() reads the thread's last-error value, so it is called right after SetLastError with
  // nothing between that could change it.
  SetLastError(ERROR_ACCESS_DENIED);
  CHECK_EQ(platform::SysError::last().code, 5);
}

TEST_CASE("text: full lower-case mapping") {
  // The rows cover security-label text, accented Spanish capitals, cases where lowering changes
  // the length or depends on position, and the empty string.
  struct Row {
    const char* in;
    const char* out;
  } rows[] = {
      {"Mandatory Label\\Low Mandatory Level:(OI)(CI)(NW)",
       "mandatory label\\low mandatory level:(oi)(ci)(nw)"},
      {"NIVEL OBLIGATORIO BAJO", "nivel obligatorio bajo"},
      {"ÁÉÍÓÚÑ", "áéíóúñ"},
      {"İ", "i\xCC\x87"},      // U+0130: "i" and a combining dot above
      {"ΟΔΟΣ ΣΑ", "οδος σα"},  // final sigma at a word's end only
      {"", ""},
  };
  // Results are compared byte for byte as UTF-8.
  for (const auto& r : rows) CHECK_EQ(platform::text_lower(r.in), std::string(r.out));
}

TEST_CASE("fs: whole-file writes, atomic replacement and reads") {
  TempDir dir;
  const fs::path f = dir.path() / L"token.txt";
  REQUIRE(platform::write_file(f, "uno").has_value());
  CHECK_EQ(platform::read_file(f).value(), std::string("uno"));
  // Replacing an existing file with owner-only access must still leave it readable by the test's
  // own user.
  REQUIRE(
      platform::replace_file_atomically(f, "dos", platform::FileAccess::owner_only).has_value());
  CHECK_EQ(platform::read_file(f).value(), std::string("dos"));
  std::size_t entries = 0;
  // directory_iterator has no size, so the entries are counted one by one.
  for ([[maybe_unused]] auto& e : fs::directory_iterator(dir.path())) ++entries;
  CHECK_EQ(entries, std::size_t{1});  // no temporary file left beside it

  // A path under a regular file cannot be written, whoever runs the test.
  auto bad = platform::write_file(f / L"x.txt", "x");
  CHECK(!bad.has_value());
  auto missing = platform::read_file(dir.path() / L"missing.txt");
  REQUIRE(!missing.has_value());
  // The error keeps the system code: 2 is ERROR_FILE_NOT_FOUND.
  CHECK_EQ(missing.error().code, 2);
}

TEST_CASE("fs: only plain files on disk are read and written, never a device") {
  // NUL names the null device in any folder, where an ordinary open would succeed; both calls must
  // refuse it as not a file on disk.
  CHECK(!platform::write_file(L"NUL", "x").has_value());
  CHECK(!platform::read_file(L"NUL").has_value());
  TempDir dir;
  // A folder is refused for reading too.
  CHECK(!platform::read_file(dir.path()).has_value());
  const fs::path f = dir.path() / L"zevo-error.log";
  REQUIRE(platform::write_file(f, "un informe largo").has_value());
  // The second write is shorter, 5 bytes against 16; without truncation the file would read
  // "cortoforme largo".
  REQUIRE(platform::write_file(f, "corto").has_value());  // emptied first
  CHECK_EQ(platform::read_file(f).value(), std::string("corto"));
}

TEST_CASE("private folders: made with missing parents, checked, made fresh") {
  TempDir dir;
  const fs::path deep = dir.path() / L"a" / L"b" / L"datos";
  REQUIRE(platform::make_private_dirs(deep).has_value());
  CHECK(fs::is_directory(deep));
  CHECK(platform::check_private_dir(deep).has_value());
  // The parent made on the way must be private too, not only the last folder.
  CHECK(platform::check_private_dir(deep.parent_path()).has_value());
  CHECK(platform::make_private_dirs(deep).has_value());  // already there
  // What is made inside gets the user's own access too: files can be written there.
  REQUIRE(platform::write_file(deep / L"token.txt", "t").has_value());
  CHECK_EQ(platform::read_file(deep / L"token.txt").value(), std::string("t"));

  // A path that is an existing file is refused rather than replaced by a folder.
  CHECK(!platform::make_private_dirs(deep / L"token.txt").has_value());
  auto file = platform::check_private_dir(deep / L"token.txt");
  REQUIRE(!file.has_value());
  CHECK(file.error().reason == platform::NotPrivate::Reason::not_a_folder);
  // A missing folder is reported as unreadable with the system's not-found code 2, unlike a file,
  // which is not_a_folder.
  auto missing = platform::check_private_dir(dir.path() / L"missing");
  REQUIRE(!missing.has_value());
  CHECK(missing.error().reason == platform::NotPrivate::Reason::unreadable);
  CHECK_EQ(missing.error().error.code, 2);

  // Two calls with the same prefix must give distinct names under the same parent, each of them
  // private.
  auto first = platform::make_fresh_private_dir(dir.path(), "zevo-code-data-");
  auto second = platform::make_fresh_private_dir(dir.path(), "zevo-code-data-");
  REQUIRE(first.has_value() && second.has_value());
  CHECK(*first != *second);
  CHECK_EQ(first->parent_path(), dir.path());
  CHECK(first->filename().wstring().starts_with(L"zevo-code-data-"));
  CHECK(platform::check_private_dir(*first).has_value());
  // The parent is not created, so a missing parent makes the call fail.
  CHECK(!platform::make_fresh_private_dir(dir.path() / L"missing", "x-").has_value());
  // The temporary folder belongs to one user on Windows: the name stays as it is.
  CHECK_EQ(platform::per_user_name("zevo-code-data"), std::string("zevo-code-data"));
}

TEST_CASE("process: a hidden child reads the two variables, replaced, and writes to both pipes") {
  // The parent's own values, under another spelling of the names, must not reach the child.
  ScopedEnv a("zevo_data_dir", "C:\\old");
  ScopedEnv b("Zevo_Base_Url", "http://old");
  ScopedEnv c("ZEVO_WT_INHERITED", "yes");
  // The probe prints NAME=value for each name given, in order, then the no-console-window line
  // expected below because no_window is set.
  auto o = probe({"env", "ZEVO_DATA_DIR", "ZEVO_BASE_URL", "ZEVO_WT_INHERITED"});
  // These replace the parent's values although the parent spells the names differently;
  // ZEVO_WT_INHERITED is not named here, so the parent's value reaches the child unchanged.
  o.env_set = {{"ZEVO_DATA_DIR", "C:\\datos\\ñandú"},
               {"ZEVO_BASE_URL", "https://modelos.example/v1"}};
  // Both streams are piped; each read end can be taken from the child only once.
  o.pipe_stdout = o.pipe_stderr = true;
  o.no_window = true;
  auto child = platform::process_spawn(o);
  REQUIRE(child.has_value());
  auto out = child->take_stdout();
  auto err = child->take_stderr();
  REQUIRE(out && err);
  CHECK(!child->take_stdout().has_value());  // taken once
  // Standard output is read to its end before standard error; both outputs are a few short lines,
  // so the child never blocks on the pipe not yet read.
  CHECK_EQ(read_all(*out), std::string("ZEVO_DATA_DIR=C:\\datos\\ñandú\n"
                                       "ZEVO_BASE_URL=https://modelos.example/v1\n"
                                       "ZEVO_WT_INHERITED=yes\n"
                                       "no-console-window\n"));
  CHECK_EQ(read_all(*err), std::string("probe stderr\n"));
}

TEST_CASE("process: standard input is inherited from the parent") {
  // The pipe is made non-inheritable, so the child can only reach it through the spawn's own
  // handling of standard input.
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, FALSE};
  HANDLE r = nullptr, w = nullptr;
  REQUIRE(CreatePipe(&r, &w, &sa, 0));
  const HANDLE old_in = GetStdHandle(STD_INPUT_HANDLE);
  // The read end is this process's standard input only while the child is spawned, then the old
  // one is put back.
  SetStdHandle(STD_INPUT_HANDLE, r);
  auto o = probe({"stdin"});
  o.pipe_stdout = true;
  auto child = platform::process_spawn(o);
  SetStdHandle(STD_INPUT_HANDLE, old_in);
  // Our copy of the read end is closed, so only the child holds it.
  CloseHandle(r);
  REQUIRE(child.has_value());
  DWORD done = 0;
  WriteFile(w, "hola\n", 5, &done, nullptr);
  // Closing the write end gives the child end of file after "hola\n", so its output, and the read
  // below, can end.
  CloseHandle(w);
  auto out = child->take_stdout();
  CHECK_EQ(read_all(*out), std::string("hola\n"));
}

TEST_CASE("process: termination ends the child with code 1, without waiting") {
  auto o = probe({"sleep"});
  o.pipe_stdout = true;
  o.no_window = true;
  auto child = platform::process_spawn(o);
  REQUIRE(child.has_value());
  auto out = child->take_stdout();
  char buf[16];
  REQUIRE(out->read(buf).value_or(0) > 0);  // it runs
  CHECK(!child->exited());
  // A separate handle opened by pid lets the exit be watched apart from the child object.
  HANDLE h = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE,
                         static_cast<DWORD>(child->pid()));
  REQUIRE(h != nullptr);
  CHECK(child->kill().has_value());
  // The wait is bounded at 10 seconds; kill returned without waiting, and the exit must follow.
  CHECK_EQ(WaitForSingleObject(h, 10000), static_cast<DWORD>(WAIT_OBJECT_0));
  DWORD code = 0;
  GetExitCodeProcess(h, &code);
  CloseHandle(h);
  // 1 is the exit code the termination gives the child.
  CHECK_EQ(code, static_cast<DWORD>(1));
  CHECK(child->exited());
  CHECK(child->kill().has_value());         // an ended child counts as terminated
  CHECK_EQ(read_all(*out), std::string());  // the pipe ends with the child
}

TEST_CASE("process: the kill handle ends the child at once, and is harmless once it has ended") {
  auto child = platform::process_spawn(probe({"sleep"}));
  REQUIRE(child.has_value());
  // The kill handle is a plain value, usable without the child object.
  const auto handle = child->kill_handle();
  REQUIRE(handle != platform::kNoKillHandle);
  platform::process_kill_now(handle);
  CHECK_EQ(child->wait(), 1);                           // TerminateProcess's code
  platform::process_kill_now(handle);                   // ended: ignored
  platform::process_kill_now(platform::kNoKillHandle);  // none: nothing (this process goes on)
}

TEST_CASE("process: a child inherits its pipes and no other inheritable handle of ours") {
  TempDir dir;
  // The handle is made inheritable, so only the spawn's own limit on inherited handles keeps it
  // out of the child.
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  const HANDLE stray =
      CreateFileW((dir.path() / L"stray.txt").c_str(), GENERIC_WRITE, FILE_SHARE_READ, &sa,
                  CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  REQUIRE(stray != INVALID_HANDLE_VALUE);
  wchar_t ours[MAX_PATH * 2];
  REQUIRE(GetFinalPathNameByHandleW(stray, ours, MAX_PATH * 2, FILE_NAME_NORMALIZED) > 0);
  // The handle's numeric value goes to the probe, which reports what that value names in its own
  // process.
  const std::string value = std::to_string(reinterpret_cast<std::intptr_t>(stray));

  // Once through the output capture (the integrity check's way), once as the engine is started.
  auto captured = platform::process_output(probe({"handle", value}));
  auto o = probe({"handle", value});
  o.pipe_stdout = true;
  o.no_window = true;
  auto child = platform::process_spawn(o);
  // Closed only after both children were started, so it stayed inheritable through both spawns.
  CloseHandle(stray);
  REQUIRE(captured.has_value());
  REQUIRE(child.has_value());
  auto out = child->take_stdout();
  const std::string spawned = read_all(*out);
  // Both ways of starting must give output, and neither may name the file.
  for (const std::string& got : {captured->out, spawned}) {
    CHECK(!got.empty());  // the pipe works
    CHECK(got.find("stray.txt") == std::string::npos);
  }
  CHECK(platform::utf16_lossy(reinterpret_cast<const char16_t*>(ours)).find("stray.txt") !=
        std::string::npos);  // the probe's answer would have named it
}

TEST_CASE("process: arguments reach the child exactly") {
  // The cases cover spaces, an empty argument, an inner quote, trailing backslashes that must
  // double before a closing quote, shell metacharacters, a UNC path, non-ASCII text and a pair of
  // quotes; the probe prints each between brackets.
  const std::vector<std::string> args = {"plain",   "with space", "",           "quote\"inside",
                                         "trail\\", "sp ace\\",   "a&b|c<d>^e", "\\\\srv\\share\\",
                                         "ñandú",   "\"\""};
  std::vector<std::string> all = {"args"};
  all.insert(all.end(), args.begin(), args.end());
  auto r = platform::process_output(probe(all));
  REQUIRE(r.has_value());
  std::string expected;
  for (const auto& a : args) expected += "[" + a + "]\n";
  CHECK_EQ(r->out, expected);
}

TEST_CASE("process: output of both streams is captured together, with the exit code") {
  // 300000 bytes on each stream: reading one stream to its end before the other would leave the
  // child blocked on the other, full pipe, so both must be drained together.
  auto big = platform::process_output(probe({"flood", "300000"}));  // far beyond a pipe's buffer
  REQUIRE(big.has_value());
  CHECK_EQ(big->out.size(), std::size_t{300000});
  CHECK_EQ(big->err.size(), std::size_t{300000});
  CHECK_EQ(big->exit_code, 0);
  auto code = platform::process_output(probe({"exit", "42"}));
  REQUIRE(code.has_value());
  CHECK_EQ(code->exit_code, 42);
  auto in = platform::process_output(probe({"stdin"}));  // standard input is the null device
  REQUIRE(in.has_value());
  CHECK_EQ(in->out, std::string());
}

TEST_CASE("process: a missing program gives the system's not-found error") {
  TempDir dir;
  fs::create_directories(dir.path() / L"runtime" / L"node");
  // An existing folder with no program in it gives file-not-found, a missing folder on the way
  // gives path-not-found, and an unknown bare name gives file-not-found.
  struct Row {
    fs::path program;
    int code;
  } rows[] = {
      {dir.path() / L"runtime" / L"node" / L"node.exe", ERROR_FILE_NOT_FOUND},
      {dir.path() / L"otro" / L"node" / L"node.exe", ERROR_PATH_NOT_FOUND},
      {L"zevo_no_such_program", ERROR_FILE_NOT_FOUND},
  };
  for (const auto& r : rows) {
    platform::SpawnOptions o;
    o.program = r.program;
    o.pipe_stdout = true;
    auto child = platform::process_spawn(o);
    REQUIRE(!child.has_value());
    CHECK_EQ(child.error().code, r.code);
    // The shown error must be the plain system error for that code.
    CHECK_EQ(child.error().display(), platform::SysError::from_code(r.code).display());
  }
}

TEST_CASE("process: a bare name is never taken from the current folder") {
  TempDir dir;
  // A copy of the probe under a new name exists only in the folder made current below.
  fs::copy_file(child_probe(), dir.path() / L"zevo_cwd_only.exe");
  wchar_t old[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, old);
  SetCurrentDirectoryW(dir.path().c_str());
  platform::SpawnOptions o;
  o.program = L"zevo_cwd_only";
  auto from_cwd = platform::process_output(o);
  o.program = L"zevo_child_probe";  // beside the executable: found, ".exe" added
  o.args = {"exit", "5"};
  auto from_exe_dir = platform::process_output(o);
  // Restored before the REQUIREs, since a failed REQUIRE ends the case and would leave the process
  // in the temporary folder.
  SetCurrentDirectoryW(old);
  REQUIRE(!from_cwd.has_value());
  // 2: the copy in the current folder is not found.
  CHECK_EQ(from_cwd.error().code, 2);
  REQUIRE(from_exe_dir.has_value());
  CHECK_EQ(from_exe_dir->exit_code, 5);
}

TEST_CASE("stderr: a diagnostic line is written as UTF-8 with its line feed") {
  // The non-ASCII "Año" shows the line arrives as UTF-8 bytes.
  auto r = platform::process_output(probe({"stderr-line", "[zevo] datos: C:\\Año"}));
  REQUIRE(r.has_value());
  CHECK_EQ(r->err, std::string("[zevo] datos: C:\\Año\n"));
}

TEST_CASE("fail-fast: the process ends at once, no exit handler runs") {
  auto r = platform::process_output(probe({"fail-fast"}));
  REQUIRE(r.has_value());
  // Only the line written before the fail-fast appears; any exit handler's output would follow it.
  CHECK_EQ(r->out, std::string("before\n"));
  // The system reports a fail-fast end as STATUS_STACK_BUFFER_OVERRUN (its sub-code, 7, goes
  // to the error report); where the fail-fast path is missing the code itself is the exit code.
  const auto code = static_cast<DWORD>(r->exit_code);
  CHECK(code == 0xC0000409u || code == 7u);
}

TEST_CASE("browser: the address reaches the scheme's handler whole, & and all") {
  TempDir dir;
  const fs::path record = dir.path() / L"opened.txt";
  // A handler of our own for a scheme of our own, so no real browser is ever started.
  const std::wstring command =
      L"\"" + child_probe().wstring() + L"\" record \"" + record.wstring() + L"\" \"%1\"";
  HKEY key = nullptr;
  // A key under HKEY_CLASSES_ROOT with a URL Protocol value registers zevotest as a URL scheme.
  REQUIRE(RegCreateKeyExW(HKEY_CLASSES_ROOT, L"zevotest", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                          &key, nullptr) == ERROR_SUCCESS);
  // sizeof(wchar_t) bytes: only the terminator of the empty string.
  RegSetValueExW(key, L"URL Protocol", 0, REG_SZ, reinterpret_cast<const BYTE*>(L""),
                 sizeof(wchar_t));
  RegSetKeyValueW(key, L"shell\\open\\command", nullptr, REG_SZ, command.c_str(),
                  static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);

  const std::string url = "zevotest://localhost/ruta?a=1&b=dos&c=3";
  auto r = platform::open_in_default_browser(url);
  REQUIRE(r.has_value());
  std::string got;
  // 200 tries 50 ms apart, about 10 seconds in all.
  for (int i = 0; i < 200 && got.empty(); ++i) {  // the handler is not waited for
    if (auto f = platform::read_file(record)) got = *f;
    if (got.empty()) Sleep(50);
  }
  CHECK_EQ(got, url);
  // Removed before the second call, so that call finds no handler.
  RegDeleteTreeW(HKEY_CLASSES_ROOT, L"zevotest");

  // No handler for the scheme: the system's error, and nothing started.
  auto none = platform::open_in_default_browser("zevotest://otra");
  REQUIRE(!none.has_value());
  CHECK(none.error().code != 0);
  CHECK(!none.error().message.empty());
}

TEST_CASE(
    "system tool: taken from the system folder, never from the program's or the current one") {
  TempDir dir;
  // A decoy icacls.exe in the folder passed to the lookup; the lookup must ignore it.
  std::ofstream(dir.path() / L"icacls.exe") << "not the system's";
  const auto path = platform::find_system_tool("icacls", dir.path());
  REQUIRE(path.has_value());
  wchar_t sys[MAX_PATH];
  // GetSystemDirectoryW returns the length without the terminator, so the path is built from
  // exactly n characters.
  const UINT n = GetSystemDirectoryW(sys, MAX_PATH);
  CHECK(path->parent_path() == std::filesystem::path(std::wstring(sys, n)));
  CHECK(path->filename() == L"icacls.exe");
  CHECK(path->is_absolute());
  CHECK(std::filesystem::exists(*path));
  CHECK_EQ(platform::kProgramSuffix, std::string_view(".exe"));
}

TEST_CASE("ip address: both families are read, names and short forms are not") {
  const auto v4 = platform::ip_address_parse("192.0.2.10");
  REQUIRE(v4.has_value());
  // bits is the address width: 32 for IPv4, 128 for IPv6.
  CHECK_EQ(v4->bits, 32);
  CHECK(v4->bytes[0] == 192 && v4->bytes[1] == 0 && v4->bytes[2] == 2 && v4->bytes[3] == 10);
  const auto v6 = platform::ip_address_parse("::1");
  REQUIRE(v6.has_value());
  CHECK_EQ(v6->bits, 128);
  CHECK_EQ(static_cast<int>(v6->bytes[15]), 1);
  // Refused: the empty string, a host name, a three-part dotted form, an octet above 255,
  // bracketed IPv6 and a malformed run of colons.
  for (const char* text : {"", "localhost", "1.2.3", "256.1.1.1", "[::1]", ":::"})
    CHECK(!platform::ip_address_parse(text).has_value());
}

TEST_CASE("file lock: one exclusive holder at a time, across a move, and not kept by a child") {
  using platform::LockMode;
  TempDir dir;
  const fs::path path = dir.path() / L"profile.lock";
  // try_acquire fails outright on a system error and gives an empty inner value when the lock is
  // held elsewhere; free_now checks the first and returns the second.
  const auto free_now = [&] {
    auto lock = platform::FileLock::try_acquire(path, LockMode::exclusive);
    CHECK(lock.has_value());
    return lock && lock->has_value();
  };
  {
    auto first = platform::FileLock::try_acquire(path, LockMode::exclusive);
    REQUIRE(first.has_value() && first->has_value());
    CHECK(fs::exists(path));
    CHECK(!free_now());
    platform::FileLock moved = std::move(**first);
    first->reset();  // the moved-from holder releases nothing
    CHECK(!free_now());

    // The child starts while the lock is held, so a handle it inherited would keep the lock alive
    // after the drop.
    auto child = platform::process_spawn(probe({"sleep"}));
    REQUIRE(child.has_value());
    { platform::FileLock dropped = std::move(moved); }
    CHECK(free_now());  // the child started while it was held does not keep it
    CHECK(child->kill().has_value());
  }
  CHECK(free_now());
  CHECK(fs::exists(path));  // the file stays

  // A missing parent folder is not created, so acquiring fails with a system error.
  auto bad =
      platform::FileLock::try_acquire(dir.path() / L"missing" / L"profile.lock", LockMode::shared);
  REQUIRE(!bad.has_value());
  CHECK(!bad.error().message.empty());
}

TEST_CASE(
    "file lock: shared holders keep the exclusive one out; a waiter gets in at the downgrade") {
  using platform::FileLock;
  using platform::LockMode;
  TempDir dir;
  const fs::path path = dir.path() / L"profile.lock";
  const auto free_now = [&](LockMode mode) {
    auto lock = FileLock::try_acquire(path, mode);
    CHECK(lock.has_value());
    return lock && lock->has_value();
  };
  // Each row holds a lock in one mode and asks for another without waiting; the held lock is
  // released at the end of each pass.
  for (const test_support::LockModeCase c : test_support::kLockModeCases) {
    auto held = FileLock::acquire(path, c.held);
    REQUIRE(held.has_value());
    CHECK_EQ(free_now(c.asked), c.granted);
  }

  // A shared lock asked for while the exclusive one is held waits until the downgrade.
  auto cleaner = FileLock::try_acquire(path, LockMode::exclusive);
  REQUIRE(cleaner.has_value() && cleaner->has_value());
  std::atomic<bool> asking = false, granted = false;
  std::optional<std::expected<FileLock, platform::SysError>> reader;
  std::thread waiter([&] {
    asking = true;
    reader = FileLock::acquire(path, LockMode::shared);
    granted = true;
  });
  // asking only shows the thread reached the call; granted still false then shows acquire had not
  // returned.
  REQUIRE(test_support::eventually([&] { return asking.load(); }));
  CHECK(!granted);
  // The downgrade lets the waiting shared request in, so the join returns.
  CHECK((*cleaner)->downgrade().has_value());
  waiter.join();
  REQUIRE(reader.has_value() && reader->has_value());
  // With two shared holders another shared lock is free and an exclusive one is not.
  CHECK(free_now(LockMode::shared));
  CHECK(!free_now(LockMode::exclusive));
  cleaner->reset();
  CHECK(!free_now(LockMode::exclusive));  // the reader still holds it
  reader.reset();
  CHECK(free_now(LockMode::exclusive));
}

TEST_CASE("file lock: a link at its name is refused and nothing is made where it points") {
  TempDir dir;
  const fs::path link = dir.path() / L"profile.lock", target = dir.path() / L"elsewhere";
  // Wine before 9 answers success without making a link.
  const DWORD made = CreateSymbolicLinkW(link.c_str(), target.c_str(), 0)
                         ? GetFileAttributesW(link.c_str())
                         : INVALID_FILE_ATTRIBUTES;
  // Skipped when no link was made, or what was made is not a reparse point.
  if (made == INVALID_FILE_ATTRIBUTES || (made & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    std::printf("SKIP: no symbolic links on this system\n");
    return;
  }
  for (const auto mode : {platform::LockMode::shared, platform::LockMode::exclusive}) {
    // Both the waiting and the non-waiting forms must refuse the link, in either mode.
    CHECK(!platform::FileLock::try_acquire(link, mode).has_value());
    CHECK(!platform::FileLock::acquire(link, mode).has_value());
  }
  // Nothing is made at the target, so the lock never follows the link to create its file.
  CHECK(!fs::exists(target));
}
