// The Windows program's entry, a windowed (not console) executable. The WebView2 window host
// needs Microsoft's WebView2 SDK, which this build cannot obtain, so this entry stops after the
// part of start-up that stands on the Windows API alone: it decodes the default window icon
// from the executable's own resources. Exit code 0 when the icon was decoded, 1 when not.
#include <windows.h>

#include "app/win32/window_icon.hpp"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  return zevo::load_default_window_icon() ? 0 : 1;
}
