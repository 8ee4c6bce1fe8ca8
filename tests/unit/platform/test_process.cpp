// Child processes: real programs, real pipes, real signals.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "file_polling.hpp"
#include "platform/fs.hpp"
#include "platform/process.hpp"
#include "scoped_env.hpp"
#include "temp_dir.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::SpawnOptions;
using test_support::read_all;

namespace {

SpawnOptions sh(std::string script) {
  SpawnOptions o;
  o.program = "sh";  // looked up on PATH
  o.args = {"-c", std::move(script)};
  return o;
}

// A child that runs until it is killed.
SpawnOptions sleeper() {
  SpawnOptions o;
  o.program = "sleep";
  o.args = {"30"};
  return o;
}

// The process state letter from /proc, or 0 when the pid no longer names a child of ours.
char proc_state_of_our_child(std::int64_t pid) {
  // The child may be reaped between the open and the read, which then fails with ESRCH: that
  // counts as gone, like a file that is no longer there.
  std::string stat;
  try {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    stat.assign(std::istreambuf_iterator<char>(in), {});
  } catch (const std::exception&) {
    return 0;
  }
  if (stat.empty()) return 0;
  std::istringstream rest(stat.substr(stat.rfind(')') + 2));
  char state = 0;
  long ppid = 0;
  rest >> state >> ppid;
  return ppid == ::getpid() ? state : 0;
}

}  // namespace

TEST(ProcessOutput, CapturesBothStreamsAndTheExitCode) {
  auto r = platform::process_output(sh("printf out; printf err >&2; exit 3"));
  ASSERT_TRUE(r.has_value()) << r.error().display();
  EXPECT_EQ(r->out, "out");
  EXPECT_EQ(r->err, "err");
  EXPECT_EQ(r->exit_code, 3);
}

TEST(ProcessOutput, DrainsLargeOutputOnBothStreamsWithoutDeadlock) {
  auto r = platform::process_output(sh(
      "head -c 3000000 /dev/zero >&2; head -c 2000000 /dev/zero; head -c 1000000 /dev/zero >&2"));
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->out.size(), 2000000u);
  EXPECT_EQ(r->err.size(), 4000000u);
  EXPECT_EQ(r->exit_code, 0);
}

TEST(ProcessOutput, StdinIsTheNullDeviceAndSignalsGiveMinusOne) {
  auto r = platform::process_output(sh("cat; echo done"));  // would hang on an inherited terminal
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->out, "done\n");
  EXPECT_EQ(platform::process_output(sh("kill -9 $$"))->exit_code, -1);
}

TEST(ProcessSpawn, StartFailuresCarryTheSystemError) {
  for (const char* program : {"zevo-no-such-program", "/nonexistent/zevo", ""}) {
    SpawnOptions o;
    o.program = program;
    auto r = platform::process_spawn(o);
    ASSERT_FALSE(r.has_value()) << program;
    EXPECT_EQ(r.error().display(), "No such file or directory (os error 2)") << program;
  }
  test_support::TempDir dir{"zevo-proc"};  // a folder is not a program
  SpawnOptions o;
  o.program = dir.path();
  EXPECT_EQ(platform::process_spawn(o).error().code, EACCES);
}

TEST(ProcessSpawn, EnvironmentIsInheritedWithReplacements) {
  ::setenv("ZEVO_T_REPLACED", "parent", 1);
  ::setenv("ZEVO_T_KEPT", "kept", 1);
  auto o = sh("printf '%s|%s|%s' \"$ZEVO_T_REPLACED\" \"$ZEVO_T_KEPT\" \"$ZEVO_T_NEW\"");
  o.env_set = {{"ZEVO_T_REPLACED", "child"}, {"ZEVO_T_NEW", "a b;$(x)"}};
  EXPECT_EQ(platform::process_output(o)->out, "child|kept|a b;$(x)");

  o.env_set = {{"BAD=NAME", "x"}};
  EXPECT_FALSE(platform::process_output(o).has_value());
}

TEST(ProcessSpawn, ArgumentsReachTheProgramUnparsed) {
  SpawnOptions o;
  o.program = "/bin/echo";
  o.args = {"a b", "$HOME", "*", "; rm -rf /"};
  EXPECT_EQ(platform::process_output(o)->out, "a b $HOME * ; rm -rf /\n");
}

namespace {

// The descriptors a child holds, as `ls -l /proc/self/fd` run as that child lists them: number
// and target, without the directory ls itself reads them through.
enum class Start { output, spawn };  // through process_output, or process_spawn and a read
std::map<int, std::string> descriptors_of(const SpawnOptions& lister, Start how) {
  std::string listing;
  if (how == Start::output) {
    auto r = platform::process_output(lister);
    EXPECT_TRUE(r.has_value());
    if (r) listing = r->out;
  } else {
    auto child = platform::process_spawn(lister);
    EXPECT_TRUE(child.has_value());
    if (child) {
      auto out = child->take_stdout();
      listing = read_all(*out);
      child->wait();
    }
  }
  std::map<int, std::string> fds;
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);) {
    const auto arrow = line.find(" -> ");
    if (arrow == std::string::npos) continue;
    const std::string target = line.substr(arrow + 4);
    const auto number_start = line.rfind(' ', arrow - 1) + 1;
    const int fd = std::stoi(line.substr(number_start, arrow - number_start));
    const bool own_listing = target.starts_with("/proc/") && target.ends_with("/fd");
    if (!own_listing) fds[fd] = target;
  }
  return fds;
}

}  // namespace

