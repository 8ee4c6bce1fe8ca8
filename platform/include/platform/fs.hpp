#pragma once
// File helpers whose errors carry the system's text.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/error.hpp"

namespace platform {

// Creates or truncates `path` and writes all of `bytes`.
std::expected<void, SysError> write_file(const std::filesystem::path& path, std::string_view bytes);
// Who may open a file written here: whoever the system's defaults allow, or its owner alone
// (mode 0600 on POSIX, a protected owner-only ACL on Windows).
enum class FileAccess { standard, owner_only };

// Writes `bytes` to a temporary file beside `path`, flushes it, then renames it over `path`, so
// readers see either the old content or the new, never a part. On POSIX the temporary files of
// `path` that a writer killed part of the way left behind (".<name>.tmp-…") are removed first;
// those of writers still at work are left alone.
std::expected<void, SysError> replace_file_atomically(const std::filesystem::path& path,
                                                      std::string_view bytes, FileAccess access);
// Reads the whole file.
std::expected<std::string, SysError> read_file(const std::filesystem::path& path);
// Path as UTF-8 text, pieces that are not valid Unicode replaced by U+FFFD.
std::string path_display(const std::filesystem::path& path);

}  // namespace platform
