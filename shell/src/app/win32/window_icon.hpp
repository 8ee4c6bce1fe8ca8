#pragma once
// The default window icon: the executable's icon resource 32512 decoded to RGBA pixels at the
// system's large-icon size. Windows only: the GTK build embeds the PNG icons instead.
#include <cstdint>
#include <optional>
#include <vector>

namespace zevo {

struct WindowIcon {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;  // width * height pixels, rows top first, 4 bytes each
};

inline constexpr int kDefaultIconResource = 32512;

// The icon size from the large-icon metrics: a value below 1 becomes 32.
struct IconSize {
  int width, height;
};
inline IconSize icon_size_from_metrics(int cx, int cy) {
  return {cx < 1 ? 32 : cx, cy < 1 ? 32 : cy};
}

// Icon resource `resource_id` of `module` (an HMODULE) at width x height. Nullopt when any step
// fails: no module, no such resource, a monochrome icon, unreadable pixels.
std::optional<WindowIcon> load_icon_rgba(void* module, int resource_id, int width, int height);
// Resource 32512 of the running executable at the large-icon size. No icon on any failure,
// and no message: start-up goes on without it.
std::optional<WindowIcon> load_default_window_icon();

}  // namespace zevo
