#pragma once
// One step of UTF-8 (and of UTF-16) decoding, and UTF-8 encoding, shared by the text helpers.
#include <cstddef>
#include <string>
#include <string_view>

namespace platform::detail {

struct Decoded {
  char32_t cp;         // the code point, or U+FFFD when `valid` is false
  std::size_t length;  // bytes consumed: the sequence, or its longest valid prefix (at least 1)
  bool valid;
};

// Decodes the sequence starting at `at`. An invalid sequence consumes its maximal valid prefix,
// the usual substitution practice, so each broken piece becomes exactly one U+FFFD.
inline Decoded utf8_decode_at(std::string_view s, std::size_t at) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char b0 = byte(at);
  if (b0 < 0x80) return {b0, 1, true};

  std::size_t need;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  char32_t cp;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;  // no overlong forms
    if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    return {0xFFFD, 1, false};
  }

  std::size_t i = at + 1;
  for (std::size_t k = 0; k < need; ++k, ++i) {
    if (i >= s.size()) return {0xFFFD, i - at, false};
    const unsigned char b = byte(i);
    const unsigned char min = k == 0 ? lo : 0x80, max = k == 0 ? hi : 0xBF;
    if (b < min || b > max) return {0xFFFD, i - at, false};
    cp = (cp << 6) | (b & 0x3F);
  }
  return {cp, need + 1, true};
}

inline void utf8_append(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

struct Decoded16 {
  char32_t cp;         // the code point; for an unpaired surrogate, the surrogate itself
  std::size_t length;  // code units consumed: 2 for a surrogate pair, otherwise 1
  bool valid;          // false for an unpaired surrogate
};

// Decodes the UTF-16 code unit or surrogate pair starting at `at`. `Unit` is char16_t, or
// wchar_t where it is 16 bits wide (Windows).
template <class Unit>
Decoded16 utf16_decode_at(std::basic_string_view<Unit> s, std::size_t at) {
  const char32_t c = static_cast<char16_t>(s[at]);
  if (c >= 0xD800 && c <= 0xDBFF && at + 1 < s.size()) {
    const char32_t next = static_cast<char16_t>(s[at + 1]);
    if (next >= 0xDC00 && next <= 0xDFFF)
      return {0x10000 + ((c - 0xD800) << 10) + (next - 0xDC00), 2, true};
  }
  return {c, 1, !(c >= 0xD800 && c <= 0xDFFF)};
}

// UTF-16 as UTF-8, each unpaired surrogate replaced by U+FFFD.
template <class Unit>
std::string utf16_lossy_to_utf8(std::basic_string_view<Unit> s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const Decoded16 d = utf16_decode_at(s, i);
    utf8_append(out, d.valid ? d.cp : 0xFFFD);
    i += d.length;
  }
  return out;
}

}  // namespace platform::detail
