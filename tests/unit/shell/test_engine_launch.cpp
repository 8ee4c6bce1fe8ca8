// Engine launch: a scripted engine (/bin/sh standing in for the runtime, a shell script as
// launcher.mjs) started for real, with real pipes and reader threads.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/saved_session.hpp"
#include "engine/engine_launch.hpp"
#include "engine/engine_slot.hpp"
#include "file_polling.hpp"
#include "scoped_env.hpp"
#include "temp_dir.hpp"
#include "test_engine_slot.hpp"
#include "webshell/testing.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::eventually;
using test_support::slurp;

namespace {

// /proc/<pid> stays while the process runs or is a zombie. Its absence means the process was
// reaped.
bool process_gone(std::int64_t pid) { return !fs::exists("/proc/" + std::to_string(pid)); }

class EngineLaunch : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(data_);
    fs::create_directories(resources_);
    // The main window must exist for the ready line's navigation to be recorded.
    app_.add_window("main");
  }
  // The engine: the shell interpreter as the runtime, `script` as launcher.mjs.
  void install_engine(const std::string& script) {
    fs::create_directories(resources_ / "runtime" / "node");
    // The runtime is a link to /bin/sh, which is handed launcher.mjs as its script: the script
    // sees that path as $0 and no further arguments.
    fs::create_symlink("/bin/sh", resources_ / "runtime" / "node" / "node");
    std::ofstream(resources_ / "launcher.mjs") << script;
  }

  std::optional<std::int64_t> held_pid() const { return slot_.held_pid(); }

  test_support::TempDir tmp_{"zevo-engine-launch"};
  // `resources_` and `data_` come from `root_`, which is declared earlier in the same statement,
  // so they can use it.
  const fs::path root_ = tmp_.path(), resources_ = root_ / "app", data_ = root_ / "data";
  test_support::ScopedEnv base_url_{"ZEVO_BASE_URL", std::nullopt};
  test_support::ScopedEnv data_dir_{"ZEVO_DATA_DIR"};
  webshell::testing::FakeApp app_;
  test_support::TestEngineSlot slot_{app_.handle()};  // after app_: it is dropped first
};

TEST_F(EngineLaunch, MissingRuntimeGivesSystemTextAndLeavesSlotEmpty) {
  // No runtime is installed: the error is the system text after a fixed prefix, and the slot stays
  // empty.
  auto launched = zevo::launch_engine(app_.handle(), resources_, data_);
  ASSERT_FALSE(launched.has_value());
  EXPECT_EQ(launched.error(), "No se pudo lanzar el motor: No such file or directory (os error 2)");
  EXPECT_EQ(held_pid(), std::nullopt);
}

TEST_F(EngineLaunch, EngineGetsTrimmedBaseUrlDataFolderAndScriptPath) {
  // The shell's own ZEVO_DATA_DIR is replaced by the data folder.
  setenv("ZEVO_DATA_DIR", "/somewhere/else", 1);
  setenv("ZEVO_BASE_URL", "  http://base.example:8080/anthropic \r\n", 1);
  // Writes to seen.part and renames it, so `eventually` never reads half a file. It then prints
  // the ready line and sleeps so the engine stays held.
  install_engine(
      "{ printf '%s\\n' \"$ZEVO_DATA_DIR\" \"$ZEVO_BASE_URL\" \"$0\" \"$#\"; } > "
      "\"$ZEVO_DATA_DIR/seen.part\"\n"
      "mv \"$ZEVO_DATA_DIR/seen.part\" \"$ZEVO_DATA_DIR/seen\"\n"
      "echo 'ZEVO_READY http://127.0.0.1:4321/'\n"
      "exec sleep 30\n");
  ASSERT_TRUE(zevo::launch_engine(app_.handle(), resources_, data_).has_value());
  ASSERT_TRUE(held_pid().has_value());

  ASSERT_TRUE(eventually([&] { return fs::exists(data_ / "seen"); }));
  // ZEVO_DATA_DIR is data_ rather than "/somewhere/else", the base URL is trimmed, $0 is the
  // launcher's path and $# is 0.
  EXPECT_EQ(slurp(data_ / "seen"), data_.string() + "\nhttp://base.example:8080/anthropic\n" +
                                       (resources_ / "launcher.mjs").string() + "\n0\n");
  // The output reader runs: the ready line navigates the main window.
  ASSERT_TRUE(app_.wait_for_navigations("main", 1));
  // One line "ZEVO_READY <url>" gives exactly one navigation of main to that URL.
  EXPECT_EQ(app_.navigations("main"), std::vector<std::string>{"http://127.0.0.1:4321/"});
}

