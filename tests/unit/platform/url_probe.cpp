// Runs the URL parser over JSON lines from standard input, one case a line:
//   {"input": "...", "base": "..."}            (base is optional)
// and answers each with one JSON line on standard output:
//   {"href": "...", "opaque": false, "host": "..." | null, ...}   or   {"failure": "<error text>"}
// A line {"bidi": "<text>"} is answered with the Bidi class of each code point of the text, as
// ICU gives it: {"classes": ["AL", "EN", ...]}.
// url_differential.mjs compares these answers with Node's URL.
#include <iostream>
#include <string>

#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include <nlohmann/json.hpp>

#include "platform/url.hpp"

namespace {

nlohmann::json describe(const std::expected<platform::Url, platform::UrlError>& url) {
  if (!url) return {{"failure", platform::url_error_display(url.error())}};
  nlohmann::json out = {
      {"href", url->href()},
      {"scheme", url->scheme},
      {"username", url->username},
      {"password", url->password},
      {"host", url->host ? nlohmann::json(*url->host) : nlohmann::json(nullptr)},
      {"port", url->port ? nlohmann::json(*url->port) : nlohmann::json(nullptr)},
      {"pathname", url->pathname()},
      {"opaque", url->has_opaque_path()},
      {"query", url->query ? nlohmann::json(*url->query) : nlohmann::json(nullptr)},
      {"fragment", url->fragment ? nlohmann::json(*url->fragment) : nlohmann::json(nullptr)},
  };
  return out;
}

nlohmann::json parse(const nlohmann::json& request) {
  const std::string input = request.at("input");
  if (!request.contains("base")) return describe(platform::url_parse(input));
  auto base = platform::url_parse(request.at("base").get<std::string>());
  return base ? describe(platform::url_parse(input, *base)) : nlohmann::json{{"base", "failure"}};
}

nlohmann::json bidi_classes(const std::string& text) {
  nlohmann::json classes = nlohmann::json::array();
  for (int32_t i = 0; i < static_cast<int32_t>(text.size());) {
    UChar32 c;
    U8_NEXT(text.data(), i, static_cast<int32_t>(text.size()), c);
    classes.push_back(
        u_getPropertyValueName(UCHAR_BIDI_CLASS, u_charDirection(c), U_SHORT_PROPERTY_NAME));
  }
  return {{"classes", classes}};
}

}  // namespace

int main() {
  std::string line;
  while (std::getline(std::cin, line)) {
    const auto request = nlohmann::json::parse(line);
    const nlohmann::json answer =
        request.contains("bidi") ? bidi_classes(request.at("bidi")) : parse(request);
    // Every text is ASCII, so no replacement is needed; the handler only guards the output.
    std::cout << answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
  }
  return 0;
}
