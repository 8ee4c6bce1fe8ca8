// The page-command dispatcher and the link command, with a fake `xdg-open` on PATH that records
// the arguments it was started with.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/dispatch.hpp"
#include "scoped_env.hpp"
#include "temp_dir.hpp"
#include "webshell/app.hpp"
#include "webshell/testing.hpp"

namespace fs = std::filesystem;
using nlohmann::json;
using ::testing::HasSubstr;

namespace {

// The prefix refusal's exact text. Tests compare against it to tell that refusal apart from the
// argument-check rejection, which differs.
constexpr const char* kRefused = "Solo se pueden abrir direcciones http o https.";

struct Answer {
  bool ok = false;
  json value;
};

// One page call, with a responder whose answer the test can wait for.
class Call {
 public:
  Call(const webshell::testing::FakeApp& app, std::string command, json args) {
    // The promise lives in a shared_ptr captured by the responder, so it outlives any copy of the
    // Invoke. The future is taken here, before the Invoke exists. A second answer would make
    // `set_value` throw.
    auto promise = std::make_shared<std::promise<Answer>>();
    answer_ = promise->get_future();
    invoke_ = std::make_unique<webshell::Invoke>(webshell::Invoke{
        std::move(command), std::move(args), webshell::Responder([promise](bool ok, const json& v) {
          promise->set_value({ok, v});
        }),
        "main", "main", std::make_shared<webshell::AppHandle>(app.handle())});
  }
  // Returns whether the dispatcher took the command; names it does not know give false and are
  // left to the shell.
  bool dispatch() { return zevo::dispatch_command(*invoke_); }
  bool answered_within(std::chrono::milliseconds ms) {
    return answer_.wait_for(ms) == std::future_status::ready;
  }
  Answer answer() {
    // After a 10 s wait the missing answer is recorded as a failure, but `get()` below still
    // blocks until an answer arrives.
    if (!answered_within(std::chrono::seconds(10))) ADD_FAILURE() << "no answer";
    return answer_.get();
  }

 private:
  std::unique_ptr<webshell::Invoke> invoke_;
  std::future<Answer> answer_;
};

class Dispatch : public ::testing::Test {
 protected:
  void SetUp() override {
    // The script writes record.part and then renames it to record in the same folder. Because of
    // that, `recorded()` never sees a half-written file.
    fs::create_directories(root_ / "bin");
    // Records its argument count and each argument on its own line; the file appears whole.
    std::ofstream(root_ / "bin" / "xdg-open")
        << "#!/bin/sh\n"
           "{ echo \"argc=$#\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > '"
        << (root_ / "record.part").string() << "'\nmv '" << (root_ / "record.part").string()
        << "' '" << (root_ / "record").string() << "'\n";
    fs::permissions(root_ / "bin" / "xdg-open", fs::perms::owner_all);
    const char* old_path = std::getenv("PATH");
    // The fake's folder goes first on PATH, so it is found before any real xdg-open.
    setenv("PATH", ((root_ / "bin").string() + ":" + (old_path ? old_path : "")).c_str(), 1);
  }

