// A path as text on Windows, where a path is UTF-16 that may hold unpaired surrogates.
#include "../utf8_decode.hpp"
#include "platform/fs.hpp"

namespace platform {

std::string path_display(const std::filesystem::path& path) {
  return detail::utf16_lossy_to_utf8(std::wstring_view(path.native()));
}

}  // namespace platform
