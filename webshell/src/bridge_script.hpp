#pragma once
// The page bridge's script and its per-start key.
#include <cstdint>
#include <string>
#include <string_view>

namespace webshell::detail {

// 32 lower-case hexadecimal characters from the system's random source, new at each start.
std::string make_bridge_key();

// The script injected at document start into each window's main frame. It defines
// window.<global>.core.invoke(cmd, args) -> Promise, which posts to the script message handler
// `handler` and carries `key` with every call. `global` and `handler` are script names (letters,
// digits and _), as the context generator checks.
std::string bridge_script(std::string_view key, std::string_view global, std::string_view handler);

// The JavaScript that runs a callback the page registered with transformCallback through the
// bridge window.<global>; `payload_json` must be a JSON text.
std::string callback_script(std::string_view global, std::uint64_t callback_id,
                            std::string_view payload_json);

}  // namespace webshell::detail
