#include "app/webview_cookies.hpp"

#include <array>
#include <cerrno>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/error.hpp"
#include "platform/fs.hpp"
#include "platform/stderr_line.hpp"
#include "platform/text.hpp"

namespace zevo {
namespace fs = std::filesystem;

namespace {

constexpr std::array<std::string_view, 4> kCookieFileNames = {"Cookies", "Cookies-journal",
                                                              "Cookies-wal", "Cookies-shm"};

bool is_cookie_file_name(const fs::path& name) {
  const std::string text = platform::utf8_lossy(name.native());
  for (auto cookie : kCookieFileNames)
    if (text == cookie) return true;
  return false;
}

enum class EntryKind { folder, link_to_folder, other };

// The entry itself, links not followed; a link counts as a folder link only when its target is
// a folder. Unreadable attributes count as "other", like a file.
EntryKind entry_kind(const fs::path& path) {
  std::error_code ec;
  const fs::file_status own = fs::symlink_status(path, ec);
  if (ec) return EntryKind::other;
  if (fs::is_symlink(own)) {
    const fs::file_status target = fs::status(path, ec);
    return !ec && fs::is_directory(target) ? EntryKind::link_to_folder : EntryKind::other;
  }
  return fs::is_directory(own) ? EntryKind::folder : EntryKind::other;
}

}  // namespace

std::uint64_t clear_webview_cookies(const fs::path& data_dir) {
  std::vector<fs::path> stack{data_dir / "webview2"};
  std::uint64_t removed = 0;

  while (!stack.empty()) {
    const fs::path folder = std::move(stack.back());
    stack.pop_back();

    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) continue;  // not there yet (first run) or not listable: nothing to clean
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      const fs::path& path = it->path();
      switch (entry_kind(path)) {
        case EntryKind::link_to_folder:
          continue;  // never leave the profile through a link
        case EntryKind::folder:
          stack.push_back(path);  // walked, never deleted, whatever its name
          continue;
        case EntryKind::other:
          break;
      }
      if (!is_cookie_file_name(path.filename())) continue;
      // remove() unlinks the entry itself: a link goes, its target stays; a read-only file goes.
      if (fs::remove(path, ec)) {
        ++removed;
      } else {
        const platform::SysError err = platform::SysError::from_code(ec ? ec.value() : ENOENT);
        platform::stderr_print("[zevo] no se pudo borrar " + platform::path_display(path) + ": " +
                               err.display());
      }
    }
  }

  if (removed > 0)
    platform::stderr_print("[zevo] cookies del navegador interno borradas (" +
                           std::to_string(removed) + " archivo(s))");
  return removed;
}

}  // namespace zevo
