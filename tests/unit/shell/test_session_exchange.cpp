// The session exchange against real HTTP servers on 127.0.0.1.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "compressor.hpp"
#include "data/base_url.hpp"
#include "file_polling.hpp"
#include "http_stub.hpp"
#include "platform/text.hpp"
#include "product.hpp"
#include "raw_port.hpp"
#include "scoped_env.hpp"
#include "signin/builtin_roots.hpp"
#include "signin/proxy_env.hpp"
#include "signin/session_exchange.hpp"
#include "temp_dir.hpp"
#include "test_certificate.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::Compressor;
using test_support::RawPort;
using test_support::ScopedEnv;
using test_support::StubServer;
using zevo::request_token_at;

namespace {

const std::string kContactFailed = "No pudimos contactar el servidor: ";
const std::string kDecodeFailed = "Respuesta inesperada del servidor: error decoding response body";
const std::string kNoToken = "El servidor no devolvió un token.";

// Results as text, so that a failed comparison shows both sides readably.
std::string token(const std::string& t) { return "token [" + t + "]"; }
std::string fails(const std::string& message) { return "message [" + message + "]"; }
std::string attempt(std::string_view base, const std::string& email, const std::string& password,
                    const zevo::HttpTimeouts& timeouts = {}) {
  auto result = request_token_at(base, email, password, timeouts);
  return result ? token(*result) : fails(result.error());
}

void answer(httplib::Response& res, int status, const std::string& body = "",
            const std::string& type = "application/json") {
  res.status = status;
  if (!body.empty()) res.set_content(body, type.c_str());
}

class SessionExchange : public ::testing::Test {
 protected:
  test_support::NoProxyEnv clean_env_;
};

}  // namespace

