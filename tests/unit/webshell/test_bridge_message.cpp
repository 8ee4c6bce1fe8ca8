// Reading the page bridge's message: its parts, what is refused, and nesting bounded before
// anything is built.
#include <gtest/gtest.h>

#include <string>

#include "../../../webshell/src/bridge_message.hpp"

namespace {

using webshell::detail::kMaxBridgeMessageDepth;
using webshell::detail::read_bridge_message;

// A call whose arguments hold `levels` nested arrays: the message's depth is levels + 2.
std::string call_nested(std::size_t levels) {
  return R"({"cmd":"c","key":"k","args":{"a":)" + std::string(levels, '[') +
         std::string(levels, ']') + "}}";
}

}  // namespace

TEST(BridgeMessage, ReadsTheCommandTheKeyAndTheArguments) {
  auto m = read_bridge_message(R"({"cmd":"zevo_abrir","key":"k1","args":{"url":"https://x/"}})");
  ASSERT_TRUE(m.has_value()) << m.error();
  EXPECT_EQ(m->command, "zevo_abrir");
  EXPECT_EQ(m->key, "k1");
  EXPECT_EQ(m->args, nlohmann::json({{"url", "https://x/"}}));

  // No arguments read as an empty object; a key that is not a text is no key.
  m = read_bridge_message(R"({"cmd":"c","key":7})");
  ASSERT_TRUE(m.has_value()) << m.error();
  EXPECT_EQ(m->key, std::nullopt);
  EXPECT_EQ(m->args, nlohmann::json::object());
  // Arguments of another kind are passed on as they are, for the command to refuse.
  m = read_bridge_message(R"({"cmd":"c","args":[1]})");
  ASSERT_TRUE(m.has_value()) << m.error();
  EXPECT_EQ(m->args, nlohmann::json::array({1}));
}

TEST(BridgeMessage, RefusesWhatIsNotACall) {
  for (const char* text : {"", "not json", R"("a text")", "[]", "{}", R"({"cmd":1})",
                           R"({"cmd":"c"} trailing)", R"({"cmd":"c")"}) {
    auto m = read_bridge_message(text);
    ASSERT_FALSE(m.has_value()) << text;
    EXPECT_EQ(m.error(), "invalid page bridge message") << text;
  }
}

TEST(BridgeMessage, NestingIsBoundedBeforeAnythingIsBuilt) {
  ASSERT_EQ(kMaxBridgeMessageDepth, 128u);
  EXPECT_TRUE(read_bridge_message(call_nested(kMaxBridgeMessageDepth - 2)).has_value());
  const std::string refused = "invalid page bridge message: nested deeper than 128 levels";
  EXPECT_EQ(read_bridge_message(call_nested(kMaxBridgeMessageDepth - 1)).error(), refused);
  // Far deeper than any stack would take if it were built level by level.
  EXPECT_EQ(read_bridge_message(call_nested(1'000'000)).error(), refused);
  EXPECT_EQ(read_bridge_message(std::string(1'000'000, '[')).error(), refused);
}
