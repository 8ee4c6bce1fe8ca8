#include "webshell/acl.hpp"

#include <algorithm>

#include "platform/text.hpp"
#include "platform/url.hpp"
#include "url_pattern_text.hpp"

namespace webshell::acl {
namespace {

// The port a scheme uses when an address gives none; -1 when the scheme has no default.
int default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  return -1;
}

bool origin_matches(const Origin& origin, const Caller& caller) {
  if (origin.local) return caller.local;
  return !caller.local && origin.remote && origin.remote->matches(caller.url);
}

bool any_label_matches(const std::vector<std::string>& patterns, std::string_view label) {
  return std::any_of(patterns.begin(), patterns.end(),
                     [&](const std::string& p) { return label_matches(p, label); });
}

bool grant_matches(const Grant& g, const Caller& caller) {
  return origin_matches(g.origin, caller) && (any_label_matches(g.windows, caller.window_label) ||
                                              any_label_matches(g.webviews, caller.webview_label));
}

bool any_grant_matches(const std::map<std::string, std::vector<Grant>>& table,
                       std::string_view command, const Caller& caller) {
  auto it = table.find(std::string(command));
  if (it == table.end()) return false;
  return std::any_of(it->second.begin(), it->second.end(),
                     [&](const Grant& g) { return grant_matches(g, caller); });
}

}  // namespace

std::optional<UrlPattern> UrlPattern::compile(std::string_view text) {
  auto parts = detail::split_url_pattern(text);
  if (!parts) return std::nullopt;
  UrlPattern p;
  p.text_ = std::string(text);
  p.scheme_ = std::move(parts->scheme);
  p.host_ = std::move(parts->host);
  // Without a port in the pattern only the scheme's default port (or none) matches.
  if (!parts->any_port) p.port_ = parts->port ? *parts->port : default_port(p.scheme_);
  return p;
}

bool UrlPattern::matches(std::string_view url) const {
  auto parsed = platform::url_parse(url);
  if (!parsed) return false;
  if (platform::ascii_lower(parsed->scheme) != scheme_) return false;
  if (platform::ascii_lower(parsed->host.value_or("")) != host_) return false;
  if (!port_) return true;
  return parsed->port.value_or(default_port(scheme_)) == *port_;
}

bool label_matches(std::string_view pattern, std::string_view label) {
  // Iterative glob match with backtracking to the last '*'.
  std::size_t p = 0, l = 0, star = std::string_view::npos, resume = 0;
  while (l < label.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == label[l])) {
      ++p;
      ++l;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = l;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      l = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool admit(const Resolved& table, std::string_view command, const Caller& caller) {
  if (any_grant_matches(table.denied, command, caller)) return false;
  // With the switch off the program's own commands (names without a "plugin|" prefix) are
  // passed from its own pages unchecked; it is on whenever the program has a manifest.
  if (!table.app_acl && caller.local && command.find('|') == std::string_view::npos) return true;
  return any_grant_matches(table.allowed, command, caller);
}

std::string not_allowed_text(std::string_view command) {
  return "Command " + std::string(command) + " not allowed by ACL";
}

}  // namespace webshell::acl
