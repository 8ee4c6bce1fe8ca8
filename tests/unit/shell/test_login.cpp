// The sign-in command end to end without a window: a real session server on 127.0.0.1, a real
// data folder, and a fake engine (a shell script standing in for the runtime) started for real.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/engine_slot.hpp"
#include "file_polling.hpp"
#include "http_stub.hpp"
#include "scoped_env.hpp"
#include "signin/login.hpp"
#include "temp_dir.hpp"
#include "test_engine_slot.hpp"
#include "webshell/testing.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::eventually;
using test_support::ScopedEnv;
using test_support::slurp;
using test_support::StubServer;

namespace {

// The exact refusal text for blank input. Per the cases below, an e-mail made only of whitespace
// (tabs, line ends, non-breaking and wide Unicode spaces included) counts as blank, while a
// password counts only when it is empty: " " is accepted later.
const std::string kBlankFields = "Escribí tu correo y tu contraseña.";

// The state letter follows the last ')' and one space, because the command name inside the
// parentheses may itself hold ')' or spaces. For "1234 (sleep) S 1 ..." the ')' is at index 11, so
// line[13] is 'S' and the process is alive. A missing stat file means the process is gone and
// reaped.
bool alive(std::int64_t pid) {
  // A killed engine is reaped in the background; until then it shows as a zombie.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  auto close = line.rfind(')');
  // The size check keeps line[close + 2] in range when the line is cut short after ')'.
  return close != std::string::npos && line.size() > close + 2 && line[close + 2] != 'Z';
}

// Each test gets its own temporary root holding a data folder and an app folder, a stub session
// server, an environment that points the client at that server, and a fake app whose handle feeds
// both sign_in and the engine slot.
class Login : public ::testing::Test {
 protected:
  void SetUp() override {
    // The engine: records its pid and the token it found, then waits to be stopped.
    fs::create_directories(resources_ / "runtime" / "node");
    // exec replaces the shell, so the pid written to engines.log is the pid of the sleeping
    // process the slot holds and later stops. The two can then be compared directly.
    std::ofstream(resources_ / "runtime" / "node" / "node")
        << "#!/bin/sh\n"
           "echo $$ >> \"$ZEVO_DATA_DIR/engines.log\"\n"
           "exec sleep 60\n";
    // Without the execute bit, starting the engine would fail in every test, not just the one that
    // removes the runtime.
    fs::permissions(resources_ / "runtime" / "node" / "node", fs::perms::owner_all);
    std::ofstream(resources_ / "launcher.mjs") << "// not read by the stand-in runtime\n";

    app_.set_local_data_dir(data_);
    app_.set_resource_dir(resources_);
    app_.add_window("main");
  }

  // Kills every logged engine that is still running so no `sleep 60` outlives the test. The alive
  // check skips pids that have already been reaped.
  void TearDown() override {
    for (auto pid : engines_started())
      if (alive(pid)) ::kill(static_cast<pid_t>(pid), SIGKILL);
  }

  std::expected<void, std::string> sign_in(const std::string& user, const std::string& password) {
    return zevo::sign_in(app_.handle(), user, password);
  }

  std::optional<std::int64_t> held_pid() const { return slot_.held_pid(); }

  // Pids in start order, one per engine launch, so the size counts launches. The result is empty
  // while engines.log does not exist yet.
  std::vector<std::int64_t> engines_started() {
    std::vector<std::int64_t> pids;
    std::ifstream log(data_ / "engines.log");
    for (std::int64_t pid; log >> pid;) pids.push_back(pid);
    return pids;
  }

  // Waits for the engine now held to have started, and returns its pid.
  std::int64_t running_engine() {
    // The slot can hold a pid before the script has run its echo, so the code polls the log until
    // that pid shows up. If nothing is held, it records a failure and returns -1.
    auto pid = held_pid();
    EXPECT_TRUE(pid);
    if (!pid) return -1;
    EXPECT_TRUE(eventually([&] {
      auto started = engines_started();
      return std::find(started.begin(), started.end(), *pid) != started.end();
    }));
    return *pid;
  }

