#include <gtest/gtest.h>

#include <clocale>
#include <filesystem>
#include <string>

#include "platform/fs.hpp"
#include "platform/text.hpp"

using platform::text_trim;

namespace {

std::string utf8(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

// Every code point with the Unicode White_Space property.
const char32_t kWhiteSpace[] = {0x0009, 0x000A, 0x000B, 0x000C, 0x000D, 0x0020, 0x0085,
                                0x00A0, 0x1680, 0x2000, 0x2001, 0x2002, 0x2003, 0x2004,
                                0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200A, 0x2028,
                                0x2029, 0x202F, 0x205F, 0x3000};

}  // namespace

TEST(TextTrim, RemovesEveryWhiteSpaceCharacterAtBothEndsOnly) {
  static_assert(std::size(kWhiteSpace) == 25);
  for (char32_t cp : kWhiteSpace) {
    const std::string ws = utf8(cp);
    SCOPED_TRACE(testing::Message() << "U+" << std::hex << static_cast<unsigned>(cp));
    EXPECT_EQ(text_trim(ws + "a" + ws + "b" + ws + ws), "a" + ws + "b");
    EXPECT_EQ(text_trim(ws), "");
  }
  std::string all;
  for (char32_t cp : kWhiteSpace) all += utf8(cp);
  EXPECT_EQ(text_trim(all + "tok\xC3\xA9n" + all), "tok\xC3\xA9n");
  EXPECT_EQ(text_trim(all), "");
}

TEST(TextTrim, KeepsLookalikesThatAreNotWhiteSpace) {
  // U+FEFF (byte-order mark), U+200B (zero width space), U+180E (Mongolian vowel separator)
  // are not White_Space.
  for (char32_t cp : {0xFEFF, 0x200B, 0x180E}) {
    const std::string s = utf8(cp) + "x" + utf8(cp);
    EXPECT_EQ(text_trim(" " + s + "\n"), s);
  }
}

TEST(TextTrim, InvalidBytesStopTheTrim) {
  EXPECT_EQ(text_trim(" \xFF "), "\xFF");
  EXPECT_EQ(text_trim("a \xC2"), "a \xC2");          // truncated sequence at the end
  EXPECT_EQ(text_trim("\xC2\x20x"), "\xC2\x20x");    // C2 20 is not U+00A0
  EXPECT_EQ(text_trim("\xE3\x80 x"), "\xE3\x80 x");  // broken U+3000 stays
  EXPECT_EQ(text_trim(""), "");
}

TEST(Utf8, ValidityAndLossyDecoding) {
  struct Case {
    std::string in;
    bool valid;
    std::string lossy;
  };
  const std::string r = "\xEF\xBF\xBD";
  const Case cases[] = {
      {"plain", true, "plain"},
      {"\xC3\xB1 \xE2\x82\xAC \xF0\x9F\x98\x80", true, "\xC3\xB1 \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"a\xF0\x9F\x98"
       "b",
       false, "a" + r + "b"},                      // truncated: one replacement
      {"\xC0\x80", false, r + r},                  // overlong NUL
      {"\xED\xA0\x80", false, r + r + r},          // surrogate U+D800
      {"\xF4\x90\x80\x80", false, r + r + r + r},  // above U+10FFFF
      {"\x80x", false, r + "x"},                   // lone continuation byte
      {std::string("a\0b", 3), true, std::string("a\0b", 3)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::utf8_valid(c.in), c.valid) << c.in;
    EXPECT_EQ(platform::utf8_lossy(c.in), c.lossy) << c.in;
  }
}

TEST(Utf8, ToUtf16UsesSurrogatePairs) {
  EXPECT_EQ(platform::utf8_to_utf16("a\xE2\x82\xAC\xF0\x9F\x98\x80"), u"a\u20AC\U0001F600");
  EXPECT_EQ(platform::utf8_to_utf16("x\xFF"), u"x\uFFFD");
}

TEST(Utf16, ToUtf8IsStrictAboutUnpairedSurrogates) {
  EXPECT_EQ(platform::utf16_to_utf8(u"a\u20AC\U0001F600").value(), "a\xE2\x82\xAC\xF0\x9F\x98\x80");
  EXPECT_EQ(platform::utf16_to_utf8(u"").value(), "");
  const std::u16string high = std::u16string(u"C:\\a") + char16_t(0xD800) + u"b";
  EXPECT_EQ(platform::utf16_to_utf8(high).error(),
            "invalid utf-16: lone surrogate U+D800 at position 4");
  const std::u16string low = std::u16string(u"x\U0001F600") + char16_t(0xDC0A);
  EXPECT_EQ(platform::utf16_to_utf8(low).error(),
            "invalid utf-16: lone surrogate U+DC0A at position 3");
  const std::u16string last = std::u16string(u"x") + char16_t(0xDBFF);
  EXPECT_EQ(platform::utf16_to_utf8(last).error(),
            "invalid utf-16: lone surrogate U+DBFF at position 1");
}

TEST(Utf16, LossyReplacesUnpairedSurrogates) {
  const std::u16string text =
      std::u16string(u"a") + char16_t(0xDC00) + char16_t(0xD800) + u"\U0001F600" + char16_t(0xD83D);
  EXPECT_EQ(platform::utf16_lossy(text), "a\xEF\xBF\xBD\xEF\xBF\xBD\xF0\x9F\x98\x80\xEF\xBF\xBD");
}

TEST(TextLower, FullMappingIndependentOfLocale) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"Mandatory Label\\Low Mandatory Level", "mandatory label\\low mandatory level"},
      {"\xC3\x81RBOL \xC3\x91", "\xC3\xA1rbol \xC3\xB1"},  // ÁRBOL Ñ
      {"\xC4\xB0", "i\xCC\x87"},                           // İ → i + U+0307
      {"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3",
       "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82"},      // ΟΔΟΣ → οδος (final ς)
      {"\xCE\xA3\xCE\x91", "\xCF\x83\xCE\xB1"},  // ΣΑ → σα
      {"\xCE\xA3", "\xCF\x83"},                  // lone Σ → σ
      {"A\xFF"
       "B",
       "a\xEF\xBF\xBD"
       "b"},  // invalid → U+FFFD
  };
  for (const auto& c : cases) EXPECT_EQ(platform::text_lower(c.in), c.out) << c.in;

  // Under a Turkish locale a dotted/dotless I rule must not creep in.
  if (std::setlocale(LC_ALL, "tr_TR.UTF-8")) {
    EXPECT_EQ(platform::text_lower("INFO"), "info");
    std::setlocale(LC_ALL, "C");
  }
}

TEST(AsciiLower, FoldsOnlyAsciiLettersAndKeepsEveryOtherByte) {
  EXPECT_EQ(platform::ascii_lower("HTTPS://Ex-AMPLE.org:80/"), "https://ex-ample.org:80/");
  // Non-ASCII letters, invalid bytes and NUL stay as they are.
  EXPECT_EQ(platform::ascii_lower(std::string("\xC3\x81\xFFZ\0Q", 6)),
            std::string("\xC3\x81\xFFz\0q", 6));
}

TEST(PathDisplay, ReplacesBytesThatAreNotUnicode) {
  EXPECT_EQ(platform::path_display(std::filesystem::path("/tmp/a\xFF"
                                                         "b/\xC3\xA9")),
            "/tmp/a\xEF\xBF\xBD"
            "b/\xC3\xA9");
}