TEST(ServerRoot, RemovesTrailingSlashesThenAnthropicSuffixesAsPlainText) {
  struct Case {
    const char* base;
    const char* root;
  } cases[] = {
      {"https://h/anthropic", "https://h"},
      {"https://h/anthropic/", "https://h"},
      {"https://h/anthropic/anthropic///", "https://h"},
      {"https://h//anthropic", "https://h/"},
      {"https://h/Anthropic", "https://h/Anthropic"},
      {"https://h/anthropic/v1/", "https://h/anthropic/v1"},
      {"https://h/x?q=1", "https://h/x?q=1"},
      {"https://h/anthropic/x/anthropic", "https://h/anthropic/x"},
      {"/anthropic/anthropic///", ""},
      {"///anthropic//anthropic/", "///anthropic/"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(zevo::server_root(c.base), c.root) << c.base;
  EXPECT_EQ(zevo::server_root(zevo::default_base_url()),
            "https://" + std::string(zevo::product::kDefaultServerHost));
}

TEST_F(SessionExchange, PostsCompactJsonToTheSessionPathOfTheRoot) {
  StubServer server([](const httplib::Request&, httplib::Response& res) {
    answer(res, 200, R"({"token":"t"})");
  });
  struct Case {
    const char* suffix;
    const char* target;
  } cases[] = {
      {"", "/api/session"},
      {"/anthropic", "/api/session"},
      {"/anthropic/", "/api/session"},
      {"/anthropic/anthropic///", "/api/session"},
      {"//anthropic", "//api/session"},
      {"/Anthropic", "/Anthropic/api/session"},
      {"/anthropic/v1/", "/anthropic/v1/api/session"},
      {"/base?x=1", "/base?x=1/api/session"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(attempt(server.url(c.suffix), "e", "p"), token("t")) << c.suffix;
  auto seen = server.seen();
  ASSERT_EQ(seen.size(), std::size(cases));
  for (std::size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].method, "POST");
    EXPECT_EQ(seen[i].target, cases[i].target) << cases[i].suffix;
  }

  // Quotes, reverse solidi and control characters escaped; everything else sent as UTF-8.
  ASSERT_EQ(attempt(server.url(), "a\"b\\c ñ 日本", " p\t\x01 "), token("t"));
  const auto last = server.seen().back();
  EXPECT_EQ(last.body, "{\"email\":\"a\\\"b\\\\c ñ 日本\",\"password\":\" p\\t\\u0001 \"}");
  EXPECT_EQ(last.content_type, "application/json");
  EXPECT_EQ(last.accept, "*/*");
  EXPECT_EQ(last.authorization, "");
}

TEST_F(SessionExchange, AddressesThatCannotBeRequestedAreBuilderErrors) {
  EXPECT_EQ(attempt("/anthropic//anthropic//", "e", "p"), fails(kContactFailed + "builder error"));
  EXPECT_EQ(attempt("", "e", "p"), fails(kContactFailed + "builder error"));
  EXPECT_EQ(attempt("ftp://127.0.0.1:2121/anthropic", "e", "p"),
            fails(kContactFailed + "builder error for url (ftp://127.0.0.1:2121/api/session)"));
  EXPECT_EQ(attempt("file:///srv/anthropic", "e", "p"),
            fails(kContactFailed + "builder error for url (file:///srv/api/session)"));
  EXPECT_EQ(attempt("ftp://user:secret@127.0.0.1:2121/anthropic", "e", "p"),
            fails(kContactFailed + "builder error for url (ftp://127.0.0.1:2121/api/session)"));
  // A scheme without slashes is still an absolute address (of a scheme that cannot be requested),
  // written back as the WHATWG parser does.
  EXPECT_EQ(attempt("localhost:8080/anthropic", "e", "p"),
            fails(kContactFailed + "builder error for url (localhost:8080/api/session)"));
  EXPECT_EQ(
      attempt("Zevo:\u00f1 dos?a b#c`d/anthropic", "e", "p"),
      fails(kContactFailed + "builder error for url (zevo:%C3%B1 dos?a%20b#c%60d/api/session)"));
}

TEST_F(SessionExchange, AddressIsSentAsABrowserWritesIt) {
  StubServer server([](const httplib::Request&, httplib::Response& res) {
    answer(res, 200, R"({"token":"t"})");
  });
  const std::string port = std::to_string(server.port());
  struct Case {
    std::string base;
    const char* target;
  } cases[] = {
      {server.url("/mi carpeta/\u00e4/anthropic"), "/mi%20carpeta/%C3%A4/api/session"},
      {"http:\\\\127.0.0.1:" + port + "\\b", "/b/api/session"},
      {"http:127.0.0.1:" + port + "/c", "/c/api/session"},
      {"HTTP://0x7f.1:" + port + "/a/./b/%2e%2E/d", "/a/d/api/session"},
      {server.url("/x?%zz&a=%41"), "/x?%zz&a=%41/api/session"},
      {server.url("/^{}|"), "/%5E%7B%7D|/api/session"},
      // The address is never cut short: a NUL in the path is sent encoded.
      {server.url("/ok/") + std::string(1, '\0') + "junk/anthropic", "/ok/%00junk/api/session"},
  };
  for (const auto& c : cases) EXPECT_EQ(attempt(c.base, "e", "p"), token("t")) << c.base;
  auto seen = server.seen();
  ASSERT_EQ(seen.size(), std::size(cases));
  for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i].target, cases[i].target);

  // A NUL in the host, like any address that does not parse, is a builder error.
  EXPECT_EQ(attempt("http://127.0.0.1" + std::string(1, '\0') + "x:" + port, "e", "p"),
            fails(kContactFailed + "builder error"));
  EXPECT_EQ(attempt("http://127.0.0.1:99999/anthropic", "e", "p"),
            fails(kContactFailed + "builder error"));
  EXPECT_EQ(server.seen().size(), std::size(cases));
}

