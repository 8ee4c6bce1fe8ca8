#include <gtest/gtest.h>

#include "platform/url.hpp"

TEST(UrlParse, SplitsAddressesIntoTheirParts) {
  auto u = platform::url_parse("http://u:p@127.0.0.1:8080/a/../b?x=1#frag");
  ASSERT_TRUE(u.has_value()) << u.error();
  EXPECT_EQ(u->href, "http://u:p@127.0.0.1:8080/b?x=1#frag");
  EXPECT_EQ(u->scheme, "http");
  EXPECT_EQ(u->host, "127.0.0.1");
  EXPECT_EQ(u->port, 8080);
  EXPECT_EQ(u->path, "/b");
  EXPECT_EQ(u->query, "x=1");
  EXPECT_EQ(u->fragment, "frag");
  EXPECT_EQ(u->user, "u");
  EXPECT_EQ(u->password, "p");

  auto plain = platform::url_parse("HTTPS://localhost");
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(plain->scheme, "https");
  EXPECT_EQ(plain->href, "https://localhost/");
  EXPECT_EQ(plain->port, std::nullopt);  // only an explicit port is reported

  // Schemes libcurl cannot fetch are still addresses.
  EXPECT_EQ(platform::url_parse("zevo://localhost/index.html").value().scheme, "zevo");
}

TEST(UrlParse, RejectsWhatIsNotAnAbsoluteAddressWithTheParsersText) {
  struct Case {
    std::string in;
    const char* error;
  };
  const Case cases[] = {
      {"", "Bad scheme"},
      {"not a url", "Bad scheme"},
      {"localhost:3000", "Unsupported number of slashes following scheme"},
      {"http://exa mple.com/", "Bad hostname"},
      {"http://h:99999/", "Port number was not a decimal number between 0 and 65535"},
      {std::string("http://h/\0x", 11), "Malformed input to a URL function"},
  };
  for (const auto& c : cases) {
    auto r = platform::url_parse(c.in);
    ASSERT_FALSE(r.has_value()) << c.in;
    EXPECT_EQ(r.error(), c.error) << c.in;
  }
}
