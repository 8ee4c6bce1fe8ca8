#pragma once
// UTF-8 <-> UTF-16 for the Windows API calls of this layer.
#include <string>
#include <string_view>

#include "../utf8_decode.hpp"
#include "platform/text.hpp"

namespace platform::win32 {

// UTF-8 text for a wide API; invalid pieces become U+FFFD.
inline std::wstring to_wide(std::string_view text) {
  const std::u16string u = utf8_to_utf16(text);
  return std::wstring(u.begin(), u.end());
}

// UTF-16 from the system as UTF-8. A lone surrogate is kept in its 3-byte form (as WTF-8
// does), so the bytes round-trip and a strict UTF-8 check rejects them.
inline std::string from_wide(std::wstring_view w) {
  std::string out;
  out.reserve(w.size());
  for (std::size_t i = 0; i < w.size();) {
    const auto d = detail::utf16_decode_at(w, i);
    detail::utf8_append(out, d.cp);  // an unpaired surrogate as itself
    i += d.length;
  }
  return out;
}

}  // namespace platform::win32
