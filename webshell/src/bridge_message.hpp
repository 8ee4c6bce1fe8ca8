#pragma once
// The page bridge's message: what a page's call carries to native code, read from JSON text.
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace webshell::detail {

// Deeper JSON is refused before it is built: no call needs it, and nlohmann's copies and
// serialisations recurse once per level.
inline constexpr std::size_t kMaxBridgeMessageDepth = 128;

struct BridgeMessage {
  std::string command;
  std::optional<std::string> key;  // absent or not a text: the call carries no key
  nlohmann::json args;             // an empty object when absent
};

// Reads {"cmd": <text>, "key": <text>, "args": <value>}. A text that is not JSON, is nested
// deeper than kMaxBridgeMessageDepth, or has no command name is refused with a message for the
// page.
std::expected<BridgeMessage, std::string> read_bridge_message(std::string_view text);

}  // namespace webshell::detail
