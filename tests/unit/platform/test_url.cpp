// The URL parser's interface: components, errors, resolving against a base, percent-decoding.
// Its agreement with browsers over many inputs is checked by url_differential.mjs (Node's URL).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/url.hpp"

using platform::UrlError;

TEST(UrlParse, SplitsAnAddressIntoItsComponents) {
  auto u = platform::url_parse("HTTP://Us%65r:p%40ss@EXAMPLE.com:8080/a/../b c/?x=1 2#frag ment");
  ASSERT_TRUE(u.has_value()) << platform::url_error_display(u.error());
  EXPECT_EQ(u->scheme, "http");
  EXPECT_EQ(u->username, "Us%65r");
  EXPECT_EQ(u->password, "p%40ss");
  EXPECT_EQ(u->host, "example.com");
  EXPECT_EQ(u->port, 8080);
  EXPECT_EQ(std::get<std::vector<std::string>>(u->path), (std::vector<std::string>{"b%20c", ""}));
  EXPECT_EQ(u->pathname(), "/b%20c/");
  EXPECT_EQ(u->query, "x=1%202");
  EXPECT_EQ(u->fragment, "frag%20ment");
  EXPECT_TRUE(u->special());
  EXPECT_FALSE(u->has_opaque_path());
  EXPECT_EQ(u->href(), "http://Us%65r:p%40ss@example.com:8080/b%20c/?x=1%202#frag%20ment");
}

TEST(UrlParse, AbsentAndEmptyComponentsDiffer) {
  auto plain = platform::url_parse("https://h:443");
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(plain->port, std::nullopt) << "the scheme's default port is no port";
  EXPECT_EQ(plain->query, std::nullopt);
  EXPECT_EQ(plain->fragment, std::nullopt);
  EXPECT_EQ(plain->href(), "https://h/");

  auto empty = platform::url_parse("https://h/?#");
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(empty->query, "");
  EXPECT_EQ(empty->fragment, "");
  EXPECT_EQ(empty->href(), "https://h/?#");

  auto opaque = platform::url_parse("about:blank");
  ASSERT_TRUE(opaque.has_value());
  EXPECT_EQ(opaque->host, std::nullopt);
  EXPECT_TRUE(opaque->has_opaque_path());
  EXPECT_EQ(opaque->pathname(), "blank");

  auto file = platform::url_parse("file:///tmp/x");
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(file->host, "") << "the empty host";

  auto ipv6 = platform::url_parse("http://[0:0::1]:81/");
  ASSERT_TRUE(ipv6.has_value());
  EXPECT_EQ(ipv6->host, "[::1]");
}

TEST(UrlParse, FailuresCarryShortTexts) {
  struct Case {
    std::string input;
    UrlError error;
    const char* text;
  };
  const Case cases[] = {
      {"", UrlError::relative_without_base, "relative URL without a base"},
      {"/api/session", UrlError::relative_without_base, "relative URL without a base"},
      {"http://", UrlError::empty_host, "empty host"},
      {"http://u:p@/x", UrlError::empty_host, "empty host"},
      {"http://h:65536/", UrlError::invalid_port, "invalid port number"},
      {"http://h:8o/", UrlError::invalid_port, "invalid port number"},
      {"http://1.2.3.256/", UrlError::invalid_ipv4, "invalid IPv4 address"},
      {"http://[1::2::3]/", UrlError::invalid_ipv6, "invalid IPv6 address"},
      {"http://exa mple.com/", UrlError::invalid_host_character, "invalid host character"},
      {std::string("http://h\0x/", 11), UrlError::invalid_host_character, "invalid host character"},
      {"http://a\xE2\x80\x8D"
       "b.com/",
       UrlError::invalid_domain, "invalid international domain name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    auto r = platform::url_parse(c.input);
    ASSERT_FALSE(r.has_value()) << r->href();
    EXPECT_EQ(r.error(), c.error);
    EXPECT_EQ(platform::url_error_display(r.error()), c.text);
  }
}

TEST(UrlParse, ResolvesAgainstABase) {
  auto base = platform::url_parse("http://u:p@h:81/api/session?q#f");
  ASSERT_TRUE(base.has_value());
  struct Case {
    const char* input;
    const char* href;
  };
  const Case cases[] = {
      {"#frag", "http://u:p@h:81/api/session?q#frag"},
      {"", "http://u:p@h:81/api/session?q"},
      {"?x", "http://u:p@h:81/api/session?x"},
      {"otra", "http://u:p@h:81/api/otra"},
      {"../../x", "http://u:p@h:81/x"},
      {"/x", "http://u:p@h:81/x"},
      {"\\x", "http://u:p@h:81/x"},
      {"//o/x", "http://o/x"},
      {"https://o/", "https://o/"},
      {"http:x", "http://u:p@h:81/api/x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    auto r = platform::url_parse(c.input, *base);
    ASSERT_TRUE(r.has_value()) << platform::url_error_display(r.error());
    EXPECT_EQ(r->href(), c.href);
  }
  auto opaque = platform::url_parse("mailto:x");
  ASSERT_TRUE(opaque.has_value());
  EXPECT_EQ(platform::url_parse("y", *opaque).error(), UrlError::relative_without_base);
  EXPECT_EQ(platform::url_parse("#y", *opaque).value().href(), "mailto:x#y");
}

TEST(UrlParse, InvalidUtf8IsReadAsReplacementCharacters) {
  auto u = platform::url_parse(
      "http://h/a\xFF"
      "b?\xC3#\xE2\x82");
  ASSERT_TRUE(u.has_value());
  EXPECT_EQ(u->href(), "http://h/a%EF%BF%BDb?%EF%BF%BD#%EF%BF%BD");
  EXPECT_EQ(platform::url_parse("http://h\xFF/").error(), UrlError::invalid_domain);
}

TEST(UrlPercentDecode, DecodesOnlyWholeEscapes) {
  EXPECT_EQ(platform::url_percent_decode("a%40b%3a%zz%4%"), "a@b:%zz%4%");
  EXPECT_EQ(platform::url_percent_decode("%00%C3%A4"), std::string("\0\xC3\xA4", 3));
  EXPECT_EQ(platform::url_percent_decode(""), "");
}

TEST(UrlDefaultPort, SpecialSchemesOnly) {
  EXPECT_EQ(platform::url_default_port("http"), 80);
  EXPECT_EQ(platform::url_default_port("wss"), 443);
  EXPECT_EQ(platform::url_default_port("ftp"), 21);
  EXPECT_EQ(platform::url_default_port("file"), std::nullopt);
  EXPECT_EQ(platform::url_default_port("sc"), std::nullopt);
}
