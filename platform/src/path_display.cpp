#include "platform/fs.hpp"
#include "platform/text.hpp"

#ifdef _WIN32
#include "utf8_decode.hpp"
#endif

namespace platform {

std::string path_display(const std::filesystem::path& path) {
#ifdef _WIN32
  // Windows paths are UTF-16 that may hold unpaired surrogates; those become U+FFFD.
  return detail::utf16_lossy_to_utf8(std::wstring_view(path.native()));
#else
  return utf8_lossy(path.native());
#endif
}

}  // namespace platform
