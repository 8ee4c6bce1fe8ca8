// The data-folder rule: the primary folder, its writability probe and the fallback folder.
#include "data/data_dir.hpp"

#include <cstdio>
#include <mutex>
#include <random>
#include <string>
#include <system_error>

#include "platform/env.hpp"
#include "platform/folders.hpp"
#include "platform/fs.hpp"
#include "platform/stderr_line.hpp"
#include "product.hpp"

namespace fs = std::filesystem;

namespace zevo {

namespace {

constexpr const char* kTempFolderName = "zevo-code-data";

fs::path usual_temp_data_dir() {
  return platform::temp_dir() / platform::per_user_name(kTempFolderName);
}

std::string why_not(const platform::NotPrivate& problem) {
  using Reason = platform::NotPrivate::Reason;
  switch (problem.reason) {
    case Reason::link:
      return "es un enlace";
    case Reason::not_a_folder:
      return "no es una carpeta";
    case Reason::other_owner:
      return "pertenece a otro usuario";
    case Reason::open_to_others:
      return "otros usuarios tienen acceso a ella";
    case Reason::unreadable:
      break;
  }
  return problem.error.display();
}

// A random name in `parent` that no one can have foreseen.
fs::path unforeseeable_name(const fs::path& parent, const std::string& prefix) {
  std::random_device bits;
  char suffix[17];
  std::snprintf(suffix, sizeof suffix, "%08x%08x", bits(), bits());
  return parent / (prefix + suffix);
}

// A fresh private folder in place of the usual one, `usual`. It is made once and kept for the
// rest of the process (while it stays the user's private folder), so that the set-up step and
// the sign-ins that resolve the folder again share it. Should none be made, a random name, not
// made: the uses of a folder that does not exist fail, where a name that others can foresee
// might meanwhile lead into their folder.
fs::path fresh_temp_data_dir(const fs::path& usual) {
  struct Made {
    std::mutex mu;
    fs::path usual, fresh;
  };
  static Made* const made = new Made;  // never destroyed: a sign-in may still run at exit
  std::lock_guard lock(made->mu);
  if (made->usual == usual && platform::check_private_dir(made->fresh)) return made->fresh;

  const fs::path parent = usual.parent_path();
  const std::string prefix = usual.filename().string() + "-";
  auto fresh = platform::make_fresh_private_dir(parent, prefix);
  if (!fresh) return unforeseeable_name(parent, prefix);
  made->usual = usual;
  made->fresh = *fresh;
  return *fresh;
}

}  // namespace

fs::path resolve_data_dir(const webshell::AppHandle& app, DataDirReport report) {
  return resolve_data_dir(app.local_data_dir(), report);
}

fs::path resolve_data_dir(const std::expected<fs::path, webshell::Error>& primary,
                          DataDirReport report) {
  const bool announce = report == DataDirReport::announce;
  if (!primary) return fallback_data_dir();  // the error itself is not reported

  (void)platform::make_private_dirs(*primary);  // a folder that cannot be made fails the probe
  if (dir_is_writable(*primary)) {
    if (announce) platform::stderr_print("[zevo] datos: " + platform::path_display(*primary));
    return *primary;
  }
  if (announce)
    platform::stderr_print("[zevo] el perfil del usuario no es escribible; se usa el respaldo");
  return fallback_data_dir();
}

bool dir_is_writable(const fs::path& dir) {
  const fs::path probe = dir / ".zevo-prueba";
  if (!platform::write_file(probe, "ok")) return false;
  std::error_code ignored;  // a probe left behind is overwritten by the next one
  fs::remove(probe, ignored);
  return true;
}

fs::path fallback_data_dir() {
  fs::path dir;
  if (auto local = platform::env_read("LOCALAPPDATA")) {
    // The user's own folder: used as it is, whether or not it could be made.
    dir = fs::path(*local) / product::kProductName / "zevo-data";
    (void)platform::make_private_dirs(dir);
  } else if (auto own = user_temp_data_dir()) {
    dir = *own;
  } else {
    const fs::path usual = usual_temp_data_dir();
    platform::stderr_print("[zevo] no se usa la carpeta de respaldo " +
                           platform::path_display(usual) + ": " + why_not(own.error()));
    dir = fresh_temp_data_dir(usual);
  }
  platform::stderr_print("[zevo] datos (respaldo): " + platform::path_display(dir));
  return dir;
}

std::expected<fs::path, platform::NotPrivate> user_temp_data_dir() {
  const fs::path dir = usual_temp_data_dir();
  auto made = platform::make_private_dirs(dir);
  auto checked = platform::check_private_dir(dir);
  if (checked) return dir;
  // Nothing there to look at: why it could not be made says more.
  if (checked.error().reason == platform::NotPrivate::Reason::unreadable && !made)
    checked.error().error = made.error();
  return std::unexpected(checked.error());
}

}  // namespace zevo
