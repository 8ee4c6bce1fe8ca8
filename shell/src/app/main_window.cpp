/*
 * Builds the settings of the single window labelled "main" and creates it: main_window_options
 * fills every field, build_main_window hands them to the application handle and keeps only success
 * or the window shell's error.
 */
#include "app/main_window.hpp"

#include <string>

#include "app/folder_picker_script.hpp"
#include "product.hpp"

namespace zevo {

webshell::WindowOptions main_window_options(const std::filesystem::path& data_dir) {
  webshell::WindowOptions o;
  o.label = "main";
  o.url = "index.html";
  o.title = product::kProductName;
  o.width = 1200;
  o.height = 800;
  o.min_width = 900;
  o.min_height = 620;
  o.center = true;
  o.theme = webshell::Theme::dark;
  // The browser profile gets its own subfolder, so a data folder /d gives /d/webview2.
  o.data_directory = data_dir / "webview2";
  // The copied script is marked for the main frame only, not frames inside the page.
  o.init_scripts.push_back({std::string(folder_picker_script()), /*main_frame_only=*/true});
  return o;
}

std::expected<void, webshell::Error> build_main_window(const webshell::AppHandle& app,
                                                       const std::filesystem::path& data_dir) {
  auto window = app.create_window(main_window_options(data_dir));
  if (!window) return std::unexpected(window.error());
  return {};  // later users find the window again by its label
}

}  // namespace zevo