TEST_F(EngineLaunch, RelativeResourceFolderIsTheCurrentFolder) {
  install_engine(
      "{ echo \"$0\"; pwd -P; } > \"$ZEVO_DATA_DIR/seen.part\"\n"
      "mv \"$ZEVO_DATA_DIR/seen.part\" \"$ZEVO_DATA_DIR/seen\"\n");
  auto before = fs::current_path();
  // The working folder is put back right after the launch, before any ASSERT, so a failure cannot
  // leave it changed.
  fs::current_path(resources_);
  auto launched = zevo::launch_engine(app_.handle(), ".", data_);
  fs::current_path(before);
  ASSERT_TRUE(launched.has_value()) << launched.error();
  ASSERT_TRUE(eventually([&] { return fs::exists(data_ / "seen"); }));
  // The relative "." is kept in $0, and the engine runs in the resource folder. The comparison
  // uses canonical because `pwd -P` resolves links in the temporary path.
  EXPECT_EQ(slurp(data_ / "seen"), "./launcher.mjs\n" + fs::canonical(resources_).string() + "\n");
}

TEST_F(EngineLaunch, HeldEngineThatExitedMakesLaunchReturnAtOnce) {
  // The script exits at once, so the held engine soon reports having exited.
  install_engine("echo run >> \"$ZEVO_DATA_DIR/runs\"\n");
  ASSERT_TRUE(zevo::launch_engine(app_.handle(), resources_, data_).has_value());
  auto first = held_pid();
  ASSERT_TRUE(first.has_value());
  ASSERT_TRUE(eventually([&] {
    // The slot's engine is read only under its mutex.
    std::lock_guard lock(slot_->mu);
    return slot_->engine->exited();
  }));

  // A held engine that has exited still makes the launch succeed without starting another: the pid
  // stays the same and "runs" has one line after 200 ms.
  ASSERT_TRUE(zevo::launch_engine(app_.handle(), resources_, data_).has_value());
  EXPECT_EQ(held_pid(), first);
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(slurp(data_ / "runs"), "run\n");
}

TEST_F(EngineLaunch, OverlappingLaunchesStartOneEngine) {
  // `exec` keeps the shell's pid for sleep, so the $$ written equals the held pid.
  install_engine("echo $$ >> \"$ZEVO_DATA_DIR/runs\"\nexec sleep 30\n");
  std::vector<std::thread> launches;
  // Eight launches race. After a 300 ms grace, "runs" holds exactly one pid and it is the held
  // one.
  for (int i = 0; i < 8; ++i) {
    launches.emplace_back(
        [&] { EXPECT_TRUE(zevo::launch_engine(app_.handle(), resources_, data_)); });
  }
  for (auto& t : launches) t.join();
  ASSERT_TRUE(eventually([&] { return !slurp(data_ / "runs").empty(); }));
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(slurp(data_ / "runs"), std::to_string(*held_pid()) + "\n");
}

TEST_F(EngineLaunch, NothingStartsAfterTheExitClosedTheSlot) {
  install_engine("echo run >> \"$ZEVO_DATA_DIR/runs\"\nexec sleep 30\n");
  ASSERT_TRUE(zevo::launch_engine(app_.handle(), resources_, data_).has_value());
  const auto first = held_pid();
  ASSERT_TRUE(first.has_value());
  ASSERT_TRUE(eventually([&] { return slurp(data_ / "runs") == "run\n"; }));

  // Closing empties the slot and ends the engine. A later launch still succeeds but holds nothing
  // and writes no second "run".
  zevo::close_engine_slot(app_.handle());
  EXPECT_EQ(held_pid(), std::nullopt);
  EXPECT_TRUE(eventually([&] { return process_gone(*first); }));

  // A sign-in that reaches the launch after the exit starts no engine that nobody would stop.
  ASSERT_TRUE(zevo::launch_engine(app_.handle(), resources_, data_).has_value());
  EXPECT_EQ(held_pid(), std::nullopt);
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(slurp(data_ / "runs"), "run\n");
}

TEST_F(EngineLaunch, KilledEngineIsReapedWithoutAnyoneWaiting) {
  install_engine("exec sleep 30\n");
  ASSERT_TRUE(zevo::launch_engine(app_.handle(), resources_, data_).has_value());
  // What the exit does: take the engine out of the slot and kill it, without waiting.
  std::optional<platform::Child> engine;
  {
    std::lock_guard lock(slot_->mu);
    // `take()` is called under the lock, the child is killed and then dropped without a wait. The
    // process must still disappear from /proc, so something reaps it.
    engine = slot_->take();
  }
  ASSERT_TRUE(engine.has_value());
  auto pid = engine->pid();
  ASSERT_TRUE(engine->kill().has_value());
  engine.reset();
  // Neither running nor a zombie: /proc forgets a process only once it is reaped.
  EXPECT_TRUE(eventually([&] { return process_gone(pid); }));
}

