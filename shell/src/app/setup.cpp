#include "app/setup.hpp"

#include <memory>

#include "app/main_window.hpp"
#include "app/saved_session.hpp"
#include "app/webview_cookies.hpp"
#include "data/data_dir.hpp"
#include "engine/engine_slot.hpp"

namespace zevo {

std::expected<void, webshell::Error> setup_app(const webshell::AppHandle& app) {
  const std::filesystem::path data_dir = resolve_data_dir(app, DataDirReport::announce);
  // Before the window exists, so no browser process holds the files open.
  clear_webview_cookies(data_dir);
  if (auto window = build_main_window(app, data_dir); !window)
    return std::unexpected(window.error());
  app.put_state(std::make_shared<EngineSlot>());  // left as is when one is already there
  start_saved_session(app, data_dir);
  return {};
}

}  // namespace zevo
