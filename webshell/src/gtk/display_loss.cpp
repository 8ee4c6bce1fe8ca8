// The last notice before GTK ends the process over its display connection: an Xlib I/O error
// handler in front of GTK's, a look at the warning GTK writes before it ends the process on an
// unexpected X error, and a watch for the Wayland compositor's hang-up.
#include "display_loss.hpp"

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <string_view>

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

namespace webshell::gtk {
namespace {

std::atomic<void (*)()> lost_callback{nullptr};

void report_loss() {
  if (auto on_lost = lost_callback.exchange(nullptr)) on_lost();
}

#ifdef GDK_WINDOWING_X11
// GTK's handler, which ends the process with _exit(1).
std::atomic<XIOErrorHandler> toolkit_io_handler{nullptr};

int on_x_io_error(Display* display) {
  report_loss();
  if (auto toolkit = toolkit_io_handler.load()) return toolkit(display);
  _exit(1);  // what GTK's handler does
}

// On an X error that no error trap expected (the server refused a request), GTK writes a
// warning with this text and ends the process with _exit(1), which runs no exit handler. GTK
// re-installs its X error handler whenever code traps errors, so no handler of ours can stay in
// front of it; its log message goes through the process's one log writer instead.
constexpr std::string_view kFatalXErrorText = "received an X Window System error";

std::string_view field_text(const GLogField& field) {
  if (!field.value) return {};
  const auto* text = static_cast<const char*>(field.value);
  return field.length < 0 ? std::string_view(text)
                          : std::string_view(text, static_cast<std::size_t>(field.length));
}

bool is_fatal_x_error(GLogLevelFlags level, const GLogField* fields, gsize n_fields) {
  if ((level & (G_LOG_LEVEL_WARNING | G_LOG_LEVEL_ERROR)) == 0) return false;
  std::string_view domain, message;
  for (gsize i = 0; i < n_fields; ++i) {
    const std::string_view key = fields[i].key;
    if (key == "GLIB_DOMAIN") domain = field_text(fields[i]);
    if (key == "MESSAGE") message = field_text(fields[i]);
  }
  return domain == "Gdk" && message.find(kFatalXErrorText) != std::string_view::npos;
}

// Writes every message as GLib's default writer does, after the notice for GTK's fatal one.
GLogWriterOutput log_writer(GLogLevelFlags level, const GLogField* fields, gsize n_fields,
                            gpointer data) {
  if (is_fatal_x_error(level, fields, n_fields)) report_loss();
  return g_log_writer_default(level, fields, n_fields, data);
}

void watch_x11() {
  // Xlib keeps one handler for every connection of the process, and GLib one log writer: each
  // installed once.
  static const XIOErrorHandler toolkit = XSetIOErrorHandler(on_x_io_error);
  toolkit_io_handler.store(toolkit);
  static const bool writer_set = (g_log_set_writer_func(log_writer, nullptr, nullptr), true);
  (void)writer_set;
}
#endif

#ifdef GDK_WINDOWING_WAYLAND
// GTK reads the compositor's socket in its event source and ends the process on the first
// failed read or write. This source watches the same socket for the hang-up at a higher
// priority: the loop then neither prepares nor checks GTK's source in that iteration, so the
// loss is reported first. The hang-up is also looked for before each poll, since GTK flushes its
// requests (and would fail) before the loop polls.
struct HangUpSource {
  GSource source;
  GPollFD fd;
};

bool hung_up(int fd) {
  pollfd p{fd, 0, 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR)) != 0;
}

GSourceFuncs hang_up_funcs = {
    // prepare
    [](GSource* base, gint* timeout) -> gboolean {
      *timeout = -1;
      return hung_up(reinterpret_cast<HangUpSource*>(base)->fd.fd);
    },
    // check
    [](GSource* base) -> gboolean {
      return (reinterpret_cast<HangUpSource*>(base)->fd.revents & (G_IO_HUP | G_IO_ERR)) != 0;
    },
    // dispatch: GTK's own source then fails on the broken socket and ends the process.
    [](GSource*, GSourceFunc, gpointer) -> gboolean {
      report_loss();
      return G_SOURCE_REMOVE;
    },
    nullptr, nullptr, nullptr};

void watch_wayland(GdkDisplay* display) {
  const int fd = wl_display_get_fd(gdk_wayland_display_get_wl_display(display));
  GSource* source = g_source_new(&hang_up_funcs, sizeof(HangUpSource));
  auto* hang_up = reinterpret_cast<HangUpSource*>(source);
  hang_up->fd = GPollFD{fd, G_IO_HUP | G_IO_ERR, 0};
  g_source_add_poll(source, &hang_up->fd);
  g_source_set_priority(source, G_PRIORITY_HIGH);
  g_source_set_name(source, "display hang-up");
  g_source_attach(source, nullptr);
  g_source_unref(source);  // the main context keeps it
}
#endif

}  // namespace

void watch_display_loss(GdkDisplay* display, void (*on_lost)()) {
  if (!display) return;
  lost_callback.store(on_lost);
#ifdef GDK_WINDOWING_X11
  if (GDK_IS_X11_DISPLAY(display)) watch_x11();
#endif
#ifdef GDK_WINDOWING_WAYLAND
  if (GDK_IS_WAYLAND_DISPLAY(display)) watch_wayland(display);
#endif
}

}  // namespace webshell::gtk
