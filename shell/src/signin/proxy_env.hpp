#pragma once
// Proxy choice for the session exchange, from the standard environment variables. libcurl has
// its own environment rules (lower-case http_proxy only, no CGI guard), so the choice is made
// here and handed to it explicitly.
#include <optional>
#include <string>
#include <string_view>

namespace zevo {

// The proxy variables as they were when the client was made.
struct ProxyEnv {
  bool cgi = false;  // REQUEST_METHOD is set: a CGI request may have planted HTTP_PROXY
  std::optional<std::string> http, https, all;
  std::string no_proxy;

  // Reads HTTP_PROXY, HTTPS_PROXY, ALL_PROXY and NO_PROXY (each also in lower case; an empty
  // value counts as unset) and REQUEST_METHOD.
  static ProxyEnv from_environment();

  // The proxy address for a request to `scheme`://`host`, or nullopt for a direct connection.
  std::optional<std::string> proxy_for(std::string_view scheme, std::string_view host) const;
};

// Whether `host` is one of the comma-separated exceptions: "*", a domain (which also covers its
// subdomains; a leading "." is allowed), an IP address or an address range in CIDR form.
bool no_proxy_matches(std::string_view no_proxy, std::string_view host);

}  // namespace zevo
