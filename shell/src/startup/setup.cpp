#include "startup/setup.hpp"

#include <memory>

#include "commands/engine_slot.hpp"
#include "startup/data_dir.hpp"
#include "startup/main_window.hpp"
#include "startup/saved_session.hpp"
#include "startup/webview_cookies.hpp"

namespace zevo {

std::expected<void, webshell::Error> setup_app(const webshell::AppHandle& app) {
  const std::filesystem::path data_dir = resolve_data_dir(app, /*announce=*/true);
  // Before the window exists, so no browser process holds the files open.
  clear_webview_cookies(data_dir);
  if (auto window = build_main_window(app, data_dir); !window)
    return std::unexpected(window.error());
  app.put_state(std::make_shared<EngineSlot>());  // left as is when one is already there
  start_saved_session(app, data_dir);
  return {};
}

}  // namespace zevo