// When the display is lost the process ends at once: the engine is killed even while another
// thread (a sign-in in its pause) holds the slot's lock, and the handle stays where it is.
TEST_F(EngineLaunch, DisplayLossKillsTheHeldEngineWithoutTheLock) {
  install_engine("exec sleep 30\n");
  ASSERT_TRUE(zevo::launch_engine(app_.handle(), resources_, data_).has_value());
  const auto pid = held_pid();
  ASSERT_TRUE(pid.has_value());
  {
    // The test holds the slot's mutex throughout: the kill must not need that lock, or it would
    // block here.
    std::lock_guard held(slot_->mu);
    zevo::kill_engine_without_waiting(app_.handle());
    EXPECT_TRUE(eventually([&] { return process_gone(*pid); }));
  }
  // The kill leaves the handle in the slot, so the held pid is unchanged.
  EXPECT_EQ(held_pid(), pid);

  // Once the exit has taken the engine out, nothing is published any more.
  zevo::close_engine_slot(app_.handle());
  EXPECT_EQ(slot_->engine_kill_handle.load(), platform::kNoKillHandle);
  // With nothing published, and with no slot at all in `bare`, the call must just return.
  zevo::kill_engine_without_waiting(app_.handle());
  webshell::testing::FakeApp bare;  // no slot registered
  zevo::kill_engine_without_waiting(bare.handle());
}

TEST_F(EngineLaunch, WithoutSlotTheEngineStillStarts) {
  webshell::testing::FakeApp bare;
  install_engine("echo run > \"$ZEVO_DATA_DIR/runs\"\n");
  // `bare` has no slot registered, yet the launch starts the engine.
  ASSERT_TRUE(zevo::launch_engine(bare.handle(), resources_, data_).has_value());
  EXPECT_TRUE(eventually([&] { return slurp(data_ / "runs") == "run\n"; }));
}

// The saved-session start: token.txt's presence alone decides; a failure is one log line.
TEST_F(EngineLaunch, SavedSessionStartsEngineWhenTokenIsPresent) {
  enum class Token { none, empty_file, folder, dangling_link, fifo };
  struct Case {
    const char* name;
    Token token;
    bool starts;
  };
  // Only whether token.txt is present counts: an empty file or a folder starts the engine, while a
  // dangling link or a FIFO does not.
  const Case cases[] = {
      {"no token.txt", Token::none, false},
      {"empty token.txt", Token::empty_file, true},
      {"a folder named token.txt", Token::folder, true},
      {"token.txt linking nowhere", Token::dangling_link, false},
      {"a FIFO named token.txt", Token::fifo, false},  // the engine would wait on it
  };
  install_engine("echo run > \"$ZEVO_DATA_DIR/runs\"\nexec sleep 30\n");
  app_.set_resource_dir(resources_);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // `remove_all` also clears the folder case, so every case starts with no token.txt and no runs
    // file.
    fs::remove_all(data_ / "token.txt");
    fs::remove(data_ / "runs");
    switch (c.token) {
      case Token::none:
        break;
      case Token::empty_file:
        std::ofstream(data_ / "token.txt").flush();
        break;
      case Token::folder:
        fs::create_directory(data_ / "token.txt");
        break;
      case Token::dangling_link:
        fs::create_symlink(root_ / "missing", data_ / "token.txt");
        break;
      case Token::fifo:
        ASSERT_EQ(::mkfifo((data_ / "token.txt").c_str(), 0600), 0);
        break;
    }
    ::testing::internal::CaptureStderr();
    zevo::start_saved_session(app_.handle(), data_);
    // None of the cases logs anything, whether or not the engine starts.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(held_pid().has_value(), c.starts);
    if (c.starts) {
      EXPECT_TRUE(eventually([&] { return fs::exists(data_ / "runs"); }));
    }
    // The engine is killed and the slot emptied, so the next case is not judged by this case's
    // engine.
    std::lock_guard lock(slot_->mu);
    if (slot_->engine) (void)slot_->engine->kill();
    slot_->engine.reset();
  }
}

TEST_F(EngineLaunch, SavedSessionLogsLaunchFailure) {
  std::ofstream(data_ / "token.txt") << "t";
  app_.set_resource_dir(resources_);  // no runtime there
  ::testing::internal::CaptureStderr();
  zevo::start_saved_session(app_.handle(), data_);
  // A token is present but there is no runtime, so the failure becomes exactly one "[zevo] " line
  // and the slot stays empty.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[zevo] No se pudo lanzar el motor: No such file or directory (os error 2)\n");
  EXPECT_EQ(held_pid(), std::nullopt);
}

TEST_F(EngineLaunch, SavedSessionFallsBackToCurrentFolder) {
  std::ofstream(data_ / "token.txt") << "t";
  install_engine("echo \"$0\" > \"$ZEVO_DATA_DIR/runs\"\n");
  // With no resource folder available, the current folder is used, so $0 becomes "./launcher.mjs".
  app_.fail_resource_dir("no executable path");
  auto before = fs::current_path();
  fs::current_path(resources_);
  zevo::start_saved_session(app_.handle(), data_);
  fs::current_path(before);
  EXPECT_TRUE(held_pid().has_value());
  EXPECT_TRUE(eventually([&] { return slurp(data_ / "runs") == "./launcher.mjs\n"; }));
}

}  // namespace
