#pragma once
// The text form of a remote URL pattern, "<scheme>://<host>[:<port>|:*]", split into its parts.
// Shared by the run-time matcher and the build-time generator, so that every pattern the
// generator accepts also compiles when the program starts.
#include <charconv>
#include <optional>
#include <string>
#include <string_view>

#include "platform/text.hpp"

namespace webshell::acl::detail {

struct UrlPatternParts {
  std::string scheme, host;  // both lower case
  bool any_port = false;
  std::optional<int> port;  // given explicitly; with neither, only the scheme's default port
};

inline std::optional<UrlPatternParts> split_url_pattern(std::string_view text) {
  UrlPatternParts p;
  auto sep = text.find("://");
  if (sep == std::string_view::npos || sep == 0) return std::nullopt;
  std::string_view scheme = text.substr(0, sep), rest = text.substr(sep + 3);
  for (std::size_t i = 0; i < scheme.size(); ++i) {
    char c = scheme[i];
    bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    if (!alpha && (i == 0 || !other)) return std::nullopt;
  }
  // No path, query, fragment or user info: the pattern names an origin.
  if (rest.find_first_of("/?#@ \t") != std::string_view::npos) return std::nullopt;
  std::string_view host = rest, port;
  bool has_port = false;
  if (!rest.empty() && rest.front() == '[') {
    auto close = rest.find(']');
    if (close == std::string_view::npos || close < 2) return std::nullopt;
    host = rest.substr(0, close + 1);
    std::string_view after = rest.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return std::nullopt;
      has_port = true;
      port = after.substr(1);
    }
  } else if (auto colon = rest.find(':'); colon != std::string_view::npos) {
    host = rest.substr(0, colon);
    has_port = true;
    port = rest.substr(colon + 1);
  }
  if (host.empty()) return std::nullopt;
  if (host.front() == '[') {
    for (char c : host.substr(1, host.size() - 2)) {
      bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
      if (!hex && c != ':' && c != '.') return std::nullopt;
    }
  } else if (host.find_first_of("*[]") != std::string_view::npos) {
    return std::nullopt;  // wildcard hosts are not supported: the host is exact
  }
  if (has_port) {
    if (port == "*") {
      p.any_port = true;
    } else {
      int value = 0;
      auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
      if (port.empty() || ec != std::errc{} || end != port.data() + port.size() || value < 0 ||
          value > 65535)
        return std::nullopt;
      p.port = value;
    }
  }
  p.scheme = platform::ascii_lower(scheme);
  p.host = platform::ascii_lower(host);
  return p;
}

}  // namespace webshell::acl::detail
