#pragma once
// UTF-8 text helpers.
#include <string>
#include <string_view>

namespace platform {

bool utf8_valid(std::string_view bytes);
// Removes the Unicode White_Space characters (all 25 of them) from both ends; U+FEFF stays.
// Invalid UTF-8 at an end is not white space and stops the trim.
std::string_view text_trim(std::string_view text);
// Decodes bytes as UTF-8, each invalid sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);
// Full Unicode lower-case mapping of UTF-8 text (invalid input is decoded lossily first).
std::string text_lower(std::string_view text);
// UTF-8 <-> UTF-16 (used by the Windows layer; strict: an unpaired surrogate is an error).
std::u16string utf8_to_utf16(std::string_view text);

}  // namespace platform
