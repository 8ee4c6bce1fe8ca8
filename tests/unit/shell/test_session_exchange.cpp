// The session exchange against real HTTP servers on 127.0.0.1.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "data/base_url.hpp"
#include "http_stub.hpp"
#include "product.hpp"
#include "scoped_env.hpp"
#include "signin/proxy_env.hpp"
#include "signin/session_exchange.hpp"
#include "temp_dir.hpp"

using namespace std::chrono_literals;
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

// A socket bound to a port of 127.0.0.1 but not listening: connecting to it is refused, and no
// other test can take the port while it is held. `Mode::listening` makes it accept connections
// into its backlog instead, without ever answering.
class RawPort {
 public:
  enum class Mode { refusing, listening };
  explicit RawPort(Mode mode) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    if (mode == Mode::listening) ::listen(fd_, 16);
  }
  ~RawPort() { ::close(fd_); }
  // Accepts one connection, reads the request's first bytes and writes `reply`, then closes.
  void reply_once(const std::string& reply) {
    int conn = ::accept(fd_, nullptr, nullptr);
    if (conn < 0) return;
    char buf[4096];
    (void)::read(conn, buf, sizeof buf);
    (void)::write(conn, reply.data(), reply.size());
    ::close(conn);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  int fd_ = -1;
  int port_ = 0;
};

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
      {200, R"({"token":"a"} x)", fails(kDecodeFailed)},
      {200, "\xEF\xBB\xBF{\"token\":\"a\"}", fails(kDecodeFailed)},
      {200, "{\"token\":\"\xFF\"}", fails(kDecodeFailed)},
      {200, "[{\"token\":\"a\"}]", fails(kNoToken)},
      {200, R"("token")", fails(kNoToken)},
      {200, R"({})", fails(kNoToken)},
      {200, R"({"Token":"a"})", fails(kNoToken)},
      {200, R"({"token":null})", fails(kNoToken)},
      {200, R"({"token":42})", fails(kNoToken)},
      {200, R"({"token":{"v":"a"}})", fails(kNoToken)},
      {200, "{\"token\":\"a\"} \r\n\t", token("a")},
      {200, R"({"token":""})", token("")},
      {200, R"({"token":"  spaced\n ","user":1})", token("  spaced\n ")},
      {200, R"({"token":"\u00e9\"\\\/ñ"})", token("é\"\\/ñ")},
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

TEST_F(SessionExchange, UnreachableOrSilentServersAreContactFailures) {
  RawPort refused(RawPort::Mode::refusing);
  EXPECT_EQ(
      attempt(refused.url(), "e", "p"),
      fails(kContactFailed + "error sending request for url (" + refused.url() + "/api/session)"));

  // Accepts the connection (the kernel's backlog) and never answers: the overall time-out ends it.
  RawPort silent(RawPort::Mode::listening);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(
      attempt(silent.url() + "/anthropic/", "e", "p", {.connect = 200ms, .total = 300ms}),
      fails(kContactFailed + "error sending request for url (" + silent.url() + "/api/session)"));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
}

TEST_F(SessionExchange, SuccessBodyCutShortIsADecodeError) {
  RawPort server(RawPort::Mode::listening);
  std::thread serving(
      [&] { server.reply_once("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"token\":\"abc"); });
  EXPECT_EQ(attempt(server.url(), "e", "p"), fails(kDecodeFailed));
  serving.join();
}

TEST_F(SessionExchange, CertificateOutsideTheBundleIsAContactFailure) {
  // A self-signed certificate for 127.0.0.1: TLS works, but nothing in the CA bundle vouches for
  // it.
  const test_support::TempDir tmp("zevo-tls");
  const std::string dir = tmp.path().string();
  const std::string make_cert =
      "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1"
      " -addext subjectAltName=IP:127.0.0.1 -keyout " +
      dir + "/key.pem -out " + dir + "/cert.pem >/dev/null 2>&1";
  ASSERT_EQ(std::system(make_cert.c_str()), 0) << "openssl is needed to make a test certificate";
  httplib::SSLServer tls((dir + "/cert.pem").c_str(), (dir + "/key.pem").c_str());
  ASSERT_TRUE(tls.is_valid());
  std::atomic<int> answered = 0;
  tls.Post(".*", [&](const httplib::Request&, httplib::Response& res) {
    ++answered;
    answer(res, 200, R"({"token":"t"})");
  });
  const int port = tls.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { tls.listen_after_bind(); });
  while (!tls.is_running()) std::this_thread::sleep_for(1ms);

  const std::string root = "https://127.0.0.1:" + std::to_string(port);
  EXPECT_EQ(attempt(root + "/anthropic", "e", "p"),
            fails(kContactFailed + "error sending request for url (" + root + "/api/session)"));
  EXPECT_EQ(answered, 0);
  tls.stop();
  serving.join();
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
