// IP address text through inet_pton (ws2_32).
#include <winsock2.h>
#include <ws2tcpip.h>

#include <string>
#include <utility>

#include "platform/ip_address.hpp"

namespace platform {

// Tries IPv4, then IPv6, and returns the first family inet_pton accepts, with bits set to 32 or
// 128. The string copy supplies the terminator inet_pton needs.
std::optional<IpAddress> ip_address_parse(std::string_view text) {
  const std::string s(text);
  for (const auto& [family, bits] : {std::pair{AF_INET, 32}, std::pair{AF_INET6, 128}}) {
    IpAddress ip{.bits = bits};
    if (::inet_pton(family, s.c_str(), ip.bytes.data()) == 1) return ip;
  }
  return std::nullopt;
}

}  // namespace platform
