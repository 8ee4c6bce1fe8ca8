#include "data/base_url.hpp"

#include <string_view>

#include "platform/env.hpp"
#include "platform/fs.hpp"
#include "platform/text.hpp"
#include "product.hpp"

namespace zevo {

std::string default_base_url() {
  return "https://" + std::string(product::kDefaultServerHost) + "/anthropic";
}

std::string resolve_base_url(const std::filesystem::path& data_dir) {
  // An unset variable and one that is not valid Unicode both fall through.
  if (auto value = platform::env_read_text("ZEVO_BASE_URL")) {
    std::string_view trimmed = platform::text_trim(*value);
    if (!trimmed.empty()) return std::string(trimmed);
  }

  // Any failure to read the file, or bytes that are not UTF-8, fall through silently.
  if (auto content = platform::read_file(data_dir / "servidor.txt");
      content && platform::utf8_valid(*content)) {
    std::string_view trimmed = platform::text_trim(*content);
    if (!trimmed.empty()) return std::string(trimmed);
  }

  return default_base_url();
}

}  // namespace zevo
