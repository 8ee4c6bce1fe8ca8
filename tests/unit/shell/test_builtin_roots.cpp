// Server authentication in a build whose built-in root set is the tests' root alone: servers
// with a certificate issued by it are trusted, directly and as an https proxy.
#include <gtest/gtest.h>

#include <string>

#include "http_stub.hpp"
#include "scoped_env.hpp"
#include "signin/builtin_roots.hpp"
#include "signin/session_exchange.hpp"
#include "test_certificate.hpp"

using test_support::ScopedEnv;
using test_support::StubServer;

namespace {

// Folds success and failure into one string, so a failed EXPECT_EQ prints either the token or the
// error message.
std::string attempt(const std::string& base) {
  auto result = zevo::request_token_at(base, "e", "p");
  return result ? "token [" + *result + "]" : "message [" + result.error() + "]";
}

// Answers every request with {"token": token}. The token is pasted into the JSON without escaping,
// so only plain words may be passed.
StubServer::Handler answers_token(const std::string& token) {
  return [token](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"token":")" + token + R"("})", "application/json");
  };
}

}  // namespace

TEST(BuiltinRoots, ServerWithACertificateFromTheBuiltInSetIsTrusted) {
  test_support::NoProxyEnv clean_env;
  // The built-in set must hold at least one PEM certificate, or the trust check below would prove
  // nothing.
  ASSERT_NE(zevo::builtin_roots_pem().find("BEGIN CERTIFICATE"), std::string::npos);
  const test_support::TestCertificate certificate;
  StubServer server(answers_token("secure"), &certificate);
  EXPECT_EQ(attempt(server.url("/anthropic")), "token [secure]");
  // The "/anthropic" suffix of the base gives way to "/api/session" on the wire.
  EXPECT_EQ(server.seen().at(0).target, "/api/session");
}

// Port 9 on the target is never contacted: the TLS stub acts as the proxy, receives the
// absolute-form target, and its certificate is checked against the built-in set.
TEST(BuiltinRoots, HttpsProxyIsCheckedAgainstTheBuiltInSetToo) {
  test_support::NoProxyEnv clean_env;
  const test_support::TestCertificate certificate;
  StubServer proxy(answers_token("proxied"), &certificate);
  ScopedEnv via("HTTP_PROXY", proxy.url());
  EXPECT_EQ(attempt("http://127.0.0.1:9/anthropic"), "token [proxied]");
  EXPECT_EQ(proxy.seen().at(0).target, "http://127.0.0.1:9/api/session");
}
