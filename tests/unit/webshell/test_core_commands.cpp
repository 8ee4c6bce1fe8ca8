// The window shell's core commands, run against a scripted host: answers, argument errors,
// the event listeners' life, and the groups that this shell does not offer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../../../webshell/src/core_commands.hpp"
#include "webshell/testing.hpp"

namespace {

using nlohmann::json;
using webshell::detail::CoreCommands;

// Drives CoreCommands through a scripted CoreHost and checks each command's answer as it reaches
// the Responder passed with the call. ScriptedHost answers window, monitor and cursor queries from
// fixed data and records every page callback in a list that the event tests read back. The
// fixture's run helper builds one Invoke per command and requires that the command answer before
// run returns. Delivered is one recorded page callback: the window label, the callback number and
// the JSON payload.
struct Delivered {
  std::string window;
  std::uint64_t callback;
  json payload;
};

// Knows only the window labelled main, so any other label gives nullopt or the not-found text that
// the label tests expect. Its state fields are public so tests can change them between calls.
class ScriptedHost : public webshell::detail::CoreHost {
 public:
  // These values are the expected answers in the app and window table below: the version parts
  // print as 0.1.0, and inner gives position 10,20 and size 1200 by 800.
  ScriptedHost() {
    ctx.package_info.name = "ZEVO Veda";
    ctx.package_info.version = {0, 1, 0, "", ""};
    ctx.config.identifier = "dev.arudizuz.evevede";
    main.title = "ZEVO Veda";
    main.inner = {10, 20, 1200, 800};
    main.maximized = false;
    main.dark = true;
  }
  const webshell::Context& context() const override { return ctx; }
  webshell::AppHandle app_handle() override { return fake.handle(); }
  std::vector<std::string> window_labels() override { return {"main"}; }
  std::optional<webshell::detail::WindowQuery> query_window(std::string_view label) override {
    if (label != "main") return std::nullopt;
    return main;
  }
  // Flips the stored flag, so a later is_maximized query sees the change through query_window,
  // which returns main by value.
  std::expected<void, std::string> toggle_maximize(std::string_view label) override {
    if (label != "main") return std::unexpected("window not found: " + std::string(label));
    main.maximized = !main.maximized;
    return {};
  }
  std::expected<void, std::string> toggle_devtools(std::string_view) override { return {}; }
  // Two screens side by side. The monitor_from_point test relies on x 1700 falling within B's
  // span, which starts at 1600, and on x -5 falling within neither screen.
  std::vector<webshell::detail::MonitorInfo> monitors() override {
    return {{"A", {0, 0, 1600, 1000}, {0, 0, 1600, 960}, 1},
            {"B", {1600, 0, 800, 600}, {1600, 0, 800, 600}, 2}};
  }
  std::optional<webshell::detail::MonitorInfo> primary_monitor() override { return monitors()[0]; }
  std::optional<webshell::detail::MonitorInfo> window_monitor(std::string_view) override {
    return monitors()[0];
  }
  std::optional<webshell::detail::Point> cursor_position() override {
    return webshell::detail::Point{5, 6};
  }
  // Records the call instead of running any script, so tests can count deliveries and check their
  // window, callback number and payload.
  void run_page_callback(std::string_view label, std::uint64_t cb, const json& payload) override {
    delivered.push_back({std::string(label), cb, payload});
  }

  webshell::Context ctx;
  webshell::detail::WindowQuery main;
  webshell::testing::FakeApp fake;
  std::vector<Delivered> delivered;
};

// One answer: whether the responder resolved or rejected, and the value it carried. A rejection's
// value is the error text.
struct Outcome {
  bool ok = false;
  json value;
};

class CoreCommandsTest : public ::testing::Test {
 protected:
  // Defaults to empty object arguments and the main window, so most cases name only the command.
  Outcome run(const std::string& command, json args = json::object(),
              const std::string& window = "main") {
    Outcome out;
    bool answered = false;
    // The responder writes into out through a reference capture, so an answer is seen only if it
    // arrives before run returns.
    webshell::Invoke call{command,
                          std::move(args),
                          webshell::Responder([&](bool ok, const json& v) {
                            answered = true;
                            out = {ok, v};
                          }),
                          window,
                          window,
                          nullptr};
    commands.run(call);
    // Every command here must answer synchronously. A missing answer fails the test, and run then
    // returns the default ok false with a null value.
    EXPECT_TRUE(answered) << command;
    return out;
  }

