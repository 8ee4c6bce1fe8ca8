/*
 * Reads the proxy variables once into a ProxyEnv and chooses a proxy per request by scheme, unless
 * the host matches the exception list. Each variable is read upper case first, then lower case,
 * and REQUEST_METHOD being set turns all proxying off. The exception list is checked entry by
 * entry, comma-separated, as an address or range first and as a domain name otherwise.
 */
#include "signin/proxy_env.hpp"

#include <algorithm>
#include <initializer_list>

#include "platform/env.hpp"
#include "platform/ip_address.hpp"
#include "platform/text.hpp"

namespace zevo {

namespace {

// Empty values count as unset, so an empty HTTP_PROXY lets http_proxy decide.
std::optional<std::string> first_env(std::initializer_list<std::string_view> names) {
  for (auto name : names) {
    auto value = platform::env_read(name);
    if (value && !value->empty()) return value;
  }
  return std::nullopt;
}

std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// An IP address, also an IPv6 one in brackets as host names write it.
std::optional<platform::IpAddress> parse_ip(std::string_view text) {
  if (text.size() >= 2 && text.front() == '[' && text.back() == ']')
    text = text.substr(1, text.size() - 2);
  return platform::ip_address_parse(text);
}

bool prefix_equal(const platform::IpAddress& a, const platform::IpAddress& b, int prefix) {
  for (int i = 0; i < prefix; ++i) {
    int byte = i / 8, bit = 7 - i % 8;
    if (((a.bytes[byte] >> bit) & 1) != ((b.bytes[byte] >> bit) & 1)) return false;
  }
  return true;
}

// An entry that is an address or an address range; nullopt when the entry is a name.
std::optional<bool> ip_entry_matches(std::string_view entry,
                                     const std::optional<platform::IpAddress>& host) {
  auto slash = entry.find('/');
  auto net = parse_ip(entry.substr(0, slash));
  if (!net) return std::nullopt;
  int prefix = net->bits;
  if (slash != std::string_view::npos) {
    auto digits = entry.substr(slash + 1);
    // At most three digits keeps stoi in range; a malformed or oversized prefix makes the entry
    // fall through to name matching.
    if (digits.empty() || digits.size() > 3 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return std::nullopt;
    prefix = std::stoi(std::string(digits));
    if (prefix > net->bits) return std::nullopt;
  }
  // A host that is a name, or of the other address family, never matches an address entry.
  return host && host->bits == net->bits && prefix_equal(*host, *net, prefix);
}

bool domain_entry_matches(std::string_view entry, std::string_view host) {
  if (entry == "*") return true;
  if (entry.starts_with('.')) {
    // ".example.com" covers example.com itself and every name under it.
    return host == entry.substr(1) || host.ends_with(entry);
  }
  if (host == entry) return true;
  // A bare entry needs a dot before it: example.com covers api.example.com but not myexample.com.
  return host.size() > entry.size() && host.ends_with(entry) &&
         host[host.size() - entry.size() - 1] == '.';
}

}  // namespace

ProxyEnv ProxyEnv::from_environment() {
  ProxyEnv env;
  env.cgi = platform::env_read("REQUEST_METHOD").has_value();
  if (env.cgi) return env;
  env.http = first_env({"HTTP_PROXY", "http_proxy"});
  env.https = first_env({"HTTPS_PROXY", "https_proxy"});
  env.all = first_env({"ALL_PROXY", "all_proxy"});
  env.no_proxy = first_env({"NO_PROXY", "no_proxy"}).value_or("");
  return env;
}

std::optional<std::string> ProxyEnv::proxy_for(std::string_view scheme,
                                               std::string_view host) const {
  if (cgi) return std::nullopt;
  // Any scheme but https takes the http variable; all is used only when the scheme's own one is
  // unset.
  const auto& specific = scheme == "https" ? https : http;
  auto proxy = specific ? specific : all;
  if (!proxy || no_proxy_matches(no_proxy, host)) return std::nullopt;
  return proxy;
}

bool no_proxy_matches(std::string_view no_proxy, std::string_view host_text) {
  // Case and trailing dots are dropped, so API.Example.com. compares as api.example.com; a lone
  // dot stays.
  std::string host = platform::ascii_lower(host_text);
  while (host.size() > 1 && host.back() == '.') host.pop_back();
  auto host_ip = parse_ip(host);
  std::string list = platform::ascii_lower(no_proxy);
  std::string_view rest = list;
  while (!rest.empty()) {
    auto comma = rest.find(',');
    auto entry = trim_blanks(rest.substr(0, comma));
    rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
    if (entry.empty()) continue;
    if (auto by_ip = ip_entry_matches(entry, host_ip)) {
      if (*by_ip) return true;
      continue;
    }
    if (!host_ip && domain_entry_matches(entry, host)) return true;
    // A star still covers a host that is an address, which the name check above skips.
    if (entry == "*") return true;
  }
  return false;
}

}  // namespace zevo
