// Hosts in URLs: domains (international names through libidn2 and ICU), IPv4 and IPv6
// addresses, and the opaque hosts of non-special schemes; and percent-encoding by component.
#include <idn2.h>
#include <unicode/uidna.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include "platform/text.hpp"
#include "url_host.hpp"

namespace platform::detail {

namespace {

bool ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool ascii_hex_digit(char c) {
  return ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
int hex_value(char c) {
  if (ascii_digit(c)) return c - '0';
  return (c | 0x20) - 'a' + 10;
}

bool forbidden_host_code_point(unsigned char c) {
  switch (c) {
    case 0x00:
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

bool forbidden_domain_code_point(unsigned char c) {
  return forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

bool has_forbidden_domain_code_point(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    return forbidden_domain_code_point(static_cast<unsigned char>(c));
  });
}

bool in_encode_set(unsigned char b, EncodeSet set) {
  if (b < 0x20 || b > 0x7E) return true;
  const auto any_of = [b](std::string_view chars) {
    return chars.find(static_cast<char>(b)) != std::string_view::npos;
  };
  switch (set) {
    case EncodeSet::c0_control:
      return false;
    case EncodeSet::fragment:
      return any_of(" \"<>`");
    case EncodeSet::query:
      return any_of(" \"#<>");
    case EncodeSet::special_query:
      return any_of(" \"#<>'");
    case EncodeSet::path:
      return any_of(" \"#<>?^`{}");
    case EncodeSet::userinfo:
      return any_of(" \"#<>?^`{}/:;=@[\\]|");
  }
  return true;
}

// --- IPv4 ---------------------------------------------------------------------------------

// The IPv4 number parser: decimal, "0x" hexadecimal or "0" octal. Values above 2^32 are capped
// there, as every one of them is too large for any part.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
  if (input.empty()) return std::nullopt;
  int radix = 10;
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    input.remove_prefix(1);
    radix = 8;
  }
  if (input.empty()) return 0;
  constexpr std::uint64_t kCap = std::uint64_t{1} << 32;
  std::uint64_t value = 0;
  for (char c : input) {
    int digit;
    if (radix == 16 && ascii_hex_digit(c))
      digit = hex_value(c);
    else if (ascii_digit(c) && c - '0' < radix)
      digit = c - '0';
    else
      return std::nullopt;
    value = std::min(value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit),
                     kCap);
  }
  return value;
}

std::vector<std::string_view> split_on_dots(std::string_view input) {
  std::vector<std::string_view> parts;
  for (;;) {
    const auto dot = input.find('.');
    parts.push_back(input.substr(0, dot));
    if (dot == std::string_view::npos) return parts;
    input.remove_prefix(dot + 1);
  }
}

// The "ends in a number" checker: is the last label (before an optional final dot) all digits,
// or "0x" and hex digits? Such a domain must be an IPv4 address.
bool ends_in_a_number(std::string_view input) {
  auto parts = split_on_dots(input);
  if (parts.back().empty()) parts.pop_back();
  if (parts.empty()) return false;
  const std::string_view last = parts.back();
  if (!last.empty() && std::all_of(last.begin(), last.end(), ascii_digit)) return true;
  return parse_ipv4_number(last).has_value();
}

// The IPv4 parser, for a domain that ends in a number: one to four parts, the last one filling
// the remaining bytes ("127.1" is 127.0.0.1).
std::expected<std::uint32_t, UrlError> parse_ipv4(std::string_view input) {
  auto parts = split_on_dots(input);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::unexpected(UrlError::invalid_ipv4);
  std::vector<std::uint64_t> numbers;
  for (auto part : parts) {
    auto n = parse_ipv4_number(part);
    if (!n) return std::unexpected(UrlError::invalid_ipv4);
    numbers.push_back(*n);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
    if (numbers[i] > 255) return std::unexpected(UrlError::invalid_ipv4);
  const std::uint64_t limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return std::unexpected(UrlError::invalid_ipv4);
  std::uint64_t ipv4 = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) ipv4 += numbers[i] << (8 * (3 - i));
  return static_cast<std::uint32_t>(ipv4);
}

std::string serialize_ipv4(std::uint32_t address) {
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += std::to_string((address >> shift) & 0xFF);
    if (shift) out += '.';
  }
  return out;
}

// --- IPv6 ---------------------------------------------------------------------------------

using Ipv6 = std::array<std::uint16_t, 8>;