  ScriptedHost host;
  // Declared after host, because members are built in declaration order and commands is
  // constructed from host.
  CoreCommands commands{host};
};

// None of these commands takes arguments, so each one reads the calling window, which run gives as
// main.
TEST_F(CoreCommandsTest, AnswersOfTheAppAndWindowGroups) {
  const std::vector<std::pair<std::string, json>> cases = {
      {"core:app|name", "ZEVO Veda"},
      {"core:app|version", "0.1.0"},
      {"core:app|identifier", "dev.arudizuz.evevede"},
      {"core:app|supports_multiple_windows", true},
      {"core:window|title", "ZEVO Veda"},
      {"core:window|inner_size", json{{"width", 1200}, {"height", 800}}},
      {"core:window|inner_position", json{{"x", 10}, {"y", 20}}},
      {"core:window|is_maximized", false},
      {"core:window|theme", "dark"},
      {"core:window|get_all_windows", json::array({"main"})},
      {"core:webview|webview_size", json{{"width", 1200}, {"height", 800}}},
      {"core:window|cursor_position", json{{"x", 5.0}, {"y", 6.0}}},
  };
  // Each case is checked on its own, so one wrong answer does not hide the rest. The streamed text
  // names the command in the failure output.
  for (const auto& [command, expected] : cases) {
    auto out = run(command);
    EXPECT_TRUE(out.ok) << command << ": " << out.value;
    EXPECT_EQ(out.value, expected) << command;
  }
}

// An explicit label overrides the calling window. The label main answers, an unknown label echoes
// the host's not-found text, and a non-string label is rejected with text naming the label key.
TEST_F(CoreCommandsTest, WindowQueriesNameTheirWindow) {
  EXPECT_EQ(run("core:window|title", {{"label", "main"}}).value, "ZEVO Veda");
  auto missing = run("core:window|title", {{"label", "other"}});
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.value, "window not found: other");
  auto bad = run("core:window|title", {{"label", 3}});
  EXPECT_FALSE(bad.ok);
  EXPECT_THAT(bad.value.get<std::string>(), testing::HasSubstr("`label`"));
}

// Each toggle goes through the host, so two toggles bring the flag back to its starting value of
// false.
TEST_F(CoreCommandsTest, MaximiseToggleFlipsTheWindow) {
  EXPECT_TRUE(run("core:window|internal_toggle_maximize").ok);
  EXPECT_EQ(run("core:window|is_maximized").value, true);
  EXPECT_TRUE(run("core:window|internal_toggle_maximize").ok);
  EXPECT_EQ(run("core:window|is_maximized").value, false);
}

// 1700 lies in B's span, from 1600 to 2400. -5 lies left of both screens, so the answer is JSON
// null. A text coordinate is an argument error.
TEST_F(CoreCommandsTest, MonitorFromPointPicksTheScreenOrNull) {
  EXPECT_EQ(run("core:window|monitor_from_point", {{"x", 1700}, {"y", 10}}).value["name"], "B");
  EXPECT_EQ(run("core:window|monitor_from_point", {{"x", -5}, {"y", 10}}).value, nullptr);
  EXPECT_FALSE(run("core:window|monitor_from_point", {{"x", "1"}, {"y", 10}}).ok);
}

// Each case runs as core:path plus the command. For rejected cases, expected holds a piece of text
// that must appear in the error.
TEST_F(CoreCommandsTest, PathTextOperations) {
  struct Case {
    std::string command;
    json args;
    json expected;  // a string error part when rejected
    bool ok;
  };
  // join drops b's trailing slash and lets ../c cancel b, giving a/c. resolve restarts at the last
  // absolute part, /z, giving /z/w. normalize turns an empty path into a single dot.
  const std::vector<Case> cases = {
      {"basename", {{"path", "/a/b/c.txt"}}, "c.txt", true},
      {"basename", {{"path", "/a/b/c.txt"}, {"ext", ".txt"}}, "c", true},
      {"basename", {{"path", "/a/b/"}}, "b", true},
      {"dirname", {{"path", "/a/b/c.txt"}}, "/a/b", true},
      {"dirname", {{"path", "c.txt"}}, ".", true},
      {"dirname", {{"path", "/"}}, "has no parent folder", false},
      {"extname", {{"path", "/a/b/c.tar.gz"}}, "gz", true},
      {"extname", {{"path", "/a/b/c"}}, "has no extension", false},
      {"is_absolute", {{"path", "/a"}}, true, true},
      {"is_absolute", {{"path", "a"}}, false, true},
      {"join", {{"paths", {"a", "b/", "../c"}}}, "a/c", true},
      {"join", {{"paths", {"a", 1}}}, "expected a list of strings", false},
      {"normalize", {{"path", "/a/./b/../c/"}}, "/a/c", true},
      {"normalize", {{"path", ""}}, ".", true},
      {"resolve", {{"paths", {"/x", "y", "/z", "w"}}}, "/z/w", true},
      {"basename", json::object(), "missing required key path", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + " " + c.args.dump());
    auto out = run("core:path|" + c.command, c.args);
    // ASSERT ends the whole test at the first case whose outcome differs, before get<std::string>
    // could throw on a non-string value.
    ASSERT_EQ(out.ok, c.ok) << out.value;
    if (c.ok) {
      EXPECT_EQ(out.value, c.expected);
    } else {
      EXPECT_THAT(out.value.get<std::string>(), testing::HasSubstr(c.expected.get<std::string>()));
    }
  }
}

