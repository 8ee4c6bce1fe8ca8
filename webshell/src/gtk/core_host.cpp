// What the core commands ask of GTK: window state, screens, the cursor, the two toggles and
// page callbacks. Main thread only.
#include "../bridge_script.hpp"
#include "app_core.hpp"
#include "window_core.hpp"

namespace webshell::gtk {
namespace {

// Logical pixels times the integer scale give device pixels: an 800 by 600 rectangle at scale 2
// becomes 1600 by 1200, and its origin is doubled too.
detail::Rect scaled(const GdkRectangle& r, int scale) {
  return {r.x * scale, r.y * scale, r.width * scale, r.height * scale};
}

// The name is the monitor's model, or empty when GDK reports none. The full area and the work area
// both come out in device pixels.
detail::MonitorInfo describe(GdkMonitor* monitor) {
  detail::MonitorInfo info;
  const char* model = gdk_monitor_get_model(monitor);
  info.name = model ? model : "";
  int scale = gdk_monitor_get_scale_factor(monitor);
  GdkRectangle geometry, work;
  gdk_monitor_get_geometry(monitor, &geometry);
  gdk_monitor_get_workarea(monitor, &work);
  info.rect = scaled(geometry, scale);
  info.work_area = scaled(work, scale);
  info.scale = scale;
  return info;
}

}  // namespace

// A copy taken under the lock, in label order because the table is an ordered map.
std::vector<std::string> AppCore::window_labels() {
  std::lock_guard lock(mu_);
  std::vector<std::string> labels;
  for (const auto& [label, _] : windows_) labels.push_back(label);
  return labels;
}

// Returns nothing for an unknown or closed window. A window at logical (100, 50), 800 by 600 at
// scale 2, gives inner {200, 100, 1600, 1200}. With a GdkWindow, the outer rectangle comes from
// the frame extents and the inner origin from the screen origin. Without one, every state flag
// reads false and outer equals inner.
std::optional<detail::WindowQuery> AppCore::query_window(std::string_view label) {
  auto w = find(label);
  if (!w || w->closed()) return std::nullopt;
  GtkWindow* win = w->gtk_window();
  GtkWidget* widget = GTK_WIDGET(win);
  detail::WindowQuery q;
  const char* title = gtk_window_get_title(win);
  q.title = title ? title : "";
  int scale = gtk_widget_get_scale_factor(widget);
  q.scale = scale;
  GdkWindow* gdk = gtk_widget_get_window(widget);
  GdkWindowState state = gdk ? gdk_window_get_state(gdk) : GdkWindowState(0);
  int x = 0, y = 0, width = 0, height = 0;
  gtk_window_get_position(win, &x, &y);
  gtk_window_get_size(win, &width, &height);
  q.inner = {x * scale, y * scale, width * scale, height * scale};
  q.outer = q.inner;
  if (gdk) {
    GdkRectangle frame;
    gdk_window_get_frame_extents(gdk, &frame);  // already in device pixels / scale = logical
    q.outer = scaled(frame, scale);
    int ox = 0, oy = 0;
    gdk_window_get_origin(gdk, &ox, &oy);
    q.inner.x = ox * scale;
    q.inner.y = oy * scale;
  }
  q.fullscreen = state & GDK_WINDOW_STATE_FULLSCREEN;
  q.minimized = state & GDK_WINDOW_STATE_ICONIFIED;
  q.maximized = state & GDK_WINDOW_STATE_MAXIMIZED;
  q.focused = gtk_window_is_active(win);
  q.decorated = gtk_window_get_decorated(win);
  q.resizable = gtk_window_get_resizable(win);
  // maximizable follows resizable, matching toggle_maximize, which leaves a fixed-size window
  // alone; minimizable is always true.
  q.maximizable = q.resizable;
  q.minimizable = true;
  q.closable = gtk_window_get_deletable(win);
  q.visible = gtk_widget_get_visible(widget);
  q.enabled = gtk_widget_get_sensitive(widget);
  q.always_on_top = state & GDK_WINDOW_STATE_ABOVE;
  // The dark flag is the application-wide GTK setting, so it is the same for every window.
  gboolean dark = FALSE;
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
  q.dark = dark;
  return q;
}

std::expected<void, std::string> AppCore::toggle_maximize(std::string_view label) {
  auto w = find(label);
  if (!w || w->closed()) return std::unexpected("window not found: " + std::string(label));
  GtkWindow* win = w->gtk_window();
  // A window that cannot be resized stays as it is, and the toggle still succeeds.
  if (!gtk_window_get_resizable(win)) return {};
  if (gtk_window_is_maximized(win)) {
    gtk_window_unmaximize(win);
  } else {
    gtk_window_maximize(win);
  }
  return {};
}

std::expected<void, std::string> AppCore::toggle_devtools(std::string_view label) {
  auto w = find(label);
  if (!w || w->closed()) return std::unexpected("webview not found: " + std::string(label));
  // Developer tools exist only in builds that enable them; elsewhere the toggle does nothing.
  if (!webkit_settings_get_enable_developer_extras(webkit_web_view_get_settings(w->view()))) {
    return {};
  }
  WebKitWebInspector* inspector = webkit_web_view_get_inspector(w->view());
  // The inspector has a web view only while it is shown, so its presence decides whether to close
  // or show it.
  if (webkit_web_inspector_get_web_view(inspector)) {
    webkit_web_inspector_close(inspector);
  } else {
    webkit_web_inspector_show(inspector);
  }
  return {};
}

std::vector<detail::MonitorInfo> AppCore::monitors() {
  std::vector<detail::MonitorInfo> all;
  GdkDisplay* display = gdk_display_get_default();
  int n = display ? gdk_display_get_n_monitors(display) : 0;
  for (int i = 0; i < n; ++i) all.push_back(describe(gdk_display_get_monitor(display, i)));
  return all;
}

std::optional<detail::MonitorInfo> AppCore::primary_monitor() {
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* m = display ? gdk_display_get_primary_monitor(display) : nullptr;
  // Without a primary monitor the first one stands in; the result is nullopt only when the display
  // has no monitors.
  if (!m && display && gdk_display_get_n_monitors(display) > 0)
    m = gdk_display_get_monitor(display, 0);
  if (!m) return std::nullopt;
  return describe(m);
}

std::optional<detail::MonitorInfo> AppCore::window_monitor(std::string_view label) {
  auto w = find(label);
  if (!w || w->closed()) return std::nullopt;
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w->gtk_window()));
  GdkDisplay* display = gdk_display_get_default();
  // A window that is not yet realized has no GdkWindow and so has no monitor.
  if (!gdk || !display) return std::nullopt;
  GdkMonitor* m = gdk_display_get_monitor_at_window(display, gdk);
  if (!m) return std::nullopt;
  return describe(m);
}

std::optional<detail::Point> AppCore::cursor_position() {
  GdkDisplay* display = gdk_display_get_default();
  GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return std::nullopt;
  int x = 0, y = 0;
  GdkScreen* screen = nullptr;
  gdk_device_get_position(pointer, &screen, &x, &y);
  // Scaling by the root window's factor, or by 1 when the screen is unknown, gives device pixels
  // like the monitor rectangles.
  int scale = screen ? gdk_window_get_scale_factor(gdk_screen_get_root_window(screen)) : 1;
  return detail::Point{double(x * scale), double(y * scale)};
}

void AppCore::run_page_callback(std::string_view label, std::uint64_t callback,
                                const nlohmann::json& payload) {
  auto w = find(label);
  if (!w || w->closed()) return;
  // Calls for a gone or closed window are dropped. Invalid UTF-8 in the payload is replaced rather
  // than thrown on, and the script's result is not awaited.
  std::string js = detail::callback_script(
      context_.config.bridge_global, callback,
      payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  webkit_web_view_evaluate_javascript(w->view(), js.c_str(), gssize(js.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

}  // namespace webshell::gtk