TEST_F(SessionExchange, StatusesAndBodiesDecideTheAnswer) {
  struct Case {
    int status;
    std::string body;
    std::string result;
  } cases[] = {
      {401, R"({"token":"leaked"})", fails("Correo o contraseña incorrectos.")},
      {403, "", fails("El servidor respondió 403. Intentá de nuevo en un momento.")},
      {500, R"({"token":"x"})",
       fails("El servidor respondió 500. Intentá de nuevo en un momento.")},
      {302, "", fails("El servidor respondió 302. Intentá de nuevo en un momento.")},
      {201, R"({"token":"created"})", token("created")},
      {204, "", fails(kDecodeFailed)},
      {200, "", fails(kDecodeFailed)},
      {200, "<html>", fails(kDecodeFailed)},
      {200, "{\"token\":\"\xFF\"}", fails(kDecodeFailed)},
      {200, "[{\"token\":\"a\"}]", fails(kNoToken)},
      {200, R"("token")", fails(kNoToken)},
      {200, R"({})", fails(kNoToken)},
      {200, R"({"Token":"a"})", fails(kNoToken)},
      {200, R"({"token":null})", fails(kNoToken)},
      {200, R"({"token":42})", fails(kNoToken)},
      {200, R"({"token":{"v":"a"}})", fails(kNoToken)},
      {200, R"({"token":["a"]})", fails(kNoToken)},
      {200, R"({"user":{"token":"inner"}})", fails(kNoToken)},
      {200, R"([{"token":"a"},"token"])", fails(kNoToken)},
      // Only the top-level member counts, and of two the later one, as in a parsed object.
      {200, R"({"x":[{"token":"inner"}],"token":"outer","y":{"token":1}})", token("outer")},
      {200, R"({"token":"first","token":"second"})", token("second")},
      {200, R"({"token":"first","token":null})", fails(kNoToken)},
      {200, R"({"token":[],"token":"last"})", token("last")},
      {200, R"({"tok\u0065n":"escaped name"})", token("escaped name")},
      {200, R"({"token":""})", token("")},
      {200, R"({"token":"  spaced\n ","user":1})", token("  spaced\n ")},
      {200, R"({"token":"\u00e9\"\\\/ñ"})", token("é\"\\/ñ")},
      // White space inside strings is content, escaped quotes and reverse solidi included.
      {200, "{ \"token\" :\r\n\t \"x\\\\\\\"  y\\\\  \" , \"n\" : [ 1 ,\n 2 ] }",
       token("x\\\"  y\\  ")},
  };
  std::atomic<std::size_t> current = 0;
  StubServer server([&](const httplib::Request&, httplib::Response& res) {
    const auto& c = cases[current];
    answer(res, c.status, c.body);
  });
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    current = i;
    EXPECT_EQ(attempt(server.url("/anthropic"), "e", "p"), cases[i].result)
        << cases[i].status << " " << cases[i].body;
  }
}

