// Where a download may be saved: the user's Downloads folder and the names tried in it.
#include "download_target.hpp"

#include <algorithm>
#include <system_error>

namespace webshell::detail {
namespace {

constexpr std::string_view kFallbackName = "download";

// `stem` + `number` + `extension`, the stem shortened so that the whole fits the limit; the
// cut steps back over UTF-8 continuation bytes so that no character is split.
std::string fitted(std::string_view stem, std::string_view number, std::string_view extension) {
  if (stem.size() + number.size() + extension.size() > kMaxDownloadNameBytes) {
    const std::size_t fixed = number.size() + extension.size();
    const std::size_t room = fixed < kMaxDownloadNameBytes ? kMaxDownloadNameBytes - fixed : 0;
    std::size_t cut = room;
    while (cut > 0 && (static_cast<unsigned char>(stem[cut]) & 0xC0) == 0x80) --cut;
    if (cut == 0 && !extension.empty()) {
      // An "extension" that leaves no room for the rest is part of the name itself.
      return fitted(std::string(stem) + std::string(extension), number, {});
    }
    if (cut == 0) cut = room;  // not UTF-8: cut where the limit falls
    stem = stem.substr(0, cut);
  }
  return std::string(stem) + std::string(number) + std::string(extension);
}

}  // namespace

std::optional<std::filesystem::path> usable_downloads_folder(const char* configured,
                                                             const std::filesystem::path& home) {
  if (!configured) return std::nullopt;
  std::filesystem::path folder(configured);
  std::error_code ec;
  if (!folder.is_absolute() || !std::filesystem::is_directory(folder, ec)) return std::nullopt;
  if (std::filesystem::equivalent(folder, home, ec) && !ec) return std::nullopt;
  return folder;
}

std::string download_file_name(std::string_view suggested) {
  const std::size_t separator = suggested.find_last_of("/\\");
  std::string name(separator == std::string_view::npos ? suggested
                                                       : suggested.substr(separator + 1));
  if (std::all_of(name.begin(), name.end(), [](char c) { return c == '.'; })) name = kFallbackName;
  // Control characters (a line feed, for one) have no place in a file name: they would break
  // the lines that list or report it.
  std::replace_if(
      name.begin(), name.end(),
      [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }, '_');
  return numbered_file_name(name, 0);
}

std::string numbered_file_name(std::string_view name, unsigned n) {
  // The extension starts at the last dot, unless that dot begins the name (".profile").
  const std::size_t dot = name.rfind('.');
  const std::size_t split = dot == std::string_view::npos || dot == 0 ? name.size() : dot;
  const std::string number = n == 0 ? std::string() : " (" + std::to_string(n) + ")";
  return fitted(name.substr(0, split), number, name.substr(split));
}

}  // namespace webshell::detail
