/*
 * UTF-8 checks and conversions, all built on utf8_decode_at, which gives for a byte position a
 * code point, a validity flag and the length to step by. Validation stops at the first invalid
 * piece. Trimming, lossy copying and the conversion to UTF-16 walk the whole input, stepping past
 * each piece by its length. ASCII lowering changes only A to Z and leaves every other byte as it
 * is.
 */
#include "platform/text.hpp"

#include "utf8_decode.hpp"

namespace platform {

using detail::utf8_decode_at;

bool utf8_valid(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    const auto d = utf8_decode_at(bytes, i);
    if (!d.valid) return false;
    i += d.length;
  }
  return true;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

namespace {

// The Unicode White_Space property: 25 code points. U+FEFF (the byte-order mark) is not one.
bool is_white_space(char32_t c) {
  // U+2000 to U+200A, a run of spaces, are matched by the range in the default branch.
  switch (c) {
    case 0x0009:
    case 0x000A:
    case 0x000B:
    case 0x000C:
    case 0x000D:
    case 0x0020:
    case 0x0085:
    case 0x00A0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

}  // namespace

std::string_view text_trim(std::string_view text) {
  // One forward pass: the first and the last piece that is not white space. Invalid bytes are
  // such pieces, so they stop the trim at either end.
  std::size_t begin = text.size(), end = 0;
  for (std::size_t i = 0; i < text.size();) {
    const auto d = utf8_decode_at(text, i);
    if (!d.valid || !is_white_space(d.cp)) {
      if (begin == text.size()) begin = i;
      end = i + d.length;
    }
    i += d.length;
  }
  // With nothing but white space, begin stays at the size and end at 0, which gives an empty view
  // at the start of the text.
  if (begin >= end) return text.substr(0, 0);
  return text.substr(begin, end - begin);
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const auto d = utf8_decode_at(bytes, i);
    // Each invalid piece becomes one U+FFFD in UTF-8, and i still advances by that piece's length.
    if (d.valid)
      out.append(bytes.substr(i, d.length));
    else
      out += "\xEF\xBF\xBD";
    i += d.length;
  }
  return out;
}

std::u16string utf8_to_utf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto d = utf8_decode_at(text, i);  // invalid pieces arrive as U+FFFD
    if (d.cp >= 0x10000) {
      // For U+1F600, v is 0xF600, so the high unit is 0xD800 + 0x3D = 0xD83D and the low unit is
      // 0xDC00 + 0x200 = 0xDE00.
      const char32_t v = d.cp - 0x10000;
      out += static_cast<char16_t>(0xD800 + (v >> 10));
      out += static_cast<char16_t>(0xDC00 + (v & 0x3FF));
    } else {
      out += static_cast<char16_t>(d.cp);
    }
    i += d.length;
  }
  return out;
}

std::expected<std::string, std::string> utf16_to_utf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto d = detail::utf16_decode_at(text, i);
    if (!d.valid) {
      static constexpr char kHex[] = "0123456789ABCDEF";
      std::string unit;
      // The failing unit as four upper-case hex digits, high nibble first: 0xD800 gives "D800".
      for (int shift = 12; shift >= 0; shift -= 4) unit += kHex[(d.cp >> shift) & 0xF];
      return std::unexpected("invalid utf-16: lone surrogate U+" + unit + " at position " +
                             std::to_string(i));
    }
    detail::utf8_append(out, d.cp);
    i += d.length;
  }
  return out;
}

std::string utf16_lossy(std::u16string_view text) { return detail::utf16_lossy_to_utf8(text); }

}  // namespace platform
