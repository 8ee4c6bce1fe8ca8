// The set-up step and the exit event, on a headless application with real folders and a real
// child process standing in for the engine.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/folder_picker_script.hpp"
#include "app/run_event.hpp"
#include "app/setup.hpp"
#include "engine/engine_slot.hpp"
#include "platform/file_lock.hpp"
#include "temp_dir.hpp"
#include "webshell/testing.hpp"

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

class Startup : public ::testing::Test {
 protected:
  void SetUp() override {
    app_.set_local_data_dir(data_);
    app_.set_resource_dir(root_ / "no-engine-here");
  }

  // Runs the set-up hook and returns what it wrote on standard error.
  std::string setup(std::expected<void, webshell::Error>* result) {
    ::testing::internal::CaptureStderr();
    *result = zevo::setup_app(app_.handle());
    app_.drain_main();
    return ::testing::internal::GetCapturedStderr();
  }

  test_support::TempDir tmp_{"zevo-startup"};
  const fs::path root_ = tmp_.path(), data_ = root_ / "data" / "dev.arudizuz.evevede";
  webshell::testing::FakeApp app_;
};

TEST_F(Startup, AnnouncesTheDataFolderCleansCookiesOpensTheWindowAndRegistersAnEmptySlot) {
  fs::create_directories(data_ / "webview2" / "Default");
  std::ofstream(data_ / "webview2" / "Default" / "Cookies") << "old session";

  std::expected<void, webshell::Error> result;
  const std::string err = setup(&result);
  ASSERT_TRUE(result.has_value()) << result.error().message;

  EXPECT_THAT(err, HasSubstr("[zevo] datos: " + data_.string() + "\n"));
  EXPECT_THAT(err, HasSubstr("[zevo] cookies del navegador interno borradas (1 archivo(s))\n"));
  EXPECT_FALSE(fs::exists(data_ / "webview2" / "Default" / "Cookies"));

  const auto windows = app_.created_windows();
  ASSERT_EQ(windows.size(), 1u);
  const webshell::WindowOptions& w = windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.title, "ZEVO Veda");
  EXPECT_EQ(w.width, 1200);
  EXPECT_EQ(w.height, 800);
  EXPECT_EQ(w.min_width, 900);
  EXPECT_EQ(w.min_height, 620);
  EXPECT_TRUE(w.center);
  EXPECT_EQ(w.theme, webshell::Theme::dark);
  EXPECT_EQ(w.data_directory, data_ / "webview2");
  ASSERT_EQ(w.init_scripts.size(), 1u);
  EXPECT_EQ(w.init_scripts[0].source, zevo::folder_picker_script());
  EXPECT_TRUE(w.init_scripts[0].main_frame_only);

  const auto slot = app_.handle().find_state<zevo::EngineSlot>();
  ASSERT_NE(slot, nullptr);
  EXPECT_FALSE(slot->engine.has_value());  // no token.txt: no engine
}

TEST_F(Startup, AWindowThatCannotBeCreatedFailsTheStepAfterTheCleanUpBeforeTheSlotAndTheEngine) {
  fs::create_directories(data_ / "webview2" / "Default");
  std::ofstream(data_ / "webview2" / "Default" / "Cookies") << "old session";
  // A saved session that must not be started: with no runtime beside the program, an attempt
  // would leave the "[zevo] No se pudo lanzar el motor: " line.
  std::ofstream(data_ / "token.txt") << "tok";
  app_.fail_create_window("no se pudo crear la ventana de prueba");

  std::expected<void, webshell::Error> result;
  const std::string err = setup(&result);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message, "no se pudo crear la ventana de prueba");
  EXPECT_EQ(app_.handle().find_state<zevo::EngineSlot>(), nullptr);
  EXPECT_THAT(err, Not(HasSubstr("motor")));
  // The clean-up comes before the window, so the failed window found the cookies gone.
  EXPECT_FALSE(fs::exists(data_ / "webview2" / "Default" / "Cookies"));
}

