#pragma once
// What the URL parser (url.cpp) and the host parser (url_host.cpp) share: percent-encoding by
// component, and host parsing.
#include <expected>
#include <string>
#include <string_view>

#include "platform/url.hpp"

namespace platform::detail {

// The percent-encode sets, one per component. Each one holds every byte above 0x7E and the C0
// controls, and the ASCII characters named here.
enum class EncodeSet {
  c0_control,     // opaque paths and opaque hosts: nothing more
  fragment,       // blank " < > `
  query,          // blank " # < >
  special_query,  // the query set and ' (for special URLs)
  path,           // the query set and ? ^ ` { }
  userinfo,       // the path set and / : ; = @ [ \ ] |
};

// Appends `bytes` (UTF-8) with each byte of `set` written as "%XX" (upper-case hex).
void percent_encode_append(std::string& out, std::string_view bytes, EncodeSet set);

// Domains and IPv4 addresses (special URLs), or opaque hosts (the others).
enum class HostKind { domain, opaque };

// The host parser: `input` (UTF-8, not empty unless opaque) becomes the host as written back.
std::expected<std::string, UrlError> parse_host(std::string_view input, HostKind kind);

}  // namespace platform::detail
