#pragma once
// URLs as browsers read and write them (the WHATWG URL Standard): parsing, resolving against a
// base, and writing back.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace platform {

// A parsed URL. Every text in it is ASCII, already percent-encoded where the parser encodes.
struct Url {
  std::string scheme;  // lower case, without the ":"
  std::string username;
  std::string password;
  // The host as written back: a domain (lower case, international names in their "xn--" form),
  // a dotted IPv4 address, an IPv6 address in brackets, an opaque host, or "" (the empty host
  // of "file:///x"). None for URLs such as "mailto:x" or "sc:/x".
  std::optional<std::string> host;
  std::optional<std::uint16_t> port;  // none when absent, or when it is the scheme's default
  // A list of segments, or one opaque text for URLs such as "about:blank" or "data:,hi".
  std::variant<std::vector<std::string>, std::string> path;
  std::optional<std::string> query;     // without the "?"
  std::optional<std::string> fragment;  // without the "#"

  // http, https, ws, wss, ftp and file.
  bool special() const;
  bool has_opaque_path() const { return std::holds_alternative<std::string>(path); }
  // The path as it appears in the URL: "/a/b", "", or the opaque path.
  std::string pathname() const;
  // The whole URL written back.
  std::string href() const;
};

// Why a text is not a URL.
enum class UrlError {
  relative_without_base,   // no scheme, and no base URL to take one from
  empty_host,              // a special URL (or "user@", or ":port") without a host
  invalid_port,            // not digits, or above 65535
  invalid_ipv4,            // looks like an IPv4 address but is not one
  invalid_ipv6,            // between brackets but not an IPv6 address
  invalid_host_character,  // a character no host may hold, such as a blank or "<"
  invalid_domain,          // an international name that domain-to-ASCII refuses
};

// A short English text for the error, such as "invalid port number".
std::string url_error_display(UrlError error);

// Parses an absolute URL. The text is UTF-8 (each invalid sequence is read as U+FFFD); tabs and
// line breaks anywhere, and C0 controls and blanks at both ends, are dropped as browsers do.
std::expected<Url, UrlError> url_parse(std::string_view text);
// Parses `text` as a URL that may be relative to `base` ("#frag", "../x", "//host/x", ...).
std::expected<Url, UrlError> url_parse(std::string_view text, const Url& base);

// The default port of a special scheme: 80 for http and ws, 443 for https and wss, 21 for ftp.
std::optional<std::uint16_t> url_default_port(std::string_view scheme);

// Replaces each "%" followed by two hex digits with the byte they name (the result may hold
// any bytes, NUL included); every other byte stays as it is.
std::string url_percent_decode(std::string_view text);

}  // namespace platform
