// IP address text, read by the system's parser.
#include <gtest/gtest.h>

#include "platform/ip_address.hpp"

TEST(IpAddress, ReadsBothFamiliesAndRefusesTheRest) {
  const auto v4 = platform::ip_address_parse("192.0.2.10");
  ASSERT_TRUE(v4.has_value());
  // bits tells the family: 32 for IPv4 and 128 for IPv6.
  EXPECT_EQ(v4->bits, 32);
  EXPECT_EQ((std::array<std::uint8_t, 4>{v4->bytes[0], v4->bytes[1], v4->bytes[2], v4->bytes[3]}),
            (std::array<std::uint8_t, 4>{192, 0, 2, 10}));
  const auto v6 = platform::ip_address_parse("::1");
  ASSERT_TRUE(v6.has_value());
  EXPECT_EQ(v6->bits, 128);
  EXPECT_EQ(v6->bytes[15], 1);
  // An IPv4-mapped text stays a 128-bit address and is not turned into IPv4.
  EXPECT_EQ(platform::ip_address_parse("::ffff:1.2.3.4")->bits, 128);
  // Refused: an empty text, a host name, three parts, an octet over 255, brackets, a trailing
  // space and a malformed IPv6 text.
  for (const char* text : {"", "localhost", "1.2.3", "256.1.1.1", "[::1]", "1.2.3.4 ", ":::"})
    EXPECT_FALSE(platform::ip_address_parse(text).has_value()) << text;
}
