#pragma once
// ASCII case folding for protocol text (schemes, host names, header names), whatever the locale.
#include <string>
#include <string_view>

namespace zevo {

// `text` with A-Z turned into a-z; every other byte is kept as it is.
inline std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace zevo
