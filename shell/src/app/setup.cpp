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

// Whether another instance of the program is using the browser profile. When none is, this one
// holds the lock on the profile from now on, in the application's state, for as long as it
// runs. A lock that cannot be taken at all (a file system without locks) is no sign of another
// instance.
bool profile_in_use(const webshell::AppHandle& app, const std::filesystem::path& data_dir) {
  auto lock = platform::FileLock::try_acquire(data_dir / kProfileLockName);
  if (!lock) return false;
  if (!*lock) return true;
  app.put_state(std::make_shared<platform::FileLock>(std::move(**lock)));
  return false;
}

}  // namespace

std::expected<void, webshell::Error> setup_app(const webshell::AppHandle& app) {
  const std::filesystem::path data_dir = resolve_data_dir(app, DataDirReport::announce);
  // Before the window exists, so no browser process of ours holds the files open; never from
  // under another instance's browser, which has them open.
  if (profile_in_use(app, data_dir)) {
    platform::stderr_print(
        "[zevo] cookies del navegador interno no borradas: otra instancia está usando el perfil");
  } else {
    clear_webview_cookies(data_dir);
  }
  if (auto window = build_main_window(app, data_dir); !window)
    return std::unexpected(window.error());
  app.put_state(std::make_shared<EngineSlot>());  // left as is when one is already there
  kill_engine_on_exit(app);
  start_saved_session(app, data_dir);
  return {};
}

}  // namespace zevo