  // What the fake browser was started with, or "" when it was not started within `wait`.
  std::string recorded(std::chrono::milliseconds wait = std::chrono::seconds(10)) {
    // Polls every 20 ms until record exists or the deadline passes. It then reads whatever is
    // there, giving "" when the file never appeared.
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (!fs::exists(root_ / "record") && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::ifstream in(root_ / "record");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  test_support::TempDir tmp_{"zevo-dispatch"};
  const fs::path root_ = tmp_.path();
  test_support::ScopedEnv path_env_{"PATH"};
  webshell::testing::FakeApp app_;
};

TEST_F(Dispatch, OpenLinkHandsTheWholeAddressToTheBrowserAsOneArgument) {
  // The address holds spaces, quotes, $(...), backticks and a pipe. Since argc=1 and the line
  // comes back verbatim, no shell split or ran it, and /tmp/zevo-pwned staying absent confirms the
  // substitution never ran.
  const std::string url =
      "https://example.com/buscar?q=a b&x=\"1\"&y='2';$(touch /tmp/zevo-pwned)`id`|cat";
  Call call(app_, "zevo_abrir", {{"url", url}});
  EXPECT_TRUE(call.dispatch());
  // Answered before dispatch returns: the command runs at once.
  ASSERT_TRUE(call.answered_within(std::chrono::milliseconds(0)));
  const Answer a = call.answer();
  EXPECT_TRUE(a.ok);
  EXPECT_TRUE(a.value.is_null());
  EXPECT_EQ(recorded(), "argc=1\n" + url + "\n");
  EXPECT_FALSE(fs::exists("/tmp/zevo-pwned"));
}

TEST_F(Dispatch, OpenLinkAcceptsBareHttpPrefix) {
  Call call(app_, "zevo_abrir", {{"url", "http://"}});
  EXPECT_TRUE(call.dispatch());
  EXPECT_TRUE(call.answer().ok);
  EXPECT_EQ(recorded(), "argc=1\nhttp://\n");
}

TEST_F(Dispatch, OpenLinkRefusesAnythingButExactHttpOrHttpsPrefixes) {
  // The match is case-sensitive with no trimming: leading blanks are refused, other schemes too,
  // and "http:/x" and "https:" lack the "//".
  for (const char* url :
       {"HTTP://x/", "Https://x/", " http://x/", "\thttps://x/", "ftp://x/", "mailto:a@b.c",
        "file:///etc/passwd", "javascript:alert(1)", "http:/x", "https:", "", "//x/"}) {
    SCOPED_TRACE(url);
    Call call(app_, "zevo_abrir", {{"url", url}});
    EXPECT_TRUE(call.dispatch());
    const Answer a = call.answer();
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.value, kRefused);
  }
  // The 300 ms wait only gives a wrongly started browser time to write its record.
  EXPECT_EQ(recorded(std::chrono::milliseconds(300)), "");  // nothing was opened
}

TEST_F(Dispatch, OpenLinkWithoutATextUrlGetsTheShellRejectionAndOpensNothing) {
  // Missing, null, numeric and wrongly cased "url" all fail the argument check. That check runs
  // before the prefix check, so the message names "url" and differs from kRefused.
  for (const json& args :
       {json::object(), json{{"url", nullptr}}, json{{"url", 42}}, json{{"URL", "https://x/"}}}) {
    SCOPED_TRACE(args.dump());
    Call call(app_, "zevo_abrir", args);
    EXPECT_TRUE(call.dispatch());
    const Answer a = call.answer();
    EXPECT_FALSE(a.ok);
    ASSERT_TRUE(a.value.is_string());
    EXPECT_THAT(a.value.get<std::string>(), HasSubstr("url"));
    EXPECT_NE(a.value, kRefused);
  }
  EXPECT_EQ(recorded(std::chrono::milliseconds(300)), "");
}

TEST_F(Dispatch, OpenLinkReportsTheSystemErrorAloneWhenTheBrowserCannotStart) {
  fs::create_directories(root_ / "empty");
  // PATH holds only an empty folder, so no xdg-open can start. The answer is the system error text
  // with nothing added.
  setenv("PATH", (root_ / "empty").c_str(), 1);
  Call call(app_, "zevo_abrir", {{"url", "https://example.com/"}});
  EXPECT_TRUE(call.dispatch());
  const Answer a = call.answer();
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.value, "No such file or directory (os error 2)");
}

TEST_F(Dispatch, UnknownNamesAreLeftToTheShell) {
  // Names are matched exactly: any case change, blank, extra or missing character, empty name or
  // shell-style name gives false.
  for (const char* name : {"Zevo_abrir", "zevo_abrir ", " zevo_abrir", "ZEVO_ABRIR",
                           "iniciar_sesion2", "zevo_elegir_carpet", "", "core:app|version"}) {
    SCOPED_TRACE(name);
    Call call(app_, name, {{"url", "https://example.com/"}});
    EXPECT_FALSE(call.dispatch());
  }
  EXPECT_EQ(recorded(std::chrono::milliseconds(300)), "");
}

TEST_F(Dispatch, SignInArgumentsAreCheckedBeforeTheCommandRuns) {
  struct Case {
    json args;
    const char* names;  // the argument the rejection must name
  };
  // Each case misses or mistypes one argument, and the rejection must name that argument.
  for (const Case& c :
       {Case{json{{"usuario", "a@b.c"}}, "contrasena"}, Case{json{{"contrasena", "x"}}, "usuario"},
        Case{json{{"usuario", 1}, {"contrasena", "x"}}, "usuario"},
        Case{json{{"usuario", "a@b.c"}, {"contrasena", nullptr}}, "contrasena"}}) {
    SCOPED_TRACE(c.args.dump());
    Call call(app_, "iniciar_sesion", c.args);
    EXPECT_TRUE(call.dispatch());
    const Answer a = call.answer();
    EXPECT_FALSE(a.ok);
    ASSERT_TRUE(a.value.is_string());
    EXPECT_THAT(a.value.get<std::string>(), HasSubstr(c.names));
  }
}

TEST_F(Dispatch, SignInRunsAsATaskThatAnswersTheCommandsMessage) {
  // A blank e-mail is refused by the command itself, before any request.
  Call call(app_, "iniciar_sesion", {{"usuario", "   "}, {"contrasena", "secreto"}});
  EXPECT_TRUE(call.dispatch());
  const Answer a = call.answer();
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.value, "Escribí tu correo y tu contraseña.");
}

TEST_F(Dispatch, FolderCommandRejectsATitleThatIsNotText) {
  // A numeric "titulo" is rejected with a message naming it.
  Call call(app_, "zevo_elegir_carpeta", {{"titulo", 5}});
  EXPECT_TRUE(call.dispatch());
  const Answer a = call.answer();
  EXPECT_FALSE(a.ok);
  ASSERT_TRUE(a.value.is_string());
  EXPECT_THAT(a.value.get<std::string>(), HasSubstr("titulo"));
}

}  // namespace
