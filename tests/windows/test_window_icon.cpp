// The default window icon decoded from real icon resources of this test program (fixtures
// built from fixtures/*.ico) and of the program's own executable.
#include <windows.h>

#include "app/win32/window_icon.hpp"
#include "check.hpp"
#include "platform/folders.hpp"

namespace {

constexpr int kNoAlphaIcon = 101;     // 24 bits per pixel, transparency in the mask only
constexpr int kMonochromeIcon = 102;  // 1 bit per pixel

struct Rgba {
  int r, g, b, a;
  bool operator==(const Rgba&) const = default;
};
std::ostream& operator<<(std::ostream& s, const Rgba& p) {
  return s << "rgba(" << p.r << "," << p.g << "," << p.b << "," << p.a << ")";
}

Rgba pixel(const zevo::WindowIcon& icon, int x, int y) {
  const auto* p = &icon.rgba[(static_cast<std::size_t>(y) * icon.width + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

}  // namespace

TEST_CASE("icon: the size comes from the large-icon metrics, 32 when they say less than 1") {
  struct Row {
    int cx, cy, w, h;
  } rows[] = {{0, 0, 32, 32}, {-1, 48, 32, 48}, {48, 0, 48, 32}, {48, 48, 48, 48}, {1, 1, 1, 1}};
  for (const auto& r : rows) {
    const auto s = zevo::icon_size_from_metrics(r.cx, r.cy);
    CHECK_EQ(s.width, r.w);
    CHECK_EQ(s.height, r.h);
  }
}

TEST_CASE("icon: resource 32512 with an alpha channel keeps its alpha, as RGBA") {
  auto icon = zevo::load_default_window_icon();
  REQUIRE(icon.has_value());
  const auto size =
      zevo::icon_size_from_metrics(GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON));
  CHECK_EQ(icon->width, size.width);
  CHECK_EQ(icon->height, size.height);
  CHECK_EQ(icon->rgba.size(), static_cast<std::size_t>(size.width) * size.height * 4);

  // At 32 x 32 the fixture is read unscaled: exact pixels.
  auto exact = zevo::load_icon_rgba(GetModuleHandleW(nullptr), zevo::kDefaultIconResource, 32, 32);
  REQUIRE(exact.has_value());
  CHECK_EQ(pixel(*exact, 0, 0), (Rgba{0x80, 0, 0, 0xFF}));
  CHECK_EQ(pixel(*exact, 3, 5), (Rgba{0x80, 40, 24, 0xFF}));
  CHECK_EQ(pixel(*exact, 20, 2), (Rgba{0x80, 16, 160, 0x40}));    // top rows: the mask is ignored
  CHECK_EQ(pixel(*exact, 31, 31), (Rgba{0x80, 248, 248, 0x40}));  // last row comes last
}

TEST_CASE("icon: an icon without alpha takes its transparency from the mask") {
  auto icon = zevo::load_icon_rgba(GetModuleHandleW(nullptr), kNoAlphaIcon, 32, 32);
  REQUIRE(icon.has_value());
  CHECK_EQ(pixel(*icon, 3, 5).a, 0);                        // mask 1: transparent
  CHECK_EQ(pixel(*icon, 3, 8), (Rgba{0x80, 64, 24, 255}));  // mask 0: opaque, colours kept
  CHECK_EQ(pixel(*icon, 31, 31), (Rgba{0x80, 248, 248, 255}));
  int opaque = 0;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) opaque += pixel(*icon, x, y).a == 255;
  CHECK_EQ(opaque, 32 * 24);
}

TEST_CASE("icon: a missing resource, a monochrome icon or no module give no icon") {
  CHECK(!zevo::load_icon_rgba(GetModuleHandleW(nullptr), 999, 32, 32).has_value());
  CHECK(!zevo::load_icon_rgba(GetModuleHandleW(nullptr), kMonochromeIcon, 32, 32).has_value());
  CHECK(!zevo::load_icon_rgba(nullptr, zevo::kDefaultIconResource, 32, 32).has_value());
}

TEST_CASE("icon: the program's own icon decodes from its executable") {
  HMODULE exe = LoadLibraryExW((platform::executable_dir().value() / L"zevo-veda.exe").c_str(),
                               nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  REQUIRE(exe != nullptr);
  auto icon = zevo::load_icon_rgba(exe, zevo::kDefaultIconResource, 32, 32);
  FreeLibrary(exe);
  REQUIRE(icon.has_value());
  int translucent = 0, visible = 0;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      const int a = pixel(*icon, x, y).a;
      translucent += a < 255;
      visible += a > 0;
    }
  CHECK(translucent > 0);  // its own alpha channel: a shape, not a square
  CHECK(visible > 0);
}
