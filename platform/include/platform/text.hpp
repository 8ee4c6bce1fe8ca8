#pragma once
// UTF-8 text helpers.
#include <expected>
#include <string>
#include <string_view>

namespace platform {

bool utf8_valid(std::string_view bytes);
// Removes the Unicode White_Space characters (all 25 of them) from both ends; U+FEFF stays.
// Invalid UTF-8 at an end is not white space and stops the trim.
std::string_view text_trim(std::string_view text);
// Decodes bytes as UTF-8, each invalid sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);
// A-Z turned into a-z, every other byte kept: case folding for protocol text (schemes, host
// names, header names) that does not depend on the locale.
std::string ascii_lower(std::string_view text);
// Full Unicode lower-case mapping of UTF-8 text (invalid input is decoded lossily first).
std::string text_lower(std::string_view text);
// UTF-8 as UTF-16, each invalid sequence replaced by U+FFFD (as utf8_lossy does).
std::u16string utf8_to_utf16(std::string_view text);
// UTF-16 as UTF-8, strict: an unpaired surrogate is an error, described as in
// "invalid utf-16: lone surrogate U+D800 at position 3" (the position counts code units from 0).
std::expected<std::string, std::string> utf16_to_utf8(std::u16string_view text);
// UTF-16 as UTF-8, each unpaired surrogate replaced by U+FFFD.
std::string utf16_lossy(std::u16string_view text);

}  // namespace platform