// Directory 6 resolves against the fake's document folder. A relative path is appended to it,
// while a path that climbs out with .. or an absolute path is refused.
TEST_F(CoreCommandsTest, ResolveDirectoryStaysInsideItsFolder) {
  host.fake.set_document_dir("/home/ana/Documentos");
  EXPECT_EQ(run("core:path|resolve_directory", {{"directory", 6}, {"path", "proyectos/x"}}).value,
            "/home/ana/Documentos/proyectos/x");
  EXPECT_EQ(run("core:path|resolve_directory", {{"directory", 6}}).value, "/home/ana/Documentos");
  EXPECT_FALSE(run("core:path|resolve_directory", {{"directory", 6}, {"path", "../secreto"}}).ok);
  EXPECT_FALSE(run("core:path|resolve_directory", {{"directory", 6}, {"path", "/etc"}}).ok);
  // When the folder lookup fails, the lookup's own message becomes the answer. An unknown
  // directory number is rejected.
  host.fake.fail_document_dir("no hay carpeta de documentos");
  EXPECT_EQ(run("core:path|resolve_directory", {{"directory", 6}}).value,
            "no hay carpeta de documentos");
  EXPECT_FALSE(run("core:path|resolve_directory", {{"directory", 999}}).ok);
}

// The listen answer is the listener id. It also appears in each delivered payload, and unlisten
// takes it as eventId.
TEST_F(CoreCommandsTest, EventsReachListenersUntilTheyGo) {
  auto id = run("core:event|listen", {{"event", "tick"}, {"handler", 7}});
  ASSERT_TRUE(id.ok);
  run("core:event|listen", {{"event", "other"}, {"handler", 8}});
  // Only the tick listener fires, so there is one delivery, to main, with callback 7. The listener
  // for other, with handler 8, is untouched.
  EXPECT_TRUE(run("core:event|emit", {{"event", "tick"}, {"payload", {{"n", 1}}}}).ok);
  ASSERT_EQ(host.delivered.size(), 1u);
  EXPECT_EQ(host.delivered[0].window, "main");
  EXPECT_EQ(host.delivered[0].callback, 7u);
  EXPECT_EQ(host.delivered[0].payload,
            (json{{"event", "tick"}, {"id", id.value}, {"payload", {{"n", 1}}}}));

  // emit_to another window reaches no one here.
  run("core:event|emit_to",
      {{"target", {{"kind", "Window"}, {"label", "other"}}}, {"event", "tick"}});
  // A window target labelled other matches no listener. The plain string target main does match,
  // raising the count to two.
  EXPECT_EQ(host.delivered.size(), 1u);
  run("core:event|emit_to", {{"target", "main"}, {"event", "tick"}});
  EXPECT_EQ(host.delivered.size(), 2u);

  // After unlisten, the tick emit reaches nobody and the count stays at two.
  run("core:event|unlisten", {{"event", "tick"}, {"eventId", id.value}});
  run("core:event|emit", {{"event", "tick"}});
  EXPECT_EQ(host.delivered.size(), 2u);

  // A new document in the window drops its listeners.
  commands.forget_page("main");
  // forget_page on main also removed the listener for other, with handler 8, so this emit adds
  // nothing.
  run("core:event|emit", {{"event", "other"}});
  EXPECT_EQ(host.delivered.size(), 2u);

  // A listen with no handler is rejected, and so is an emit with an empty event name.
  EXPECT_FALSE(run("core:event|listen", {{"event", "tick"}}).ok);  // no handler
  EXPECT_FALSE(run("core:event|emit", {{"event", ""}}).ok);
}

// Groups this shell does not offer reject with text that names the command itself. An unknown
// command in a known group and an unknown group both get the same not-found wording.
TEST_F(CoreCommandsTest, GroupsThisShellDoesNotOfferSaySo) {
  for (const char* command : {"core:image|new", "core:menu|popup", "core:tray|set_title"}) {
    auto out = run(command);
    EXPECT_FALSE(out.ok);
    EXPECT_THAT(out.value.get<std::string>(), testing::HasSubstr("not supported in this shell"));
    EXPECT_THAT(out.value.get<std::string>(), testing::HasSubstr(command));
  }
  // A resources close is rejected even when a rid is given.
  EXPECT_FALSE(run("core:resources|close", {{"rid", 3}}).ok);
  EXPECT_EQ(run("core:window|nonsense").value, "command `core:window|nonsense` not found");
  EXPECT_EQ(run("core:nobar").value, "command `core:nobar` not found");
}

}  // namespace
