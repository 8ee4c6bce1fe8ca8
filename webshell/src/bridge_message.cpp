// Reading the page bridge's message with its nesting bounded.
#include "bridge_message.hpp"

namespace webshell::detail {
namespace {

using json = nlohmann::json;

// A pass over the text that builds nothing and stops at the first level too deep.
class DepthCheck : public json::json_sax_t {
 public:
  // Set when a container pushes the depth past kMaxBridgeMessageDepth, so the caller can tell a
  // too-deep message apart from text that is not JSON, since both make sax_parse return false.
  bool too_deep = false;

  // Every other callback returns true and keeps nothing, so only the nesting counter shapes the
  // outcome of this pass.
  bool start_object(std::size_t) override { return enter(); }
  bool end_object() override { return leave(); }
  bool start_array(std::size_t) override { return enter(); }
  bool end_array() override { return leave(); }
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(json::number_integer_t) override { return true; }
  bool number_unsigned(json::number_unsigned_t) override { return true; }
  bool number_float(json::number_float_t, const json::string_t&) override { return true; }
  bool string(json::string_t&) override { return true; }
  bool binary(json::binary_t&) override { return true; }
  bool key(json::string_t&) override { return true; }
  // Returning false ends the pass with too_deep still false, which read_bridge_message reports as
  // plain invalid text.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  bool enter() {
    // The outermost container is level 1, so with a limit of 128 the 129th nested object or array
    // stops the pass at once.
    too_deep = ++depth_ > kMaxBridgeMessageDepth;
    return !too_deep;
  }
  bool leave() {
    --depth_;
    return true;
  }

  std::size_t depth_ = 0;
};

constexpr std::string_view kInvalid = "invalid page bridge message";

}  // namespace

std::expected<BridgeMessage, std::string> read_bridge_message(std::string_view text) {
  DepthCheck check;
  if (!json::sax_parse(text, &check)) {
    if (check.too_deep) {
      return std::unexpected(std::string(kInvalid) + ": nested deeper than " +
                             std::to_string(kMaxBridgeMessageDepth) + " levels");
    }
    return std::unexpected(std::string(kInvalid));
  }
  // The check above already proved the text is JSON, so this non-throwing parse only builds a
  // value whose nesting is known to be bounded.
  json msg = json::parse(text, nullptr, false);
  if (!msg.is_object()) return std::unexpected(std::string(kInvalid));
  const auto cmd = msg.find("cmd");
  if (cmd == msg.end() || !cmd->is_string()) return std::unexpected(std::string(kInvalid));

  BridgeMessage out{cmd->get<std::string>(), std::nullopt, json::object()};
  if (const auto key = msg.find("key"); key != msg.end() && key->is_string())
    out.key = key->get<std::string>();
  // Any JSON value is taken as the arguments, null included; only a missing "args" leaves the
  // empty object.
  if (const auto args = msg.find("args"); args != msg.end()) out.args = std::move(*args);
  return out;
}

}  // namespace webshell::detail