// Descriptors this process holds without close-on-exec (inherited ones, or a library's) stay out
// of every child, whether its streams are pipes or inherited; the child keeps 0, 1 and 2.
TEST(ProcessSpawn, ChildrenGetOnlyTheirStandardStreams) {
  test_support::TempDir dir{"zevo-proc"};
  const auto stray = dir.path() / "stray";
  ASSERT_TRUE(platform::write_file(stray, "x").has_value());
  const int low = ::open(stray.c_str(), O_RDONLY);  // no O_CLOEXEC: exec alone would keep it
  ASSERT_GE(low, 3);
  const int high = ::fcntl(low, F_DUPFD, 900);  // far above the first free numbers
  ASSERT_GE(high, 900);

  SpawnOptions lister;
  lister.program = "/bin/ls";
  lister.args = {"-l", "/proc/self/fd"};
  lister.env_set = {{"LC_ALL", "C"}};
  lister.pipe_stdout = true;  // standard input and error inherited from this process
  for (const auto how : {Start::output, Start::spawn}) {
    const auto fds = descriptors_of(lister, how);
    EXPECT_FALSE(fds.empty()) << static_cast<int>(how);
    for (const auto& [fd, target] : fds)
      EXPECT_LE(fd, 2) << static_cast<int>(how) << ": the child holds " << fd << " -> " << target;
  }
  ::close(high);
  ::close(low);
}

TEST(Child, KillEndsTheChildAndIsHarmlessOnceItHasEnded) {
  auto child = platform::process_spawn(sleeper());
  ASSERT_TRUE(child.has_value());
  EXPECT_FALSE(child->exited());
  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_TRUE(child->kill().has_value());
  EXPECT_EQ(child->wait(), -1);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 10s);
  EXPECT_TRUE(child->exited());
  EXPECT_TRUE(child->kill().has_value());  // already reaped: nothing is signalled
}

// The kill handle (a pidfd) names this very child: it kills it, and once the child is reaped (its
// id free for another process) a kill through it reaches nobody.
TEST(Child, KillHandleKillsTheChildAndNobodyOnceItHasEnded) {
  auto child = platform::process_spawn(sleeper());
  ASSERT_TRUE(child.has_value());
  const auto pidfd = child->kill_handle();  // a pidfd here
  ASSERT_GE(pidfd, 0);
  EXPECT_EQ(::fcntl(static_cast<int>(pidfd), F_GETFD) & FD_CLOEXEC,
            FD_CLOEXEC);  // never inherited by children
  platform::process_kill_now(pidfd);
  EXPECT_EQ(child->wait(), -1);
  platform::process_kill_now(pidfd);                    // reaped: ESRCH, ignored
  platform::process_kill_now(platform::kNoKillHandle);  // none: nothing
  EXPECT_TRUE(child->exited());
}

TEST(Child, DroppedChildIsReapedSoNoZombieStays) {
  std::int64_t pid;
  {
    auto child = platform::process_spawn(sh("exit 0"));
    ASSERT_TRUE(child.has_value());
    pid = child->pid();
  }
  char state = 'Z';
  for (int i = 0; i < 500 && (state = proc_state_of_our_child(pid)) != 0; ++i)
    std::this_thread::sleep_for(10ms);
  EXPECT_EQ(state, 0) << "child " << pid << " still present in state " << state;
}

// A pipe end leaked into an unrelated child would keep the first child's output open.
TEST(Child, PipesDoNotLeakIntoOtherChildren) {
  auto o = sh("echo hi");
  o.pipe_stdout = true;
  auto first = platform::process_spawn(o);
  ASSERT_TRUE(first.has_value());
  auto second = platform::process_spawn(sleeper());
  ASSERT_TRUE(second.has_value());

  auto out = first->take_stdout();
  ASSERT_TRUE(out.has_value());
  EXPECT_FALSE(first->take_stdout().has_value());
  EXPECT_EQ(read_all(*out), "hi\n");  // returns at once: end of stream despite the sleeper
  EXPECT_FALSE(second->exited());
  second->kill();
  second->wait();
}

