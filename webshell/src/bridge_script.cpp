// The page bridge's script. It runs before any page script, keeps the key and the message
// handler it captured in a closure (page scripts cannot read or swap them later) and exposes a
// frozen, non-writable global whose name the program chooses.
#include "bridge_script.hpp"

#include <array>
#include <cstdint>
#include <fstream>
#include <random>

#include "bridge_message.hpp"

namespace webshell::detail {

// Gives 16 random bytes as 32 hex characters. Each byte becomes two characters, high nibble first:
// 171 gives index 10 and then index 11 into kHex.
std::string make_bridge_key() {
  std::array<unsigned char, 16> bytes{};
  std::ifstream urandom("/dev/urandom", std::ios::binary);
  if (!urandom.read(reinterpret_cast<char*>(bytes.data()), bytes.size())) {
    std::random_device rd;  // a system source as well, should /dev/urandom be missing
    for (auto& b : bytes) b = static_cast<unsigned char>(rd());
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string key;
  for (unsigned char b : bytes) {
    key.push_back(kHex[b >> 4]);
    key.push_back(kHex[b & 15]);
  }
  return key;
}

namespace {

constexpr std::string_view kScript = R"JS((function () {
  "use strict";
  if (window !== window.top || Object.prototype.hasOwnProperty.call(window, "@GLOBAL@")) return;
  var handlers = window.webkit && window.webkit.messageHandlers;
  var handler = handlers && handlers["@HANDLER@"];
  if (!handler) return;
  var post = handler.postMessage.bind(handler);
  var key = "@KEY@";
  var NativePromise = Promise;
  var NativeWeakMap = WeakMap;
  var NativeRangeError = RangeError;
  var stringify = JSON.stringify;
  var toText = String;
  var maxDepth = @MAX_DEPTH@;
  var callbacks = new Map();
  var nextCallback = 1;

  function describe(error) {
    try {
      return toText(error);
    } catch (e) {
      return "the value cannot be sent";
    }
  }

  // The call as JSON text. Native code refuses messages nested deeper than maxDepth (the call
  // itself is the first level); the text is not even made for them, since JSON.stringify only
  // fails on very deep values after a long while. Each value's level is its holder's plus one.
  function messageText(message) {
    var depths = new NativeWeakMap();
    return stringify(message, function (name, value) {
      var depth = (depths.get(this) || 0) + 1;
      if (value !== null && typeof value === "object") {
        if (depth > maxDepth) throw new NativeRangeError("nested deeper than " + maxDepth + " levels");
        depths.set(value, depth);
      }
      return value;
    });
  }

  function invoke(cmd, args) {
    if (typeof cmd !== "string") {
      return NativePromise.reject("invoke: the command name must be a string");
    }
    // The call travels as JSON text made here, so whatever cannot be sent rejects at once
    // instead of leaving the call unanswered: functions and Symbols are left out (arguments
    // that are one of them count as none), a cycle or a BigInt is refused, as JSON.stringify
    // does.
    var sent;
    try {
      sent = post(messageText({ cmd: cmd, args: args === undefined ? {} : args, key: key }));
    } catch (e) {
      return NativePromise.reject("invalid arguments for command `" + cmd + "`: " + describe(e));
    }
    return sent.then(function (answer) {
      if (answer && answer.ok === true) return answer.value;
      throw answer && "value" in answer ? answer.value : "no answer to command `" + cmd + "`";
    });
  }

  function transformCallback(fn, once) {
    var id = nextCallback++;
    callbacks.set(id, { fn: fn, once: !!once });
    return id;
  }

  function unregisterCallback(id) {
    callbacks.delete(id);
  }

  function runCallback(id, data) {
    var entry = callbacks.get(id);
    if (!entry) return;
    if (entry.once) callbacks.delete(id);
    if (typeof entry.fn === "function") entry.fn(data);
  }

  var core = Object.freeze({
    invoke: invoke,
    transformCallback: transformCallback,
    unregisterCallback: unregisterCallback,
    runCallback: runCallback
  });
  Object.defineProperty(window, "@GLOBAL@", {
    value: Object.freeze({ core: core }),
    writable: false,
    enumerable: false,
    configurable: false
  });
})();
)JS";

// The search resumes after the inserted text, so a replacement that itself contains the
// placeholder is not scanned again and the loop cannot run forever.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (auto pos = text.find(from); pos != std::string::npos;
       pos = text.find(from, pos + to.size())) {
    text.replace(pos, from.size(), to);
  }
}

}  // namespace

// Each placeholder is replaced in turn. `global` and `handler` are pasted into the script unquoted
// or inside quotes, so they have to be the plain script names the header requires.
std::string bridge_script(std::string_view key, std::string_view global, std::string_view handler) {
  std::string script(kScript);
  replace_all(script, "@GLOBAL@", global);
  replace_all(script, "@HANDLER@", handler);
  replace_all(script, "@KEY@", key);
  replace_all(script, "@MAX_DEPTH@", std::to_string(kMaxBridgeMessageDepth));
  return script;
}

// Builds "window.<global> && window.<global>.core.runCallback(<id>, <payload>);". The guard turns
// the call into a no-op on a page where the bridge was never defined. The payload is pasted in as
// a script expression, so it must be valid JSON text.
std::string callback_script(std::string_view global, std::uint64_t callback_id,
                            std::string_view payload_json) {
  const std::string bridge = "window." + std::string(global);
  std::string js = bridge + " && " + bridge + ".core.runCallback(";
  js += std::to_string(callback_id);
  js += ", ";
  js += payload_json;
  js += ");";
  return js;
}

}  // namespace webshell::detail
