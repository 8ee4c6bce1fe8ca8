#include "links/open_link.hpp"

#include "platform/process.hpp"

namespace zevo {

std::expected<void, std::string> open_link(std::string_view url) {
  // Exact bytes, as the page sent them: no trimming, no case folding, no parsing.
  if (!url.starts_with("http://") && !url.starts_with("https://"))
    return std::unexpected(std::string("Solo se pueden abrir direcciones http o https."));
  // One argument, no shell: "&", quotes and blanks stay part of the address.
  if (auto opened = platform::open_in_default_browser(url); !opened)
    return std::unexpected(opened.error().display());
  return {};
}

}  // namespace zevo