TEST(DefaultBrowser, AddressIsTheHandlersSingleArgumentWithNoShell) {
  test_support::TempDir dir{"zevo-proc"};
  const auto record = dir.path() / "args";
  const auto handler = dir.path() / "xdg-open";
  ASSERT_TRUE(platform::write_file(handler, "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"" +
                                                record.string() + ".tmp\"\nmv \"" +
                                                record.string() + ".tmp\" \"" + record.string() +
                                                "\"\n")
                  .has_value());
  ::chmod(handler.c_str(), 0755);
  const std::string old_path = std::getenv("PATH");
  test_support::ScopedEnv path_env("PATH", dir.path().string() + ":" + old_path);

  const std::string url =
      "https://example.com/a b?x=1&y=$(touch " + (dir.path() / "pwned").string() + ")`id`";
  ASSERT_TRUE(platform::open_in_default_browser(url).has_value());
  for (int i = 0; i < 500 && !fs::exists(record); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(platform::read_file(record).value_or(""), "1\n" + url + "\n");
  EXPECT_FALSE(fs::exists(dir.path() / "pwned"));

  ::setenv("PATH", dir.path().c_str(), 1);
  fs::remove(handler);
  EXPECT_EQ(platform::open_in_default_browser("https://example.com").error().code, ENOENT);
}

// Like a system tool, the handler comes only from absolute PATH folders: an xdg-open in the
// current folder is never started, whatever empty or relative entry names that folder.
TEST(DefaultBrowser, HandlerIsNeverTakenFromTheCurrentFolder) {
  test_support::TempDir dir{"zevo-proc"};
  const fs::path cwd = dir.path() / "cwd", bin = dir.path() / "bin", empty = dir.path() / "empty";
  const fs::path planted_ran = dir.path() / "planted-ran", record = dir.path() / "record";
  for (const auto& d : {cwd, bin, empty}) fs::create_directories(d);
  // A handler that writes its argument to `trace` (whole, through a rename); PATH has no /bin.
  const auto plant = [](const fs::path& file, const fs::path& trace) {
    const std::string t = trace.string();
    ASSERT_TRUE(platform::write_file(file, "#!/bin/sh\necho \"$1\" > \"" + t +
                                               ".tmp\"\n/bin/mv \"" + t + ".tmp\" \"" + t + "\"\n")
                    .has_value());
    ::chmod(file.c_str(), 0755);
  };
  plant(cwd / "xdg-open", planted_ran);
  struct InFolder {  // back to the folder the test started in, however the test ends
    fs::path old = fs::current_path();
    ~InFolder() { fs::current_path(old); }
  } in_cwd;
  fs::current_path(cwd);
  test_support::ScopedEnv path_env("PATH");

  const std::string paths[] = {
      "", ":", ".", "./", "../cwd", ":" + empty.string(), empty.string() + "::."};
  for (const auto& path : paths) {
    ::setenv("PATH", path.c_str(), 1);
    const auto r = platform::open_in_default_browser("https://example.com/");
    ASSERT_FALSE(r.has_value()) << "PATH=" << path;
    EXPECT_EQ(r.error().display(), "No such file or directory (os error 2)") << "PATH=" << path;
  }
  // With a handler in an absolute folder after the empty entry, that handler runs.
  plant(bin / "xdg-open", record);
  ::setenv("PATH", (":.:" + bin.string()).c_str(), 1);
  ASSERT_TRUE(platform::open_in_default_browser("https://example.com/").has_value());
  for (int i = 0; i < 500 && !fs::exists(record); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(platform::read_file(record).value_or(""), "https://example.com/\n");
  EXPECT_FALSE(fs::exists(planted_ran));
}

TEST(SystemTool, OwnFolderFirstThenPathNeverTheCurrentFolder) {
  test_support::TempDir tmp{"zevo-system-tool"};
  const fs::path own = tmp.path() / "own", path1 = tmp.path() / "path1", cwd = tmp.path() / "cwd";
  for (const auto& dir : {own, path1, cwd}) {
    fs::create_directories(dir);
    std::ofstream(dir / "tool") << "#!/bin/sh\n";
    fs::permissions(dir / "tool", fs::perms::owner_all);
  }
  const fs::path old_cwd = fs::current_path();
  fs::current_path(cwd);

  // The program's own folder comes first.
  test_support::ScopedEnv path_env("PATH", path1.string());
  EXPECT_EQ(platform::find_system_tool("tool", own), own / "tool");
  // Then PATH, in order.
  EXPECT_EQ(platform::find_system_tool("tool", tmp.path() / "nothing-here"), path1 / "tool");
  EXPECT_EQ(platform::find_system_tool("tool", std::nullopt), path1 / "tool");
  // Empty, "." and relative entries all name the current folder: skipped.
  ::setenv("PATH", (":.:cwd:../cwd:" + path1.string()).c_str(), 1);
  EXPECT_EQ(platform::find_system_tool("tool", std::nullopt), path1 / "tool");
  ::setenv("PATH", "::.", 1);
  EXPECT_EQ(platform::find_system_tool("tool", std::nullopt), std::nullopt);
  // A folder of that name is not a program, nor is a file that cannot be executed.
  fs::create_directories(tmp.path() / "dirs" / "tool");
  fs::create_directories(tmp.path() / "plain");
  std::ofstream(tmp.path() / "plain" / "tool") << "#!/bin/sh\n";
  ::setenv("PATH", (tmp.path() / "dirs").c_str(), 1);
  EXPECT_EQ(platform::find_system_tool("tool", tmp.path() / "plain"), std::nullopt);

  fs::current_path(old_cwd);
}
