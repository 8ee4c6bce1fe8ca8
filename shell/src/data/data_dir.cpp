#include "data/data_dir.hpp"

#include <system_error>

#include "platform/env.hpp"
#include "platform/folders.hpp"
#include "platform/fs.hpp"
#include "platform/stderr_line.hpp"
#include "product.hpp"

namespace fs = std::filesystem;

namespace zevo {

fs::path resolve_data_dir(const webshell::AppHandle& app, DataDirReport report) {
  return resolve_data_dir(app.local_data_dir(), report);
}

fs::path resolve_data_dir(const std::expected<fs::path, webshell::Error>& primary,
                          DataDirReport report) {
  const bool announce = report == DataDirReport::announce;
  if (!primary) return fallback_data_dir();  // the error itself is not reported

  std::error_code ignored;  // a folder that cannot be made fails the probe below
  fs::create_directories(*primary, ignored);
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
  if (auto local = platform::env_read("LOCALAPPDATA"))
    dir = fs::path(*local) / product::kProductName / "zevo-data";
  else
    dir = platform::temp_dir() / "zevo-code-data";
  std::error_code ignored;
  fs::create_directories(dir, ignored);
  platform::stderr_print("[zevo] datos (respaldo): " + platform::path_display(dir));
  return dir;
}

}  // namespace zevo
