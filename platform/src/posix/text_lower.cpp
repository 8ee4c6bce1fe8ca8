// Full lower-case mapping that does not depend on the process locale: GLib's per-character
// mapping plus the two unconditional/contextual rules of SpecialCasing (U+0130 and final sigma).
// g_utf8_strdown is not used because it switches to Turkish or Lithuanian rules under those
// locales, which would change how program texts compare.
#include <glib.h>

#include <vector>

#include "platform/text.hpp"

namespace platform {

namespace {

bool is_cased(gunichar c) {
  return g_unichar_isupper(c) || g_unichar_islower(c) || g_unichar_istitle(c);
}

bool is_case_ignorable(gunichar c) {
  switch (g_unichar_type(c)) {
    case G_UNICODE_NON_SPACING_MARK:
    case G_UNICODE_ENCLOSING_MARK:
    case G_UNICODE_FORMAT:
    case G_UNICODE_MODIFIER_LETTER:
    case G_UNICODE_MODIFIER_SYMBOL:
      return true;
    default:
      break;
  }
  switch (c) {  // word-internal punctuation (MidLetter, MidNumLet, Single_Quote)
    case 0x0027:
    case 0x002E:
    case 0x003A:
    case 0x00B7:
    case 0x0387:
    case 0x05F4:
    case 0x2018:
    case 0x2019:
    case 0x2024:
    case 0x2027:
    case 0xFE13:
    case 0xFE52:
    case 0xFE55:
    case 0xFF07:
    case 0xFF0E:
    case 0xFF1A:
      return true;
    default:
      return false;
  }
}

// Σ at the end of a word: a cased letter before it and none after it (case-ignorables skipped).
bool is_final_sigma(const std::vector<gunichar>& cps, std::size_t i) {
  bool before = false;
  for (std::size_t j = i; j-- > 0;) {
    if (is_case_ignorable(cps[j])) continue;
    before = is_cased(cps[j]);
    break;
  }
  if (!before) return false;
  for (std::size_t j = i + 1; j < cps.size(); ++j) {
    if (is_case_ignorable(cps[j])) continue;
    return !is_cased(cps[j]);
  }
  return true;
}

}  // namespace

std::string text_lower(std::string_view text) {
  const std::string valid = utf8_lossy(text);
  std::vector<gunichar> cps;
  cps.reserve(valid.size());
  for (const char* p = valid.c_str(); p < valid.c_str() + valid.size(); p = g_utf8_next_char(p))
    cps.push_back(g_utf8_get_char(p));

  std::string out;
  out.reserve(valid.size());
  auto put = [&](gunichar c) {
    char buf[6];
    out.append(buf, static_cast<std::size_t>(g_unichar_to_utf8(c, buf)));
  };
  for (std::size_t i = 0; i < cps.size(); ++i) {
    const gunichar c = cps[i];
    if (c == 0x0130) {  // İ → i + combining dot above
      put(0x0069);
      put(0x0307);
    } else if (c == 0x03A3) {
      put(is_final_sigma(cps, i) ? 0x03C2 : 0x03C3);
    } else {
      put(g_unichar_tolower(c));
    }
  }
  return out;
}

}  // namespace platform
