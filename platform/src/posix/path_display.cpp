// A path as text on Linux, where a path is bytes.
#include "platform/fs.hpp"
#include "platform/text.hpp"

namespace platform {

std::string path_display(const std::filesystem::path& path) { return utf8_lossy(path.native()); }

}  // namespace platform