  // The development account: any e-mail, password "right"; "empty@x" gets an empty token.
  StubServer server_{[](const httplib::Request& req, httplib::Response& res) {
    auto body = nlohmann::json::parse(req.body);
    // A 401 here is what sign_in turns into "Correo o contraseña incorrectos.", as
    // FailuresLeaveTokenAndEngineAlone checks.
    if (body["password"] == "wrong") {
      res.status = 401;
      return;
    }
    std::string email = body["email"];
    // The token is derived from the e-mail: "a@x" yields "tok-a@x". This lets each test tell which
    // sign-in last wrote token.txt.
    res.set_content(nlohmann::json{{"token", email == "empty@x" ? "" : "tok-" + email}}.dump(),
                    "application/json");
  }};
  test_support::NoProxyEnv clean_env_;
  // Members are built in declaration order, so server_ already exists when its URL is read here.
  // Likewise tmp_ exists before root_ takes its path.
  ScopedEnv base_url_{"ZEVO_BASE_URL", server_.url("/anthropic")};
  test_support::TempDir tmp_{"zevo-login"};
  const fs::path root_ = tmp_.path(), data_ = root_ / "data", resources_ = root_ / "app";
  webshell::testing::FakeApp app_;
  test_support::TestEngineSlot slot_{app_.handle()};  // after app_: it is dropped first
};

}  // namespace

TEST_F(Login, BlankFieldsAreRefusedBeforeAnythingHappens) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "pw"}, {" \t\r\n\v\f", "pw"}, {"\u00a0\u2003\u3000", "pw"}, {"a@b", ""}, {"", ""},
  };
  for (const auto& [user, password] : cases)
    EXPECT_EQ(sign_in(user, password), std::unexpected(kBlankFields)) << user << "|" << password;
  // Nothing reached the server, nothing was saved and no engine was started: the refusal happens
  // before any work.
  EXPECT_TRUE(server_.seen().empty());
  EXPECT_FALSE(fs::exists(data_ / "token.txt"));
  EXPECT_FALSE(held_pid());
}

TEST_F(Login, SignInSendsTrimmedEmailSavesTokenAndStartsEngine) {
  // The e-mail loses surrounding whitespace, including U+00A0 and U+2028, while the password " "
  // is sent unchanged.
  ASSERT_TRUE(sign_in("\u00a0 dev@zevo.local\t\r\n\u2028", " "));
  EXPECT_EQ(server_.seen().at(0).body, R"({"email":"dev@zevo.local","password":" "})");
  EXPECT_EQ(slurp(data_ / "token.txt"), "tok-dev@zevo.local");
  struct stat st {};
  ASSERT_EQ(::stat((data_ / "token.txt").c_str(), &st), 0);
  // The saved token is readable and writable only by its owner.
  EXPECT_EQ(st.st_mode & 0777, 0600);
  EXPECT_TRUE(alive(running_engine()));

  // An empty token is saved as an empty file and the engine is restarted.
  ASSERT_TRUE(sign_in("empty@x", "pw"));
  EXPECT_TRUE(fs::exists(data_ / "token.txt"));
  EXPECT_EQ(slurp(data_ / "token.txt"), "");
  running_engine();
  EXPECT_EQ(engines_started().size(), 2u);
}

// The stale file follows the token file's temporary naming. The killed shell dies holding its
// flock, and the kernel releases that lock at death. sign_in must then delete the half-written
// file while still writing the real token.
TEST_F(Login, SignInRemovesTheTemporaryTokenFileOfAKilledWriter) {
  fs::create_directories(data_);
  const fs::path stale = data_ / ".token.txt.tmp-4242-0-7";
  // A writer killed with its temporary file open, locked and half written.
  const std::string writer =
      "exec 9>'" + stale.string() + "'; flock 9; printf tok- >&9; kill -KILL $$";
  (void)std::system(("sh -c \"" + writer + "\"").c_str());
  ASSERT_EQ(slurp(stale), "tok-");

  ASSERT_TRUE(sign_in("a@x", "pw"));
  EXPECT_EQ(slurp(data_ / "token.txt"), "tok-a@x");
  EXPECT_FALSE(fs::exists(stale));
  running_engine();
}

