// Full Unicode lower-casing. The system's invariant lower-case table gives the simple mappings;
// the two full mappings that are not one-to-one are applied here: U+0130 becomes "i" plus a
// combining dot above, and a capital sigma at the end of a word becomes the final sigma.
#include <windows.h>

#include <string>

#include "platform/text.hpp"
#include "wide.hpp"

namespace platform {
namespace {

bool is_letter(wchar_t c) {
  WORD type = 0;
  return GetStringTypeW(CT_CTYPE1, &c, 1, &type) && (type & C1_ALPHA);
}

// Capital sigma ends a word when a letter comes before it and none right after it.
bool sigma_is_final(const std::wstring& s, std::size_t i) {
  bool before = i > 0 && is_letter(s[i - 1]);
  bool after = i + 1 < s.size() && is_letter(s[i + 1]);
  return before && !after;
}

}  // namespace

std::string text_lower(std::string_view text) {
  const std::wstring in = win32::to_wide(text);
  std::wstring pre;
  pre.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] == 0x0130) {
      pre += L'i';
      pre += static_cast<wchar_t>(0x0307);
    } else if (in[i] == 0x03A3 && sigma_is_final(in, i)) {
      pre += static_cast<wchar_t>(0x03C2);
    } else {
      pre += in[i];
    }
  }
  if (pre.empty()) return std::string();
  const int n = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, pre.data(),
                              static_cast<int>(pre.size()), nullptr, 0, nullptr, nullptr, 0);
  if (n <= 0) return win32::from_wide(pre);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, pre.data(), static_cast<int>(pre.size()),
                out.data(), n, nullptr, nullptr, 0);
  return win32::from_wide(out);
}

}  // namespace platform
