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

// A domain that holds a right-to-left character (Bidi class R, AL or AN) meets the Bidi rule in
// every label; the "xn--" labels of a domain that is not all ASCII must decode to characters
// valid as they are; an ASCII domain is only lower-cased.
TEST(UrlParse, InternationalNamesMeetTheBidiRuleAndValidPunycode) {
  struct Case {
    const char* input;
    const char* href;  // null: the domain is refused
  };
  // U+0628 ARABIC LETTER BEH (AL), U+0661 ARABIC-INDIC DIGIT ONE (AN), U+06F1 EXTENDED
  // ARABIC-INDIC DIGIT ONE (EN), U+05D0 HEBREW LETTER ALEF (R).
  const Case cases[] = {
      {"http://\u0628\u0661.com/", "http://xn--ngb8i.com/"},
      {"http://\u0628\u0301.com/", "http://xn--lsa72n.com/"},  // a mark after the last letter
      {"http://a1.\u05D0/", "http://a1.xn--4db/"},
      {"http://\u0628./", "http://xn--ngb./"},      // the empty root label is not checked
      {"http://\u0628\u0661\u06F1.com/", nullptr},  // Arabic-Indic and European digits together
      {"http://\u0628a.com/", nullptr},             // L in a right-to-left label
      {"http://\u0661\u0662.com/", nullptr},        // starts with a digit
      {"http://1.\u0628/", nullptr},                // so does a label without R or AL
      {"http://a\u0661.com/", nullptr},             // AN in a left-to-right label
      {"http://a!.\u0628/", nullptr},               // a left-to-right label ends in a symbol
      {"http://XN--NGB8IYR.com/", "http://xn--ngb8iyr.com/"},
      {"http://xn--ngb8iyr.\u00E4/", nullptr},
      {"http://xn--fa-hia_.\u00E4/", nullptr},      // "_" is no Punycode digit
      {"http://xn--fa-hia1270x.\u00E4/", nullptr},  // U+FE65 in it maps to ">"
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    auto r = platform::url_parse(c.input);
    if (c.href) {
      ASSERT_TRUE(r.has_value()) << platform::url_error_display(r.error());
      EXPECT_EQ(r->href(), c.href);
    } else {
      ASSERT_FALSE(r.has_value()) << r->href();
      EXPECT_EQ(r.error(), UrlError::invalid_domain);
    }
  }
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
