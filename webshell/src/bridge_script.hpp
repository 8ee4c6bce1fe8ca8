#pragma once
// The page bridge's script and its per-start key.
#include <cstdint>
#include <string>
#include <string_view>

namespace webshell::detail {

// The name of the script message handler the bridge posts to.
inline constexpr const char* kBridgeHandler = "zevo";

// 32 lower-case hexadecimal characters from the system's random source, new at each start.
std::string make_bridge_key();

// The script injected at document start into each window's main frame. It defines
// window.__ZEVO__.core.invoke(cmd, args) -> Promise, carrying `key` with every call.
std::string bridge_script(std::string_view key);

// The JavaScript that runs a callback the page registered with transformCallback; `payload_json`
// must be a JSON text.
std::string callback_script(std::uint64_t callback_id, std::string_view payload_json);

}  // namespace webshell::detail