// The IPv6 parser, for the text between the brackets: up to eight hex pieces, one "::" for a
// run of zeros, and an IPv4 address in dotted decimal in place of the last two pieces.
std::expected<Ipv6, UrlError> parse_ipv6(std::string_view input) {
  const auto fail = std::unexpected(UrlError::invalid_ipv6);
  Ipv6 address{};
  std::size_t piece_index = 0;
  std::optional<std::size_t> compress;
  std::size_t pointer = 0;
  const auto c = [&]() -> int {
    return pointer < input.size() ? static_cast<unsigned char>(input[pointer]) : -1;
  };
  const auto at_end = [&] { return pointer >= input.size(); };

  if (c() == ':') {
    if (pointer + 1 >= input.size() || input[pointer + 1] != ':') return fail;
    pointer += 2;
    compress = ++piece_index;
  }
  while (!at_end()) {
    if (piece_index == 8) return fail;
    if (c() == ':') {
      if (compress) return fail;
      ++pointer;
      compress = ++piece_index;
      continue;
    }
    std::uint32_t value = 0;
    std::size_t length = 0;
    while (length < 4 && !at_end() && ascii_hex_digit(input[pointer])) {
      value = value * 0x10 + static_cast<std::uint32_t>(hex_value(input[pointer]));
      ++pointer;
      ++length;
    }
    if (c() == '.') {
      // An IPv4 address in the last two pieces.
      if (length == 0) return fail;
      pointer -= length;
      if (piece_index > 6) return fail;
      int numbers_seen = 0;
      while (!at_end()) {
        std::optional<std::uint32_t> ipv4_piece;
        if (numbers_seen > 0) {
          if (c() == '.' && numbers_seen < 4)
            ++pointer;
          else
            return fail;
        }
        if (at_end() || !ascii_digit(input[pointer])) return fail;
        while (!at_end() && ascii_digit(input[pointer])) {
          const auto number = static_cast<std::uint32_t>(input[pointer] - '0');
          if (!ipv4_piece)
            ipv4_piece = number;
          else if (*ipv4_piece == 0)
            return fail;  // a leading zero
          else
            ipv4_piece = *ipv4_piece * 10 + number;
          if (*ipv4_piece > 255) return fail;
          ++pointer;
        }
        address[piece_index] =
            static_cast<std::uint16_t>(address[piece_index] * 0x100 + *ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
      }
      if (numbers_seen != 4) return fail;
      break;
    } else if (c() == ':') {
      ++pointer;
      if (at_end()) return fail;
    } else if (!at_end()) {
      return fail;
    }
    address[piece_index] = static_cast<std::uint16_t>(value);
    ++piece_index;
  }
  if (compress) {
    std::size_t swaps = piece_index - *compress;
    piece_index = 7;
    while (piece_index != 0 && swaps > 0) {
      std::swap(address[piece_index], address[*compress + swaps - 1]);
      --piece_index;
      --swaps;
    }
  } else if (piece_index != 8) {
    return fail;
  }
  return address;
}

// The longest run of two or more zero pieces (the first of equals), written as "::".
std::optional<std::size_t> compressed_piece_index(const Ipv6& address) {
  std::optional<std::size_t> longest_index, found_index;
  std::size_t longest_size = 1, found_size = 0;
  for (std::size_t i = 0; i < address.size(); ++i) {
    if (address[i] != 0) {
      if (found_size > longest_size) {
        longest_index = found_index;
        longest_size = found_size;
      }
      found_index.reset();
      found_size = 0;
    } else {
      if (!found_index) found_index = i;
      ++found_size;
    }
  }
  if (found_size > longest_size) return found_index;
  return longest_index;
}

std::string serialize_ipv6(const Ipv6& address) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "[";
  const auto compress = compressed_piece_index(address);
  bool ignore0 = false;
  for (std::size_t i = 0; i < address.size(); ++i) {
    if (ignore0 && address[i] == 0) continue;
    ignore0 = false;
    if (compress == i) {
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    std::string piece;
    for (unsigned v = address[i]; piece.empty() || v; v >>= 4)
      piece.insert(piece.begin(), kHex[v & 15]);
    out += piece;
    if (i != 7) out += ':';
  }
  return out + "]";
}

// --- domains ------------------------------------------------------------------------------

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};

// The errors of the checks that the Standard switches off for URLs: CheckHyphens and
// VerifyDnsLength.
constexpr uint32_t kUrlIgnoredErrors =
    UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4 |
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG;

// ICU's UTS #46, with the Standard's settings, reads back the domain that libidn2 wrote, for
// what libidn2 leaves out: the Bidi rule (RFC 5893, section 2) on every label of a domain that
// holds a right-to-left character, Bidi class R, AL or AN (libidn2 checks only part of the rule,
// and only on labels with such characters); and the "xn--" labels of the input, which libidn2
// passes on with Punycode digits other than letters and digits ("_") or with decoded
// characters that are not valid as they are ("xn--fa-hia1270x" holds U+FE65, which maps to ">").
bool uts46_read_back_passes(const std::string& ascii) {
  static const std::unique_ptr<UIDNA, decltype(&uidna_close)> uts46 = [] {
    UErrorCode status = U_ZERO_ERROR;
    UIDNA* idna = uidna_openUTS46(
        UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_UNICODE, &status);
    return std::unique_ptr<UIDNA, decltype(&uidna_close)>(U_SUCCESS(status) ? idna : nullptr,
                                                          uidna_close);
  }();
  if (!uts46) return false;  // no ICU data: nothing non-ASCII can be checked
  // Only the errors are needed: a call without room for the text (ICU's preflighting) still
  // reads the whole domain, and says so with U_BUFFER_OVERFLOW_ERROR.
  UIDNAInfo info = UIDNA_INFO_INITIALIZER;
  UErrorCode status = U_ZERO_ERROR;
  uidna_nameToUnicodeUTF8(uts46.get(), ascii.data(), static_cast<int32_t>(ascii.size()), nullptr, 0,
                          &info, &status);
  if (U_FAILURE(status) && status != U_BUFFER_OVERFLOW_ERROR) return false;
  return (info.errors & ~kUrlIgnoredErrors) == 0;
}

