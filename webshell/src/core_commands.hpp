#pragma once
// The window shell's own page commands, named "core:<group>|<command>". The backend answers
// the questions about its windows and screens through CoreHost; the rest is portable.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "webshell/app.hpp"
#include "webshell/invoke.hpp"

namespace webshell::detail {

struct Point {
  double x = 0, y = 0;
};
struct Rect {
  int x = 0, y = 0, width = 0, height = 0;  // physical pixels
};

struct MonitorInfo {
  std::string name;
  Rect rect;
  Rect work_area;
  double scale = 1;
};

// A window's state, read on the main thread. Positions and sizes are physical pixels.
struct WindowQuery {
  std::string title;
  Rect inner, outer;
  double scale = 1;
  bool fullscreen = false, minimized = false, maximized = false, focused = false;
  bool decorated = true, resizable = true, maximizable = true, minimizable = true;
  bool closable = true, visible = true, enabled = true, always_on_top = false;
  bool dark = false;
};

class CoreHost {
 public:
  virtual ~CoreHost() = default;
  virtual const Context& context() const = 0;
  virtual AppHandle app_handle() = 0;
  virtual std::vector<std::string> window_labels() = 0;
  virtual std::optional<WindowQuery> query_window(std::string_view label) = 0;
  virtual std::expected<void, std::string> toggle_maximize(std::string_view label) = 0;
  virtual std::expected<void, std::string> toggle_devtools(std::string_view label) = 0;
  virtual std::vector<MonitorInfo> monitors() = 0;
  virtual std::optional<MonitorInfo> primary_monitor() = 0;
  virtual std::optional<MonitorInfo> window_monitor(std::string_view label) = 0;
  virtual std::optional<Point> cursor_position() = 0;
  // Runs the page callback `callback` of the window's page with `payload`.
  virtual void run_page_callback(std::string_view label, std::uint64_t callback,
                                 const nlohmann::json& payload) = 0;
};

// The version of this window shell, answered by core:app|shell_version.
inline constexpr const char* kShellVersion = "0.1.0";

// Main thread only.
class CoreCommands {
 public:
  explicit CoreCommands(CoreHost& host) : host_(host) {}
  // Whether `command` is one of ours ("core:" prefix).
  static bool is_core(std::string_view command);
  // Runs an admitted call and answers it.
  void run(Invoke& call);
  // The window's page is gone (new document or closed window): its listeners go with it.
  void forget_page(std::string_view label);

 private:
  struct Listener {
    std::string window;
    std::string event;
    std::uint64_t id;
    std::uint64_t handler;
  };
  std::expected<nlohmann::json, std::string> run_app(std::string_view name, const Invoke& call);
  std::expected<nlohmann::json, std::string> run_event(std::string_view name, const Invoke& call);
  std::expected<nlohmann::json, std::string> run_path(std::string_view name, const Invoke& call);
  std::expected<nlohmann::json, std::string> run_window(std::string_view name, const Invoke& call);
  std::expected<nlohmann::json, std::string> run_webview(std::string_view name, const Invoke& call);
  void emit(const std::optional<std::string>& target, const std::string& event,
            const nlohmann::json& payload);

  CoreHost& host_;
  std::vector<Listener> listeners_;
  std::uint64_t next_listener_ = 1;
};

}  // namespace webshell::detail
