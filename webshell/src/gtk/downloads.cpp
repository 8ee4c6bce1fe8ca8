// Downloads of a browser profile: each one gets a new file of its own in the user's Downloads
// folder before WebKit writes it.
//
// WebKit's own choice would take the server's name in the Downloads folder (or the home folder
// when none is configured), and when a file of that name exists it fails the download and then
// deletes the destination: the user's file. So the name is picked here and the file created
// with O_EXCL, which fails for anything already there, links included; WebKit is then allowed
// to write over that file alone. What WebKit does with it stays in the folder: it replaces the
// file with an empty one (through a temporary ".goutputstream-…" beside it), writes the body
// into "<destination>.wkdownload", renames that over the destination at the end, and removes
// both when the download fails. A name whose work file (or its backup, "~") is already there is
// passed over, so that no file of the user's is written over or renamed away.
#include "downloads.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>

#include "../download_target.hpp"
#include "platform/error.hpp"
#include "platform/fs.hpp"
#include "platform/stderr_line.hpp"

namespace webshell::gtk {
namespace {

namespace fs = std::filesystem;

// How many numbered names are tried before the download is given up.
constexpr unsigned kMaxNumberedNames = 10000;
// The names WebKit gives the file it writes while a download is under way, and its backup.
constexpr const char* kWorkFileSuffixes[] = {".wkdownload", ".wkdownload~"};
constexpr const char* kStateKey = "webshell-download";

// The file made for a download, known by its identity so that only that file is ever removed.
struct Reserved {
  fs::path path;
  dev_t device = 0;
  ino_t inode = 0;
};

struct DownloadState {
  std::string log_prefix;
  std::optional<Reserved> reserved;
};

struct FileClose {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

bool taken(const fs::path& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// Creates a new empty file in `folder` under `name` or the first free numbered form of it.
std::expected<Reserved, std::string> reserve(const fs::path& folder, const std::string& name) {
  for (unsigned n = 0; n < kMaxNumberedNames; ++n) {
    const fs::path path = folder / detail::numbered_file_name(name, n);
    bool work_file_there = false;
    for (const char* suffix : kWorkFileSuffixes)
      work_file_there = work_file_there || taken(path.string() + suffix);
    if (work_file_there) continue;
    // "x": O_CREAT | O_EXCL, "e": O_CLOEXEC. The mode is the system's default for new files
    // (0666 less the umask): a download is one of the user's files.
    std::unique_ptr<std::FILE, FileClose> file(std::fopen(path.c_str(), "wxe"));
    if (!file) {
      if (errno == EEXIST) continue;
      return std::unexpected("no se pudo crear " + platform::path_display(path) + ": " +
                             platform::SysError::last().display());
    }
    struct stat st;
    if (::fstat(fileno(file.get()), &st) != 0) {
      const std::string error = platform::SysError::last().display();
      file.reset();
      ::unlink(path.c_str());
      return std::unexpected("no se pudo crear " + platform::path_display(path) + ": " + error);
    }
    return Reserved{path, st.st_dev, st.st_ino};
  }
  return std::unexpected("no queda ningún nombre libre para " + name + " en " +
                         platform::path_display(folder));
}

// Removes the file made for a download when it is still that file, empty.
void remove_if_unused(const Reserved& reserved) {
  struct stat st;
  if (::lstat(reserved.path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0 &&
      st.st_dev == reserved.device && st.st_ino == reserved.inode)
    ::unlink(reserved.path.c_str());
}

DownloadState& state_of(WebKitDownload* download) {
  return *static_cast<DownloadState*>(g_object_get_data(G_OBJECT(download), kStateKey));
}

void cancel(WebKitDownload* download, const std::string& reason) {
  platform::stderr_print(state_of(download).log_prefix + "descarga cancelada: " + reason);
  webkit_download_cancel(download);
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer) {
  auto folder = detail::usable_downloads_folder(g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD),
                                                g_get_home_dir());
  if (!folder) {
    cancel(download, "no hay carpeta de Descargas utilizable");
    return TRUE;
  }
  auto reserved = reserve(*folder, detail::download_file_name(suggested ? suggested : ""));
  if (!reserved) {
    cancel(download, reserved.error());
    return TRUE;
  }
  webkit_download_set_allow_overwrite(download, TRUE);
  webkit_download_set_destination(download, reserved->path.c_str());
  state_of(download).reserved = std::move(*reserved);
  return TRUE;  // decided: WebKit's own choice does not run
}

void on_failed(WebKitDownload* download, GError*, gpointer) {
  DownloadState& state = state_of(download);
  if (state.reserved) remove_if_unused(*state.reserved);
  state.reserved.reset();
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  auto* state = new DownloadState{*static_cast<const std::string*>(data), std::nullopt};
  g_object_set_data_full(G_OBJECT(download), kStateKey, state,
                         [](gpointer p) { delete static_cast<DownloadState*>(p); });
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
  g_signal_connect(download, "failed", G_CALLBACK(on_failed), nullptr);
}

}  // namespace

void save_downloads_in_user_folder(WebKitWebContext* context, std::string log_prefix) {
  g_signal_connect_data(
      context, "download-started", G_CALLBACK(on_download_started),
      new std::string(std::move(log_prefix)),
      [](gpointer p, GClosure*) { delete static_cast<std::string*>(p); }, GConnectFlags(0));
}

}  // namespace webshell::gtk