TEST_F(Login, NewSignInReplacesTheRunningEngineAfterAPause) {
  ASSERT_TRUE(sign_in("a@x", "pw"));
  auto first = running_engine();

  auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(sign_in("b@x", "pw"));
  // Replacing a running engine waits at least 600 ms; the test checks only this lower bound.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 600ms);
  auto second = running_engine();
  EXPECT_NE(first, second);
  EXPECT_TRUE(eventually([&] { return !alive(first); }));
  EXPECT_TRUE(alive(second));
  EXPECT_EQ(slurp(data_ / "token.txt"), "tok-b@x");
}

TEST_F(Login, FailuresLeaveTokenAndEngineAlone) {
  ASSERT_TRUE(sign_in("a@x", "pw"));
  auto engine = running_engine();

  EXPECT_EQ(sign_in("a@x", "wrong"),
            std::unexpected(std::string("Correo o contraseña incorrectos.")));
  EXPECT_EQ(slurp(data_ / "token.txt"), "tok-a@x");
  EXPECT_EQ(held_pid(), engine);

  // token.txt cannot be replaced when a folder stands in its place (root cannot either).
  fs::remove(data_ / "token.txt");
  // A non-empty folder cannot be replaced by a file through rename, so saving fails whatever the
  // caller's privileges. The error carries the OS error number.
  fs::create_directories(data_ / "token.txt" / "inside");
  auto saved = sign_in("b@x", "pw");
  ASSERT_FALSE(saved);
  EXPECT_TRUE(saved.error().starts_with("No se pudo guardar la sesión: ")) << saved.error();
  EXPECT_NE(saved.error().find(" (os error "), std::string::npos) << saved.error();
  EXPECT_TRUE(fs::is_directory(data_ / "token.txt" / "inside"));
  EXPECT_EQ(held_pid(), engine);
  EXPECT_TRUE(alive(engine));
  EXPECT_EQ(engines_started().size(), 1u);
}

TEST_F(Login, EngineThatCannotStartLeavesTheTokenSavedAndTheSlotEmpty) {
  ASSERT_TRUE(sign_in("a@x", "pw"));
  auto engine = running_engine();

  // With the runtime gone the launch fails with ENOENT. The token is still saved first, then the
  // slot is left empty and the old engine is stopped.
  fs::remove(resources_ / "runtime" / "node" / "node");
  auto result = sign_in("b@x", "pw");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "No se pudo lanzar el motor: No such file or directory (os error 2)");
  EXPECT_EQ(slurp(data_ / "token.txt"), "tok-b@x");
  EXPECT_FALSE(held_pid());
  EXPECT_TRUE(eventually([&] { return !alive(engine); }));
}

// When the resource folder cannot be resolved, the runtime is looked for relative to the working
// folder. The old working folder is restored before asserting, so a failure cannot leave later
// tests in the wrong folder.
TEST_F(Login, WithoutAResourceFolderTheEngineIsLookedForInTheWorkingFolder) {
  app_.fail_resource_dir("no executable path");
  auto old_cwd = fs::current_path();
  fs::current_path(resources_);
  auto result = sign_in("a@x", "pw");
  fs::current_path(old_cwd);
  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(alive(running_engine()));
}

// Two concurrent sign-ins both succeed. Eventually only one logged engine is alive, and the token
// is from whichever sign-in saved last.
TEST_F(Login, SimultaneousSignInsLeaveExactlyOneEngine) {
  ASSERT_TRUE(sign_in("a@x", "pw"));
  running_engine();

  std::expected<void, std::string> r1, r2;
  std::thread t1([&] { r1 = sign_in("b@x", "pw"); });
  std::thread t2([&] { r2 = sign_in("c@x", "pw"); });
  t1.join();
  t2.join();
  ASSERT_TRUE(r1);
  ASSERT_TRUE(r2);

  auto kept = running_engine();
  EXPECT_TRUE(eventually([&] {
    auto started = engines_started();
    return std::count_if(started.begin(), started.end(), [](auto pid) { return alive(pid); }) == 1;
  }));
  EXPECT_TRUE(alive(kept));
  auto token = slurp(data_ / "token.txt");
  EXPECT_TRUE(token == "tok-b@x" || token == "tok-c@x") << token;
}
