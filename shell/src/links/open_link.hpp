#pragma once
#include <expected>
#include <string>
#include <string_view>

namespace zevo {

// The link command: opens an address that begins exactly with "http://" or "https://" in the
// default browser, without waiting for it. Otherwise the refusal message, or the system's error
// text when the browser cannot be started.
std::expected<void, std::string> open_link(std::string_view url);

}  // namespace zevo
