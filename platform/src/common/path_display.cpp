/*
 * Turns a path into UTF-8 display text. On Windows it decodes the UTF-16 units itself, joining
 * surrogate pairs and replacing lone surrogates with U+FFFD; elsewhere the native bytes are
 * decoded lossily.
 */
#include "platform/fs.hpp"
#include "platform/text.hpp"

#ifdef _WIN32
#include "utf8_decode.hpp"
#endif

namespace platform {

std::string path_display(const std::filesystem::path& path) {
#ifdef _WIN32
  // Windows paths are UTF-16 that may hold unpaired surrogates; those become U+FFFD.
  const std::wstring& w = path.native();
  std::string out;
  out.reserve(w.size());
  for (std::size_t i = 0; i < w.size(); ++i) {
    char32_t c = static_cast<char16_t>(w[i]);
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < w.size() && w[i + 1] >= 0xDC00 &&
        w[i + 1] <= 0xDFFF) {
      // The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<char16_t>(w[i + 1]) - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    detail::utf8_append(out, c);
  }
  return out;
#else
  return utf8_lossy(path.native());
#endif
}

}  // namespace platform
