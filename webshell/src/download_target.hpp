#pragma once
// Where a download may be saved: the user's Downloads folder and the names tried in it.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace webshell::detail {

// The Downloads folder to save into, from the configured one (`configured`, null when none is
// configured) and the home folder: only an absolute path that names an existing directory
// (links followed) other than the home folder itself. xdg-user-dirs writes the home folder for
// a folder the user turned off, and saving into home would scatter downloads among the user's
// own files. nullopt when there is no usable folder.
std::optional<std::filesystem::path> usable_downloads_folder(const char* configured,
                                                             const std::filesystem::path& home);

// The name a download is saved under, from the name the server suggests: only its last
// component (text after the last '/' or '\'), so that it can never name another folder. An
// empty name or one made only of dots becomes "download", and control characters become "_". A
// name too long for the file system is shortened before its extension, at a character
// boundary.
std::string download_file_name(std::string_view suggested);

// The `n`-th name tried for `name`: `name` itself for 0, else the number before the extension
// ("notes.txt" -> "notes (1).txt"; "name" -> "name (1)"; ".profile" -> ".profile (1)"),
// shortened before its extension like download_file_name when it would be too long.
std::string numbered_file_name(std::string_view name, unsigned n);

// The longest name, in bytes, that the two functions above give: a file system's limit (255)
// less room for the suffix that the browser engine adds to the name of the file it writes
// while a download is under way.
inline constexpr std::size_t kMaxDownloadNameBytes = 255 - 12;

}  // namespace webshell::detail
