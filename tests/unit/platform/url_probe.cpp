// Runs the URL parser over JSON lines from standard input, one case a line:
//   {"input": "...", "base": "..."}            (base is optional)
// and answers each with one JSON line on standard output:
//   {"href": "...", "opaque": false, "host": "..." | null, ...}   or   {"failure": "<error text>"}
// url_differential.mjs compares these answers with Node's URL.
#include <iostream>
#include <string>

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

}  // namespace

int main() {
  std::string line;
  while (std::getline(std::cin, line)) {
    const auto request = nlohmann::json::parse(line);
    const std::string input = request.at("input");
    nlohmann::json answer;
    if (request.contains("base")) {
      auto base = platform::url_parse(request.at("base").get<std::string>());
      answer =
          base ? describe(platform::url_parse(input, *base)) : nlohmann::json{{"base", "failure"}};
    } else {
      answer = describe(platform::url_parse(input));
    }
    // Every text is ASCII, so no replacement is needed; the handler only guards the output.
    std::cout << answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
  }
  return 0;
}
