// Decodes the executable's icon resource into RGBA pixels for the window shell.
#include <windows.h>

#include <algorithm>

#include "app/win32/window_icon.hpp"

namespace zevo {
namespace {

// Icon and bitmaps are released in reverse order of their creation whatever the outcome.
struct IconParts {
  HICON icon = nullptr;
  ICONINFO info{};
  ~IconParts() {
    if (info.hbmColor) DeleteObject(info.hbmColor);
    if (info.hbmMask) DeleteObject(info.hbmMask);
    if (icon) DestroyIcon(icon);
  }
};

struct ScreenDc {
  HDC dc = GetDC(nullptr);
  ~ScreenDc() {
    if (dc) ReleaseDC(nullptr, dc);
  }
};

// The bitmap as width x height pixels of 4 bytes (blue, green, red, alpha), top row first.
// False when fewer rows than the height come back.
bool read_pixels(HDC dc, HBITMAP bitmap, int width, int height, std::vector<std::uint8_t>& out) {
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = width;
  bi.bmiHeader.biHeight = -height;  // negative: top-down rows
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  out.assign(static_cast<std::size_t>(width) * height * 4, 0);
  const int rows =
      GetDIBits(dc, bitmap, 0, static_cast<UINT>(height), out.data(), &bi, DIB_RGB_COLORS);
  return rows >= height;
}

}  // namespace

std::optional<WindowIcon> load_icon_rgba(void* module, int resource_id, int width, int height) {
  if (!module || width < 1 || height < 1) return std::nullopt;
  IconParts parts;
  parts.icon =
      static_cast<HICON>(LoadImageW(static_cast<HMODULE>(module), MAKEINTRESOURCEW(resource_id),
                                    IMAGE_ICON, width, height, LR_DEFAULTCOLOR));
  if (!parts.icon) return std::nullopt;
  if (!GetIconInfo(parts.icon, &parts.info) || !parts.info.hbmColor)
    return std::nullopt;  // monochrome

  ScreenDc screen;
  std::vector<std::uint8_t> px;
  if (!read_pixels(screen.dc, parts.info.hbmColor, width, height, px)) return std::nullopt;

  const std::size_t count = static_cast<std::size_t>(width) * height;
  bool no_alpha = true;
  for (std::size_t i = 0; i < count && no_alpha; ++i) no_alpha = px[i * 4 + 3] == 0;
  if (no_alpha) {
    // An icon without an alpha channel: transparency comes from the mask (0 = opaque).
    std::vector<std::uint8_t> mask;
    if (!read_pixels(screen.dc, parts.info.hbmMask, width, height, mask)) return std::nullopt;
    for (std::size_t i = 0; i < count; ++i) px[i * 4 + 3] = mask[i * 4] == 0 ? 255 : 0;
  }
  for (std::size_t i = 0; i < count; ++i) std::swap(px[i * 4], px[i * 4 + 2]);  // BGRA -> RGBA

  return WindowIcon{width, height, std::move(px)};
}

std::optional<WindowIcon> load_default_window_icon() {
  const IconSize size =
      icon_size_from_metrics(GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON));
  HMODULE module = GetModuleHandleW(nullptr);
  if (!module) return std::nullopt;
  return load_icon_rgba(module, kDefaultIconResource, size.width, size.height);
}

}  // namespace zevo