TEST_F(Startup, EveryInstanceHoldsTheProfileSharedAndOnlyOneThatFindsItFreeCleansIt) {
  using platform::FileLock;
  using platform::LockMode;
  fs::create_directories(data_ / "webview2" / "Default");
  std::ofstream(data_ / "webview2" / "Default" / "Cookies") << "in use";
  const fs::path lock_file = data_ / "webview2.lock";
  // Whether the profile's lock could be taken in `mode` now.
  const auto free_now = [&](LockMode mode) {
    auto lock = FileLock::try_acquire(lock_file, mode);
    EXPECT_TRUE(lock.has_value()) << lock.error().display();
    return lock && lock->has_value();
  };
  {
    // Another instance runs on the profile: its cookies stay, one line says so, the rest of the
    // step runs as before, and this instance holds the profile beside it.
    auto other = FileLock::try_acquire(lock_file, LockMode::shared);
    ASSERT_TRUE(other.has_value() && other->has_value());
    webshell::testing::FakeApp beside;
    beside.set_local_data_dir(data_);
    beside.set_resource_dir(root_ / "no-engine-here");
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(zevo::setup_app(beside.handle()).has_value());
    beside.drain_main();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_THAT(err, HasSubstr("[zevo] cookies del navegador interno no borradas: otra instancia "
                               "está usando el perfil\n"));
    EXPECT_THAT(err, Not(HasSubstr("borradas (")));
    EXPECT_TRUE(fs::exists(data_ / "webview2" / "Default" / "Cookies"));
    EXPECT_EQ(beside.created_windows().size(), 1u);
    EXPECT_NE(beside.handle().find_state<zevo::EngineSlot>(), nullptr);
    other->reset();
    EXPECT_FALSE(free_now(LockMode::exclusive)) << "the instance beside does not hold the profile";
  }

  // Once no other instance runs, a start cleans the profile and then holds it shared for as
  // long as it runs: later starts use it beside this one, none cleans it.
  std::expected<void, webshell::Error> result;
  EXPECT_THAT(setup(&result), HasSubstr("[zevo] cookies del navegador interno borradas (1 "
                                        "archivo(s))\n"));
  ASSERT_TRUE(result.has_value()) << result.error().message;
  EXPECT_FALSE(free_now(LockMode::exclusive));
  EXPECT_TRUE(free_now(LockMode::shared));
}

TEST_F(Startup, ASlotAlreadyRegisteredIsKept) {
  auto mine = std::make_shared<zevo::EngineSlot>();
  app_.handle().put_state(mine);
  std::expected<void, webshell::Error> result;
  setup(&result);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(app_.handle().find_state<zevo::EngineSlot>(), mine);
}

TEST_F(Startup, ExitEventKillsTheEngineInTheSlotAndEmptiesIt) {
  auto slot = std::make_shared<zevo::EngineSlot>();
  app_.handle().put_state(slot);
  platform::SpawnOptions o;
  o.program = "sleep";
  o.args = {"60"};
  auto child = platform::process_spawn(o);
  ASSERT_TRUE(child.has_value()) << child.error().display();
  slot->engine.emplace(std::move(*child));

  using Kind = webshell::RunEvent::Kind;
  for (Kind other : {Kind::ready, Kind::window_event, Kind::exit_requested}) {
    zevo::on_run_event(app_.handle(), webshell::RunEvent{other});
    ASSERT_TRUE(slot->engine.has_value());
    EXPECT_FALSE(slot->engine->exited());
  }

  // Keep a second handle on the process to watch it end after the slot dropped its own.
  const std::int64_t pid = slot->engine->pid();
  zevo::on_run_event(app_.handle(), webshell::RunEvent{Kind::exit});
  EXPECT_FALSE(slot->engine.has_value());
  bool gone = false;
  for (int i = 0; i < 500 && !gone; ++i) {
    gone = !fs::exists("/proc/" + std::to_string(pid)) || [&] {
      std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
      std::string s;
      std::getline(stat, s);
      return s.find(") Z ") != std::string::npos;
    }();
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(gone) << "the engine process " << pid << " is still running";

  // A second exit event, and one without any slot, do nothing.
  zevo::on_run_event(app_.handle(), webshell::RunEvent{Kind::exit});
  webshell::testing::FakeApp bare;
  zevo::on_run_event(bare.handle(), webshell::RunEvent{Kind::exit});
}

}  // namespace
