#pragma once
// IP addresses in text form, read by the system's own parser (inet_pton).
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace platform {

struct IpAddress {
  std::array<std::uint8_t, 16> bytes{};  // network order; an IPv4 address in the first 4
  int bits = 0;                          // 32 (IPv4) or 128 (IPv6)
};

// A dotted-quad IPv4 address ("192.0.2.1") or an IPv6 address ("::1", "::ffff:1.2.3.4");
// nullopt for anything else, such as a name, "1.2.3" or an address in brackets.
std::optional<IpAddress> ip_address_parse(std::string_view text);

}  // namespace platform
