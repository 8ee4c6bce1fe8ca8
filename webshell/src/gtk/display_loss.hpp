#pragma once
// Notice of a lost display connection, before GTK ends the process.
#include <gtk/gtk.h>

namespace webshell::gtk {

// Calls `on_lost` (once) when the connection to `display` breaks, or the X server refuses a
// request that GTK did not expect to fail, before GTK ends the process. GTK ends it there and
// then (exit code 1) without returning to the loop, so nothing else of the application runs.
// On X11 `on_lost` runs inside Xlib's I/O error handler, on whichever thread met the error, and
// GTK's own handler follows it; for a refused request it runs as GTK logs its warning about the
// X error, right before GTK ends the process (this sets the process's GLib log writer, which
// writes every message as GLib's default writer does). On Wayland it runs on the main thread,
// as soon as the loop sees the compositor hang up, and GTK then meets the broken connection
// itself. Call on the main thread, after GTK has opened the display.
void watch_display_loss(GdkDisplay* display, void (*on_lost)());

}  // namespace webshell::gtk
