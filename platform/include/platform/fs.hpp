#pragma once
// File helpers whose errors carry the system's text.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/error.hpp"

namespace platform {

// Creates `path` for the user alone (mode 0600 on POSIX; on Windows with its folder's access
// list) or empties the file there, then writes all of `bytes`. Only a regular file is written, and
// on POSIX only one that the user owns: a link at `path`'s own name (never followed), a FIFO, a
// device, a folder or another user's file is an error, found before anything is emptied. Opening
// never waits: a FIFO without a reader is an error at once.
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
// Reads the whole of a regular file (links are followed). Anything else (a FIFO, a device, a
// folder) is an error, and opening never waits for a FIFO's writer.
std::expected<std::string, SysError> read_file(const std::filesystem::path& path);
// Path as UTF-8 text, pieces that are not valid Unicode replaced by U+FFFD.
std::string path_display(const std::filesystem::path& path);

}  // namespace platform