// Domain to ASCII. An ASCII domain is only lower-cased, whatever ToASCII would say of its
// "xn--" labels, as the Standard does for web compatibility. Any other goes through UTS #46
// ToASCII in libidn2 with non-transitional processing and no STD3 rules, then through ICU for
// what libidn2 leaves out (uts46_read_back_passes); libidn2 always applies some checks that
// browsers leave out here (see the comment at `idn2_lookup_u8` below).
std::expected<std::string, UrlError> domain_to_ascii(const std::string& domain) {
  if (is_ascii(domain)) return ascii_lower(domain);
  // An ASCII character that no domain may hold stays one through the mapping, so the domain
  // fails either way; found here, it is named as such. libidn2 also reads C strings, which a
  // NUL would cut short.
  if (has_forbidden_domain_code_point(domain))
    return std::unexpected(UrlError::invalid_host_character);
  // libidn2 (2.3) gives UTS #46 with IDN2_NONTRANSITIONAL: the mapping, "xn--" labels decoded
  // and partly checked, and joiners (CheckJoiners) checked, as the URL Standard asks.
  // IDN2_NO_ALABEL_ROUNDTRIP leaves out IDNA2008's check that the labels it writes are letters,
  // digits and hyphens, which would refuse "ä=b" (the Standard takes it, UseSTD3ASCIIRules being
  // off). Unlike browsers, libidn2 always applies the hyphen rules (CheckHyphens: no "-" at
  // either end of a non-ASCII label, none in its places 3 and 4), the DNS lengths
  // (VerifyDnsLength: 63 bytes a label, 255 in all) and the IDNA2008 table of allowed
  // characters, which excludes symbols and emoji such as U+2615; and its Punycode decoder takes
  // only letters, digits and hyphens before the last "-" of an "xn--" label, where the Standard
  // takes any ASCII character. Those domains fail here though a browser takes them.
  uint8_t* raw = nullptr;
  const int rc = idn2_lookup_u8(reinterpret_cast<const uint8_t*>(domain.c_str()), &raw,
                                IDN2_NONTRANSITIONAL | IDN2_NO_ALABEL_ROUNDTRIP);
  std::unique_ptr<uint8_t, FreeDeleter> owned(raw);
  if (rc != IDN2_OK || !raw) return std::unexpected(UrlError::invalid_domain);
  std::string ascii(reinterpret_cast<const char*>(raw));
  if (!uts46_read_back_passes(ascii)) return std::unexpected(UrlError::invalid_domain);
  return ascii;
}

std::expected<std::string, UrlError> parse_domain(std::string_view input) {
  // Percent-decoded, then read as UTF-8 (a byte-order mark stays, for the mapping to drop).
  const std::string domain = utf8_lossy(url_percent_decode(input));
  auto ascii = domain_to_ascii(domain);
  if (!ascii) return ascii;
  if (ascii->empty()) return std::unexpected(UrlError::invalid_domain);
  if (has_forbidden_domain_code_point(*ascii))
    return std::unexpected(UrlError::invalid_host_character);
  if (ends_in_a_number(*ascii)) {
    auto ipv4 = parse_ipv4(*ascii);
    if (!ipv4) return std::unexpected(ipv4.error());
    return serialize_ipv4(*ipv4);
  }
  return ascii;
}

// The opaque-host parser: anything but the forbidden host code points, percent-encoded as a
// C0 control or non-ASCII byte.
std::expected<std::string, UrlError> parse_opaque_host(std::string_view input) {
  if (std::any_of(input.begin(), input.end(),
                  [](char c) { return forbidden_host_code_point(static_cast<unsigned char>(c)); }))
    return std::unexpected(UrlError::invalid_host_character);
  std::string out;
  percent_encode_append(out, input, EncodeSet::c0_control);
  return out;
}

}  // namespace

void percent_encode_append(std::string& out, std::string_view bytes, EncodeSet set) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (in_encode_set(b, set))
      out += {'%', kHex[b >> 4], kHex[b & 15]};
    else
      out += c;
  }
}

std::expected<std::string, UrlError> parse_host(std::string_view input, HostKind kind) {
  if (input.starts_with('[')) {
    if (!input.ends_with(']')) return std::unexpected(UrlError::invalid_ipv6);
    auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return std::unexpected(address.error());
    return serialize_ipv6(*address);
  }
  if (kind == HostKind::opaque) return parse_opaque_host(input);
  return parse_domain(input);
}

}  // namespace platform::detail

namespace platform {

std::string url_percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && detail::ascii_hex_digit(text[i + 1]) &&
        detail::ascii_hex_digit(text[i + 2])) {
      out +=
          static_cast<char>(detail::hex_value(text[i + 1]) * 16 + detail::hex_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace platform
