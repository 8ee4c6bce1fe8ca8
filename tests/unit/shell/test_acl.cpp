// Admission of page calls against the program's real permission table, and the matchers it
// rests on.
#include <gtest/gtest.h>

#include <string>

#include "app/generated_context.hpp"
#include "webshell/acl.hpp"

using webshell::acl::Caller;

namespace {

const webshell::acl::Resolved& table() {
  static const webshell::Context ctx = zevo::generated_context();
  return ctx.acl;
}

Caller local_page(std::string_view window = "main") {
  return Caller{window, window, true, "zevo://localhost/index.html"};
}

Caller remote_page(std::string_view url, std::string_view window = "main") {
  return Caller{window, window, false, url};
}

struct Case {
  const char* command;
  Caller caller;
  bool admitted;
};

void check(const Case& c) {
  EXPECT_EQ(webshell::acl::admit(table(), c.command, c.caller), c.admitted)
      << c.command << " from " << c.caller.window_label << " "
      << (c.caller.local ? std::string("local page") : std::string(c.caller.url));
}

TEST(Admission, LocalPagesOfMainReachEveryOwnAndCoreCommand) {
  for (const Case& c : {
           Case{"iniciar_sesion", local_page(), true},
           Case{"zevo_abrir", local_page(), true},
           Case{"zevo_elegir_carpeta", local_page(), true},
           Case{"core:window|title", local_page(), true},
           Case{"core:window|inner_size", local_page(), true},
           Case{"core:event|listen", local_page(), true},
           Case{"core:window|internal_toggle_maximize", local_page(), true},
           // Only queries of the window: no retitling, resizing, hiding or closing.
           Case{"core:window|set_title", local_page(), false},
           Case{"core:window|set_size", local_page(), false},
           Case{"core:window|hide", local_page(), false},
           Case{"core:window|close", local_page(), false},
           Case{"core:webview|create_webview_window", local_page(), false},
           // A misspelt name is refused by the table, before any dispatcher.
           Case{"iniciar_sesión", local_page(), false},
           Case{"zevo_abrir ", local_page(), false},
           Case{"core:window|Title", local_page(), false},
       })
    check(c);
}

TEST(Admission, EnginePageOnLoopbackMayOnlyOpenLinksAndPickFolders) {
  for (const char* url : {
           "http://127.0.0.1:4312/",
           "http://127.0.0.1:1/ui/index.html?x=1&y=%20#frag",
           "http://127.0.0.1/",
           "http://localhost/",
           "http://localhost:8080/app?q#top",
           "HTTP://LOCALHOST:9/",
       }) {
    for (const char* command : {"zevo_abrir", "zevo_elegir_carpeta"})
      check({command, remote_page(url), true});
    for (const char* command :
         {"iniciar_sesion", "core:event|listen", "core:window|title", "core:app|version"})
      check({command, remote_page(url), false});
  }
}

TEST(Admission, OtherPagesAndOtherWindowsCallNothing) {
  for (const char* url : {
           "https://127.0.0.1:4312/",
           "https://localhost/",
           "http://[::1]:4312/",
           "http://192.168.1.20:4312/",
           "http://127.0.0.2:4312/",
           "http://localhost.:4312/",
           "http://127.0.0.1.example.com/",
           "http://example.com/?http://127.0.0.1:1/",
           "ws://127.0.0.1:4312/",
           "not a url",
           "",
       }) {
    for (const char* command : {"zevo_abrir", "zevo_elegir_carpeta", "iniciar_sesion"})
      check({command, remote_page(url), false});
  }
  for (const char* label : {"other", "Main", "main2", ""}) {
    check({"iniciar_sesion", local_page(label), false});
    check({"core:window|title", local_page(label), false});
    check({"zevo_abrir", remote_page("http://127.0.0.1:4312/", label), false});
  }
}

TEST(Admission, DeniedGrantWinsAndSwitchGovernsOwnCommands) {
  webshell::acl::Resolved t;
  webshell::acl::Grant local;
  local.windows = {"main"};
  t.allowed["zevo_abrir"] = {local};
  t.denied["zevo_abrir"] = {local};
  EXPECT_FALSE(webshell::acl::admit(t, "zevo_abrir", local_page()));
  t.denied.clear();
  EXPECT_TRUE(webshell::acl::admit(t, "zevo_abrir", local_page()));

  // Switch on: a command missing from the table is refused; off: own commands pass from local
  // pages, but never core commands nor remote pages.
  EXPECT_FALSE(webshell::acl::admit(t, "iniciar_sesion", local_page()));
  t.app_acl = false;
  EXPECT_TRUE(webshell::acl::admit(t, "iniciar_sesion", local_page()));
  EXPECT_FALSE(webshell::acl::admit(t, "core:window|title", local_page()));
  EXPECT_FALSE(webshell::acl::admit(t, "iniciar_sesion", remote_page("http://127.0.0.1:1/")));
}

TEST(Admission, RefusalText) {
  EXPECT_EQ(webshell::acl::not_allowed_text("iniciar_sesion"),
            "Command iniciar_sesion not allowed by ACL");
}

TEST(UrlPattern, PortForms) {
  struct Row {
    const char* pattern;
    const char* url;
    bool matches;
  };
  for (const Row& r : {
           Row{"http://127.0.0.1:*", "http://127.0.0.1:65535/a", true},
           Row{"http://localhost:8080", "http://localhost:8080/", true},
           Row{"http://localhost:8080", "http://localhost:8081/", false},
           Row{"http://localhost:8080", "http://localhost/", false},
           // No port in the pattern: the scheme's default port only, written or not.
           Row{"http://localhost", "http://localhost/", true},
           Row{"http://localhost", "http://localhost:80/", true},
           Row{"http://localhost", "http://localhost:8080/", false},
           Row{"http://[::1]:*", "http://[::1]:3000/", true},
           Row{"HTTP://LocalHost:*", "http://localhost:3000/", true},
       }) {
    auto p = webshell::acl::UrlPattern::compile(r.pattern);
    ASSERT_TRUE(p) << r.pattern;
    EXPECT_EQ(p->text(), r.pattern);
    EXPECT_EQ(p->matches(r.url), r.matches) << r.pattern << " ~ " << r.url;
  }
}

TEST(UrlPattern, RefusesWhatItCannotMatchExactly) {
  for (const char* bad : {"", "127.0.0.1:*", "http://", "http://*:*", "http://*.example.com",
                          "http://localhost:*/path", "http://localhost:*?q", "http://u@localhost",
                          "http://localhost:port", "http://localhost:70000", "http://[::1",
                          "1http://localhost", "http://[zz]:1"})
    EXPECT_FALSE(webshell::acl::UrlPattern::compile(bad)) << bad;
}

TEST(LabelMatches, Wildcards) {
  struct Row {
    const char* pattern;
    const char* label;
    bool matches;
  };
  for (const Row& r : {
           Row{"main", "main", true},
           Row{"main", "main2", false},
           Row{"main", "mai", false},
           Row{"main", "", false},
           Row{"*", "", true},
           Row{"*", "anything", true},
           Row{"m?in", "main", true},
           Row{"m?in", "min", false},
           Row{"w-*", "w-1", true},
           Row{"w-*", "x-1", false},
           Row{"*-end", "a-b-end", true},
           Row{"a*b*c", "aXbYbZc", true},
           Row{"a*b*c", "aXbYc-", false},
           Row{"", "", true},
       })
    EXPECT_EQ(webshell::acl::label_matches(r.pattern, r.label), r.matches)
        << r.pattern << " ~ " << r.label;
}

}  // namespace
