#include "app/setup.hpp"

#include <memory>
#include <string_view>
#include <utility>

#include "app/main_window.hpp"
#include "app/saved_session.hpp"
#include "app/webview_cookies.hpp"
#include "data/data_dir.hpp"
#include "engine/engine_launch.hpp"
#include "engine/engine_slot.hpp"
#include "platform/file_lock.hpp"
#include "platform/stderr_line.hpp"

namespace zevo {

namespace {

// Beside the browser profile `webview2` in the data folder.
constexpr std::string_view kProfileLockName = "webview2.lock";

// Every running instance holds a shared lock on the profile for as long as it runs (in the
// application's state); the cookie clean-up needs the exclusive one. So no instance cleans the
// profile while another one's browser has its files open, and no instance opens its browser on
// the profile while another one is cleaning it.
//
// The clean-up takes the exclusive lock without waiting and is skipped when another instance
// holds the profile; this one then waits for a shared lock, which keeps it only while another
// instance is cleaning. A lock that cannot be taken at all (a file system without locks) is no
// sign of another instance: the profile is cleaned and held by no lock.
//
// Once the clean-up is done, the exclusive lock turns into a shared one. With flock (Linux) that
// lets the lock go for a moment, and a third instance starting just then may take the exclusive
// lock and clean: this instance then waits for it before going on, and its browser has opened
// nothing yet, so anyone holding the shared lock still never overlaps a cleaner.
void clean_and_hold_profile(const webshell::AppHandle& app, const std::filesystem::path& data_dir) {
  using platform::FileLock;
  using platform::LockMode;
  const std::filesystem::path lock_path = data_dir / kProfileLockName;
  auto exclusive = FileLock::try_acquire(lock_path, LockMode::exclusive);
  if (!exclusive) {
    clear_webview_cookies(data_dir);
    return;
  }
  if (*exclusive) {
    clear_webview_cookies(data_dir);
    // A failed downgrade has let the lock go: better unheld than shutting every other start out.
    if ((*exclusive)->downgrade())
      app.put_state(std::make_shared<FileLock>(std::move(**exclusive)));
    return;
  }
  platform::stderr_print(
      "[zevo] cookies del navegador interno no borradas: otra instancia está usando el perfil");
  if (auto shared = FileLock::acquire(lock_path, LockMode::shared))
    app.put_state(std::make_shared<FileLock>(std::move(*shared)));
}

}  // namespace

std::expected<void, webshell::Error> setup_app(const webshell::AppHandle& app) {
  const std::filesystem::path data_dir = resolve_data_dir(app, DataDirReport::announce);
  // Before the window exists, so no browser process of ours holds the files open.
  clean_and_hold_profile(app, data_dir);
  if (auto window = build_main_window(app, data_dir); !window)
    return std::unexpected(window.error());
  app.put_state(std::make_shared<EngineSlot>());  // left as is when one is already there
  kill_engine_on_exit(app);
  start_saved_session(app, data_dir);
  return {};
}

}  // namespace zevo