TEST_F(SessionExchange, SuccessBodyMustBeExactlyOneJsonDocument) {
  using namespace std::string_literals;
  const std::string doc = R"({"token":"a"})";
  const struct Case {
    std::string body;
    bool accepted;
  } cases[] = {
      {doc, true},
      {" \t\r\n" + doc + " \t\r\n", true},  // JSON white space on either side
      {doc + "\0"s, false},
      {doc + "\0junk"s, false},
      {doc + " \0 "s, false},
      {"{\"token\":\"a\0b\"}"s, false},
      {doc + " x", false},
      {doc + "}", false},
      {doc + doc, false},
      {doc + "\n" + doc, false},
      {doc + " 1", false},
      {doc + "\f", false},            // form feed: white space elsewhere, not in JSON
      {doc + "\u00a0", false},        // no-break space
      {"\xEF\xBB\xBF" + doc, false},  // byte-order mark
      {"[1,2", false},
      // White space separates tokens, whatever its amount.
      {"{\"token\":\"a\",\"n\":[1 \t\r\n 2]}", false},
      {"{\"token\":\"a\",\"b\":tr  ue}", false},
      {"{\"token\":\"a\",\"n\":[1" + std::string(100'000, ' ') + ",2]}" +
           std::string(100'000, '\n'),
       true},
  };
  std::atomic<std::size_t> current = 0;
  StubServer server([&](const httplib::Request&, httplib::Response& res) {
    answer(res, 200, cases[current].body);
  });
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    current = i;
    EXPECT_EQ(attempt(server.url(), "e", "p"),
              cases[i].accepted ? token("a") : fails(kDecodeFailed))
        << "case " << i << ": " << nlohmann::json(cases[i].body).dump(-1, ' ', true);
  }
}

TEST_F(SessionExchange, CredentialsInTheAddressTravelOnlyAsBasicAuthorization) {
  StubServer server([](const httplib::Request&, httplib::Response& res) {
    answer(res, 200, R"({"token":"t"})");
  });
  const std::string base =
      "http://us%40er:p%3Ass@127.0.0.1:" + std::to_string(server.port()) + "/anthropic";
  ASSERT_EQ(attempt(base, "e", "p"), token("t"));
  EXPECT_EQ(server.seen().at(0).authorization, "Basic dXNAZXI6cDpzcw==");  // "us@er:p:ss"
  EXPECT_EQ(server.seen().at(0).target, "/api/session");

  RawPort closed(RawPort::Mode::refusing);
  const std::string closed_base = "http://user:secret@" + closed.url().substr(7) + "/anthropic";
  EXPECT_EQ(
      attempt(closed_base, "e", "p"),
      fails(kContactFailed + "error sending request for url (" + closed.url() + "/api/session)"));
}

TEST_F(SessionExchange, RedirectsFollowTheirRules) {
  // /hop/N redirects N more times with `code`, then the target answers with a token that
  // names the method it saw.
  StubServer other([](const httplib::Request& req, httplib::Response& res) {
    answer(res, 200, nlohmann::json{{"token", req.method}}.dump());
  });
  StubServer server([&](const httplib::Request& req, httplib::Response& res) {
    auto path = req.path;
    if (path == "/loop") return res.set_redirect("/loop", 302);
    if (path == "/no-target") return answer(res, 307);
    if (path == "/away") return res.set_redirect(other.url("/landed"), 307);
    if (path == "/two-targets") {
      res.status = 307;
      res.set_header("Location", "/hop/307/0");
      res.set_header("Location", other.url("/landed"));
      return;
    }
    if (path.starts_with("/hop/")) {
      auto rest = path.substr(5);
      auto slash = rest.find('/');
      int code = std::stoi(rest.substr(0, slash)), left = std::stoi(rest.substr(slash + 1));
      if (left > 0)
        return res.set_redirect("/hop/" + std::to_string(code) + "/" + std::to_string(left - 1),
                                code);
    }
    answer(res, 200, nlohmann::json{{"token", req.method + ":" + req.body}}.dump());
  });
  auto via = [&](const std::string& path) { return attempt(server.url(path + "?"), "e", "p"); };

  // 307 and 308 repeat the POST with its body; 301, 302 and 303 continue as a GET without one.
  EXPECT_EQ(via("/hop/307/1"), token(R"(POST:{"email":"e","password":"p"})"));
  EXPECT_EQ(via("/hop/308/2"), token(R"(POST:{"email":"e","password":"p"})"));
  for (int code : {301, 302, 303})
    EXPECT_EQ(via("/hop/" + std::to_string(code) + "/1"), token("GET:")) << code;

  // Ten redirects in a row are followed; the eleventh is an error naming the address that sent it.
  EXPECT_EQ(via("/hop/302/9"), token("GET:"));
  EXPECT_EQ(via("/hop/307/10"), token(R"(POST:{"email":"e","password":"p"})"));
  EXPECT_EQ(via("/hop/307/11"), fails(kContactFailed + "error following redirect for url (" +
                                      server.url("/hop/307/1") + ")"));
  EXPECT_EQ(via("/loop"), fails(kContactFailed + "error following redirect for url (" +
                                server.url("/loop") + ")"));

  // Of two targets, the first is followed.
  EXPECT_EQ(via("/two-targets"), token(R"(POST:{"email":"e","password":"p"})"));

  // A redirect without a target is the answer itself.
  EXPECT_EQ(via("/no-target"), fails("El servidor respondió 307. Intentá de nuevo en un momento."));

  // Credentials stay behind when the redirect leads to another port.
  const std::string base = "http://u:pw@127.0.0.1:" + std::to_string(server.port()) + "/away?";
  EXPECT_EQ(attempt(base, "e", "p"), token("POST"));
  EXPECT_EQ(server.seen().back().authorization, "Basic dTpwdw==");
  EXPECT_EQ(other.seen().back().authorization, "");
}

TEST_F(SessionExchange, RedirectTargetsResolveAgainstTheAddressThatSentThem) {
  // The first request of each attempt is sent to `location` with a 307; the next one answers
  // with a token naming the method and the target it saw.
  std::string location;
  std::atomic<bool> redirected = false;
  StubServer server([&](const httplib::Request& req, httplib::Response& res) {
    if (!redirected.exchange(true)) {
      res.status = 307;
      res.set_header("Location", location);
      return;
    }
    answer(res, 200, nlohmann::json{{"token", req.method + " " + req.target}}.dump());
  });
  const std::string port = std::to_string(server.port());
  struct Case {
    std::string location;
    const char* target;
  } cases[] = {
      {"#frag", "/raiz/api/session"},
      {"otra", "/raiz/api/otra"},
      {"../x?%zz&a=%41", "/raiz/x?%zz&a=%41"},
      {"/q?", "/q?"},
      {"/mi carpeta/\u00e4?q=a b#f", "/mi%20carpeta/%C3%A4?q=a%20b"},
      {"\\\\127.0.0.1:" + port + "\\y", "/y"},
      {"//127.0.0.1:" + port + "/z", "/z"},
      {"http:cosa", "/raiz/api/cosa"},
  };
  for (const auto& c : cases) {
    location = c.location;
    redirected = false;
    EXPECT_EQ(attempt("http://u:pw@127.0.0.1:" + port + "/raiz", "e", "p"),
              token(std::string("POST ") + c.target))
        << c.location;
    EXPECT_EQ(server.seen().back().authorization, "Basic dTpwdw==") << "same host and port";
  }
}

TEST_F(SessionExchange, UnreachableOrSilentServersAreContactFailures) {
  RawPort refused(RawPort::Mode::refusing);
  EXPECT_EQ(
      attempt(refused.url(), "e", "p"),
      fails(kContactFailed + "error sending request for url (" + refused.url() + "/api/session)"));

  // Accepts the connection (the kernel's backlog) and never answers: once nothing has moved for
  // the stall limit, the exchange ends.
  RawPort silent(RawPort::Mode::listening);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(
      attempt(silent.url() + "/anthropic/", "e", "p", {.connect = 200ms, .stall = 300ms}),
      fails(kContactFailed + "error sending request for url (" + silent.url() + "/api/session)"));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
}

namespace {

// The answer's head, then its body one byte at a time, each after `pause`.
std::vector<RawPort::Piece> trickled(const std::string& body, std::chrono::milliseconds pause) {
  std::vector<RawPort::Piece> pieces{
      {0ms, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n"}};
  for (char c : body) pieces.push_back({pause, std::string(1, c)});
  return pieces;
}

}  // namespace

TEST_F(SessionExchange, SlowAnswerIsWaitedForWhileBytesKeepComing) {
  const std::string body = R"({"token":"slow"})";
  const zevo::HttpTimeouts patient{.connect = 1s, .stall = 700ms};
  {
    // Many times the stall limit in all, but never a pause as long as it.
    RawPort server(RawPort::Mode::listening);
    std::thread serving([&] { server.serve_once(trickled(body, 200ms)); });
    EXPECT_EQ(attempt(server.url(), "e", "p", patient), token("slow"));
    serving.join();
  }
  {
    // A head, then a pause longer than the limit in the middle of the body.
    RawPort server(RawPort::Mode::listening);
    auto pieces = trickled(body, 0ms);
    pieces[5].pause = 2500ms;
    std::thread serving([&] { server.serve_once(pieces); });
    EXPECT_EQ(attempt(server.url(), "e", "p", patient), fails(kDecodeFailed));
    serving.join();
  }
  {
    // The head's lines, each within the limit of the one before.
    RawPort server(RawPort::Mode::listening);
    const std::vector<RawPort::Piece> pieces{
        {0ms, "HTTP/1.1 200 OK\r\n"},
        {400ms, "Content-Type: application/json\r\n"},
        {400ms, "X-Padding: 1\r\n"},
        {400ms, "Content-Length: " + std::to_string(body.size()) + "\r\n"},
        {400ms, "\r\n" + body},
    };
    std::thread serving([&] { server.serve_once(pieces); });
    EXPECT_EQ(attempt(server.url(), "e", "p", patient), token("slow"));
    serving.join();
  }
  {
    // Only whole lines of the head count: a status line that comes a byte at a time, each byte
    // within the limit but the line as a whole not, is given up.
    RawPort server(RawPort::Mode::listening);
    const std::string status_line = "HTTP/1.1 200 OK\r\n";
    std::vector<RawPort::Piece> pieces;
    for (char c : status_line) pieces.push_back({150ms, std::string(1, c)});
    std::thread serving([&] { server.serve_once(pieces); });
    EXPECT_EQ(
        attempt(server.url(), "e", "p", patient),
        fails(kContactFailed + "error sending request for url (" + server.url() + "/api/session)"));
    serving.join();
  }
}

TEST_F(SessionExchange, DefaultsSetNoLimitOnTheWholeExchange) {
  // A body that takes 40 s to arrive, a byte every 2.5 s.
  RawPort server(RawPort::Mode::listening);
  std::thread serving([&] { server.serve_once(trickled(R"({"token":"slow"})", 2500ms)); });
  EXPECT_EQ(attempt(server.url(), "e", "p"), token("slow"));
  serving.join();
}

TEST_F(SessionExchange, SuccessBodyCutShortIsADecodeError) {
  RawPort server(RawPort::Mode::listening);
  std::thread serving(
      [&] { server.reply_once("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"token\":\"abc"); });
  EXPECT_EQ(attempt(server.url(), "e", "p"), fails(kDecodeFailed));
  serving.join();
}

namespace {

// `body` as one chunk of a chunked body.
std::string chunked(const std::string& body) {
  char size[20];
  std::snprintf(size, sizeof size, "%zx\r\n", body.size());
  return size + body + "\r\n0\r\n\r\n";
}

// The result of a sign-in against a server that sends `reply` and closes the connection.
std::string attempt_against(const std::string& reply) {
  RawPort server(RawPort::Mode::listening);
  std::thread serving([&] { server.reply_once(reply); });
  auto result = attempt(server.url(), "e", "p");
  serving.join();
  return result;
}

}  // namespace

TEST_F(SessionExchange, BodiesAreNeverInflated) {
  // Each compressed body would inflate to a token: refused, it shows that nothing was inflated.
  const std::string json = R"({"token":"t"})";
  const std::string gzip = Compressor::of(json, Compressor::Format::gzip);
  const std::string zlib = Compressor::of(json, Compressor::Format::zlib);
  const std::string ok = "HTTP/1.1 200 OK\r\n";
  const auto te = [](const char* list) {
    return "Transfer-Encoding: " + std::string(list) + "\r\n";
  };
  struct Case {
    std::string head, body, result;
  } cases[] = {
      {ok + te("chunked"), chunked(json), token("t")},
      {ok + te(" , CHUNKED ,"), chunked(json), token("t")},
      {ok + te("chunked") + "Content-Encoding: identity\r\n", chunked(json), token("t")},
      // Any other transfer coding, alone, beside chunked, or in a second line, is refused.
      {ok + te("gzip, chunked"), chunked(gzip), fails(kDecodeFailed)},
      {ok + te("gzip"), gzip, fails(kDecodeFailed)},
      {ok + te("deflate"), zlib, fails(kDecodeFailed)},
      {ok + te("x-gzip") + te("chunked"), chunked(gzip), fails(kDecodeFailed)},
      {ok + te("gzip") + te("chunked"), chunked(gzip), fails(kDecodeFailed)},
      {ok + te("chunked") + " gzip\r\n", chunked(gzip), fails(kDecodeFailed)},  // folded
      {ok + te("chunked, gzip"), chunked(gzip), fails(kDecodeFailed)},
      {ok + te("chunked;x=1"), chunked(json), fails(kDecodeFailed)},
      {ok + te("zevo, chunked"), chunked(json), fails(kDecodeFailed)},
      {ok + te("chunked") + te("chunked"), chunked(chunked(json)), fails(kDecodeFailed)},
      {ok + te("gzip, gzip, gzip, gzip, gzip, gzip, chunked"), chunked(gzip), fails(kDecodeFailed)},
      // Lines are read as libcurl reads them: a blank-looking line does not end the head, an
      // "HTTP/" line within it starts no new one, and an interim answer's head is its own.
      {ok + "X-A: 1\r\n \t \r\n" + te("gzip, chunked"), chunked(gzip), fails(kDecodeFailed)},
      {ok + te("gzip, chunked") + "HTTP/1.1: 200\r\n", chunked(gzip), fails(kDecodeFailed)},
      {"HTTP/1.1 103 Early Hints\r\n" + te("gzip") + "\r\n" + ok + te("chunked"), chunked(json),
       token("t")},
      {"HTTP/1.1 103 Early Hints\r\n\r\n" + ok + te("gzip, chunked"), chunked(gzip),
       fails(kDecodeFailed)},
      // A content coding is never undone: the body reaches the parser as sent, and is no JSON.
      {ok + "Content-Encoding: gzip\r\nContent-Length: " + std::to_string(gzip.size()) + "\r\n",
       gzip, fails(kDecodeFailed)},
      {ok + "Content-Encoding: deflate\r\n" + te("chunked"), chunked(zlib), fails(kDecodeFailed)},
      // Other statuses keep their outcomes.
      {"HTTP/1.1 401 Unauthorized\r\n" + te("gzip, chunked"), chunked(gzip),
       fails("Correo o contraseña incorrectos.")},
      {"HTTP/1.1 500 Oops\r\n" + te("gzip, chunked"), chunked(gzip),
       fails("El servidor respondió 500. Intentá de nuevo en un momento.")},
  };
  for (const auto& c : cases)
    EXPECT_EQ(attempt_against(c.head + "\r\n" + c.body), c.result) << c.head;

  // A redirect that comes with one is still followed.
  StubServer target([](const httplib::Request&, httplib::Response& res) {
    answer(res, 200, R"({"token":"landed"})");
  });
  EXPECT_EQ(attempt_against("HTTP/1.1 307 Moved\r\nLocation: " + target.url("/x") + "\r\n" +
                            te("gzip, chunked") + "\r\n" + chunked(gzip)),
            token("landed"));
}

TEST_F(SessionExchange, OnlyTheBuiltInRootsAreTrusted) {
  // The program's set is Debian's Mozilla roots, built in.
  const auto isrg = test_support::slurp("/usr/share/ca-certificates/mozilla/ISRG_Root_X1.crt");
  ASSERT_FALSE(isrg.empty());
  EXPECT_NE(zevo::builtin_roots_pem().find(isrg), std::string::npos);

  // A server whose certificate comes from the tests' root: refused, even with that root handed to
  // the process in every way that OpenSSL or curl's tools would read. (A build that has the root
  // built in accepts this server: test_builtin_roots.cpp.)
  const test_support::TestCertificate certificate;
  std::atomic<int> answered = 0;
  StubServer tls(
      [&](const httplib::Request&, httplib::Response& res) {
        ++answered;
        answer(res, 200, R"({"token":"t"})");
      },
      &certificate);
  const test_support::TempDir certs("zevo-certs");
  fs::copy_file(test_support::test_root_pem(), certs.path() / "root.pem");
  ASSERT_EQ(std::system(("openssl rehash '" + certs.path().string() + "'").c_str()), 0);
  ScopedEnv file("SSL_CERT_FILE", test_support::test_root_pem().string());
  ScopedEnv dir("SSL_CERT_DIR", certs.path().string());
  ScopedEnv bundle("CURL_CA_BUNDLE", test_support::test_root_pem().string());

  EXPECT_EQ(
      attempt(tls.url("/anthropic"), "e", "p"),
      fails(kContactFailed + "error sending request for url (" + tls.url("/api/session") + ")"));
  EXPECT_EQ(answered, 0);
}

TEST_F(SessionExchange, ProxyComesFromTheEnvironmentOnly) {
  StubServer target([](const httplib::Request&, httplib::Response& res) {
    answer(res, 200, R"({"token":"direct"})");
  });
  StubServer proxy([](const httplib::Request&, httplib::Response& res) {
    answer(res, 200, R"({"token":"proxied"})");
  });
  struct Case {
    const char* var;
    std::optional<std::string> no_proxy;
    bool cgi;
    const char* token;
  } cases[] = {
      {"HTTP_PROXY", std::nullopt, false, "proxied"},
      {"http_proxy", std::nullopt, false, "proxied"},
      {"ALL_PROXY", std::nullopt, false, "proxied"},
      {"HTTPS_PROXY", std::nullopt, false, "direct"},  // not for an http address
      {"HTTP_PROXY", "example.com, 127.0.0.1", false, "direct"},
      {"HTTP_PROXY", "127.0.0.0/8", false, "direct"},
      {"HTTP_PROXY", "127.0.0.2,localhost", false, "proxied"},
      {"HTTP_PROXY", std::nullopt, true, "direct"},
      {"ALL_PROXY", std::nullopt, true, "direct"},
  };
  for (const auto& c : cases) {
    ScopedEnv var(c.var, proxy.url());
    ScopedEnv no_proxy("NO_PROXY", c.no_proxy);
    ScopedEnv cgi("REQUEST_METHOD", c.cgi ? std::optional<std::string>("GET") : std::nullopt);
    EXPECT_EQ(attempt(target.url("/anthropic"), "e", "p"), token(c.token))
        << c.var << " " << c.no_proxy.value_or("-") << " " << c.cgi;
  }
  // The proxy was asked for the session address in absolute form.
  ASSERT_FALSE(proxy.seen().empty());
  EXPECT_EQ(proxy.seen().front().target, target.url("/api/session"));
}

namespace {

// The request line and the header names (in lower case) of a request's head.
std::pair<std::string, std::vector<std::string>> head_of(const std::string& request) {
  std::vector<std::string> names;
  const auto head = request.substr(0, request.find("\r\n\r\n"));
  const auto first_end = head.find("\r\n");
  for (auto at = first_end; at != std::string::npos && at < head.size();) {
    const auto next = head.find("\r\n", at + 2);
    const auto line = head.substr(at + 2, next - at - 2);
    names.push_back(platform::ascii_lower(line.substr(0, line.find(':'))));
    at = next;
  }
  std::sort(names.begin(), names.end());
  return {head.substr(0, first_end), names};
}

}  // namespace

TEST_F(SessionExchange, ProxySeesOnlyTheRequestsOwnHeaders) {
  const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 15\r\n\r\n{\"token\":\"via\"}";
  using Names = std::vector<std::string>;
  {
    RawPort proxy(RawPort::Mode::listening);
    ScopedEnv via("HTTP_PROXY", proxy.url());
    std::string seen;
    std::thread serving([&] { seen = proxy.reply_once(reply); });
    EXPECT_EQ(attempt("http://127.0.0.1:9/anthropic", "e", "p"), token("via"));
    serving.join();
    EXPECT_EQ(head_of(seen), std::pair(std::string("POST http://127.0.0.1:9/api/session HTTP/1.1"),
                                       Names{"accept", "content-length", "content-type", "host"}))
        << seen;
  }
  {
    // Credentials in the proxy's address are the proxy's.
    RawPort proxy(RawPort::Mode::listening);
    ScopedEnv via("HTTP_PROXY", "http://pu:pp@" + proxy.url().substr(7));
    std::string seen;
    std::thread serving([&] { seen = proxy.reply_once(reply); });
    EXPECT_EQ(attempt("http://127.0.0.1:9/anthropic", "e", "p"), token("via"));
    serving.join();
    EXPECT_EQ(head_of(seen).second,
              (Names{"accept", "content-length", "content-type", "host", "proxy-authorization"}))
        << seen;
    EXPECT_NE(seen.find("\r\nProxy-Authorization: Basic cHU6cHA=\r\n"), std::string::npos);
  }
  {
    // A tunnel for https: the proxy learns the host and port, nothing of the request.
    RawPort proxy(RawPort::Mode::listening);
    ScopedEnv via("HTTPS_PROXY", proxy.url());
    std::string seen;
    std::thread serving([&] {
      seen = proxy.serve_once({{0ms, "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n"}});
    });
    EXPECT_EQ(
        attempt("https://user:secret@127.0.0.1:9/anthropic", "e", "p"),
        fails(kContactFailed + "error sending request for url (https://127.0.0.1:9/api/session)"));
    serving.join();
    EXPECT_EQ(head_of(seen), std::pair(std::string("CONNECT 127.0.0.1:9 HTTP/1.1"), Names{"host"}))
        << seen;
  }
}

TEST(NoProxyList, MatchesNamesSubdomainsAddressesAndRanges) {
  struct Case {
    const char* list;
    const char* host;
    bool match;
  } cases[] = {
      {"example.com", "example.com", true},
      {"example.com", "api.Example.COM", true},
      {"example.com", "badexample.com", false},
      {".example.com", "example.com", true},
      {".example.com", "a.b.example.com", true},
      {" a.org , example.com ", "example.com", true},
      {"*", "anything", true},
      {"", "example.com", false},
      {"10.0.0.1", "10.0.0.1", true},
      {"10.0.0.1", "10.0.0.10", false},
      {"10.0.0.0/8", "10.2.3.4", true},
      {"10.0.0.0/8", "11.0.0.1", false},
      {"::1", "[::1]", true},
      {"fd00::/8", "[fd12::1]", true},
      {"10.0.0.0/8", "example.com", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(zevo::no_proxy_matches(c.list, c.host), c.match) << c.list << " | " << c.host;
}
