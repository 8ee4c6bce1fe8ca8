// The URL parser of the WHATWG URL Standard (its basic URL parser, without the state overrides
// that only a browser's URL setters use, and UTF-8 as the only encoding) and the URL serializer.
// The state machine keeps the Standard's states and order; each function below runs one group
// of related states for the current code point.
#include <algorithm>
#include <utility>

#include "platform/url.hpp"
#include "url_host.hpp"
#include "utf8_decode.hpp"

namespace platform {

namespace {

using detail::EncodeSet;

constexpr char32_t kEof = 0xFFFFFFFF;  // the "EOF code point"

bool ascii_alpha(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }
char32_t ascii_lower(char32_t c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

bool is_special_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
         scheme == "ftp" || scheme == "file";
}

// Two characters: an ASCII letter and ":" or "|" ("C:", "c|").
bool windows_drive_letter(std::string_view s) {
  return s.size() == 2 && ascii_alpha(static_cast<unsigned char>(s[0])) &&
         (s[1] == ':' || s[1] == '|');
}
bool normalized_windows_drive_letter(std::string_view s) {
  return windows_drive_letter(s) && s[1] == ':';
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return ascii_lower(static_cast<unsigned char>(x)) ==
                  ascii_lower(static_cast<unsigned char>(y));
         });
}
// "." or "%2e"; ".." or any mix of "." and "%2e" in two.
bool single_dot_segment(std::string_view s) { return s == "." || equals_ignoring_case(s, "%2e"); }
bool double_dot_segment(std::string_view s) {
  return s == ".." || equals_ignoring_case(s, ".%2e") || equals_ignoring_case(s, "%2e.") ||
         equals_ignoring_case(s, "%2e%2e");
}

// The input as code points: UTF-8 read leniently, without leading and trailing C0 controls and
// blanks, and without any tab or line break.
std::u32string preprocess(std::string_view text) {
  std::u32string input;
  for (std::size_t i = 0; i < text.size();) {
    const auto d = detail::utf8_decode_at(text, i);
    input += d.cp;
    i += d.length;
  }
  const auto c0_or_space = [](char32_t c) { return c <= 0x20; };
  input.erase(input.begin(), std::find_if_not(input.begin(), input.end(), c0_or_space));
  input.erase(std::find_if_not(input.rbegin(), input.rend(), c0_or_space).base(), input.end());
  std::erase_if(input, [](char32_t c) { return c == '\t' || c == '\n' || c == '\r'; });
  return input;
}

enum class State {
  scheme_start,
  scheme,
  no_scheme,
  special_relative_or_authority,
  path_or_authority,
  relative,
  relative_slash,
  special_authority_slashes,
  special_authority_ignore_slashes,
  authority,
  host,
  port,
  file,
  file_slash,
  file_host,
  path_start,
  path,
  opaque_path,
  query,
  fragment,
};

using Step = std::optional<UrlError>;  // an error ends the parse
using Segments = std::vector<std::string>;

class Parser {
 public:
  Parser(std::string_view text, const Url* base) : input_(preprocess(text)), base_(base) {}

  std::expected<Url, UrlError> run() {
    for (;;) {
      if (const Step error = step()) return std::unexpected(*error);
      if (pointer_ >= size()) return std::move(url_);
      ++pointer_;
    }
  }

 private:
  std::ptrdiff_t size() const { return static_cast<std::ptrdiff_t>(input_.size()); }
  char32_t at(std::ptrdiff_t i) const { return i >= 0 && i < size() ? input_[i] : kEof; }
  char32_t code_point() const { return at(pointer_); }  // "c"
  bool remaining_starts_with(char32_t next) const { return at(pointer_ + 1) == next; }
  bool special() const { return is_special_scheme(url_.scheme); }
  bool special_backslash() const { return special() && code_point() == '\\'; }
  // The code point substring from the pointer to the end starts with a Windows drive letter.
  bool starts_with_windows_drive_letter() const {
    const char32_t first = at(pointer_), second = at(pointer_ + 1), third = at(pointer_ + 2);
    return ascii_alpha(first) && (second == ':' || second == '|') &&
           (third == kEof || third == '/' || third == '\\' || third == '?' || third == '#');
  }

  Segments& segments() { return std::get<Segments>(url_.path); }
  void append_utf8(std::string& out, char32_t c) const { detail::utf8_append(out, c); }
  void append_encoded(std::string& out, char32_t c, EncodeSet set) const {
    std::string bytes;
    detail::utf8_append(bytes, c);
    detail::percent_encode_append(out, bytes, set);
  }

  // Shorten a URL's path: drops the last segment, but keeps a file URL's drive letter.
  void shorten_path() {
    Segments& path = segments();
    if (url_.scheme == "file" && path.size() == 1 && normalized_windows_drive_letter(path[0]))
      return;
    if (!path.empty()) path.pop_back();
  }

  // "?" starts an empty query and "#" an empty fragment; false for any other code point.
  bool enter_query_or_fragment(char32_t c) {
    if (c == '?') {
      url_.query = std::string();
      state_ = State::query;
    } else if (c == '#') {
      url_.fragment = std::string();
      state_ = State::fragment;
    } else {
      return false;
    }
    return true;
  }

  void take_base_authority() {
    url_.username = base_->username;
    url_.password = base_->password;
    url_.host = base_->host;
    url_.port = base_->port;
  }

  Step step() {
    switch (state_) {
      case State::scheme_start:
      case State::scheme:
      case State::no_scheme:
        return scheme_states();
      case State::special_relative_or_authority:
      case State::path_or_authority:
      case State::relative:
      case State::relative_slash:
        return relative_states();
      case State::special_authority_slashes:
      case State::special_authority_ignore_slashes:
      case State::authority:
      case State::host:
      case State::port:
        return authority_states();
      case State::file:
      case State::file_slash:
      case State::file_host:
        return file_states();
      case State::path_start:
      case State::path:
      case State::opaque_path:
        return path_states();
      case State::query:
      case State::fragment:
        return query_and_fragment_states();
    }
    return std::nullopt;
  }

  // Scheme start, scheme and no scheme states: a scheme and its ":", or a URL relative to the
  // base.
  Step scheme_states() {
    const char32_t c = code_point();
    if (state_ == State::scheme_start) {
      if (ascii_alpha(c)) {
        buffer_ += static_cast<char>(ascii_lower(c));
        state_ = State::scheme;
      } else {
        state_ = State::no_scheme;
        --pointer_;
      }
      return std::nullopt;
    }

    if (state_ == State::scheme) {
      if (ascii_alpha(c) || ascii_digit(c) || c == '+' || c == '-' || c == '.') {
        buffer_ += static_cast<char>(ascii_lower(c));
      } else if (c == ':') {
        url_.scheme = std::exchange(buffer_, {});
        if (url_.scheme == "file") {
          state_ = State::file;
        } else if (special() && base_ && base_->scheme == url_.scheme) {
          state_ = State::special_relative_or_authority;
        } else if (special()) {
          state_ = State::special_authority_slashes;
        } else if (remaining_starts_with('/')) {
          state_ = State::path_or_authority;
          ++pointer_;
        } else {
          url_.path = std::string();
          state_ = State::opaque_path;
        }
      } else {
        // Not a scheme after all: start over from the first code point.
        buffer_.clear();
        state_ = State::no_scheme;
        pointer_ = -1;
      }
      return std::nullopt;
    }

    // No scheme state.
    if (!base_ || (base_->has_opaque_path() && c != '#')) return UrlError::relative_without_base;
    if (base_->has_opaque_path()) {
      url_.scheme = base_->scheme;
      url_.path = base_->path;
      url_.query = base_->query;
      url_.fragment = std::string();
      state_ = State::fragment;
    } else {
      state_ = base_->scheme == "file" ? State::file : State::relative;
      --pointer_;
    }
    return std::nullopt;
  }

  // Special relative or authority, path or authority, relative and relative slash states: what
  // a URL takes over from its base, up to where its own authority or path begins.
  Step relative_states() {
    const char32_t c = code_point();
    switch (state_) {
      case State::special_relative_or_authority:
        if (c == '/' && remaining_starts_with('/')) {
          state_ = State::special_authority_ignore_slashes;
          ++pointer_;
        } else {
          state_ = State::relative;
          --pointer_;
        }
        break;
      case State::path_or_authority:
        if (c == '/') {
          state_ = State::authority;
        } else {
          state_ = State::path;
          --pointer_;
        }
        break;
      case State::relative:
        url_.scheme = base_->scheme;
        if (c == '/' || special_backslash()) {
          state_ = State::relative_slash;
        } else {
          take_base_authority();
          url_.path = base_->path;
          url_.query = base_->query;
          if (!enter_query_or_fragment(c) && c != kEof) {
            url_.query.reset();
            shorten_path();
            state_ = State::path;
            --pointer_;
          }
        }
        break;
      default:  // relative slash
        if (special() && (c == '/' || c == '\\')) {
          state_ = State::special_authority_ignore_slashes;
        } else if (c == '/') {
          state_ = State::authority;
        } else {
          take_base_authority();
          state_ = State::path;
          --pointer_;
        }
        break;
    }
    return std::nullopt;
  }

  // The end of an authority, host or port: EOF, "/", "?", "#", or "\" in a special URL.
  bool authority_ends() const {
    const char32_t c = code_point();
    return c == kEof || c == '/' || c == '?' || c == '#' || special_backslash();
  }

  // Special authority slashes, special authority ignore slashes, authority, host and port
  // states: "//", then user name and password up to the last "@", the host and the port.
  Step authority_states() {
    const char32_t c = code_point();
    switch (state_) {
      case State::special_authority_slashes:
        state_ = State::special_authority_ignore_slashes;
        if (c == '/' && remaining_starts_with('/'))
          ++pointer_;
        else
          --pointer_;
        return std::nullopt;

      case State::special_authority_ignore_slashes:
        if (c != '/' && c != '\\') {
          state_ = State::authority;
          --pointer_;
        }
        return std::nullopt;

      case State::authority:
        if (c == '@') {
          // What came before is user name and password; an earlier "@" becomes part of them.
          if (at_sign_seen_) buffer_.insert(0, "%40");
          at_sign_seen_ = true;
          for (std::size_t i = 0; i < buffer_.size();) {
            const auto d = detail::utf8_decode_at(buffer_, i);
            i += d.length;
            if (d.cp == ':' && !password_token_seen_) {
              password_token_seen_ = true;
              continue;
            }
            append_encoded(password_token_seen_ ? url_.password : url_.username, d.cp,
                           EncodeSet::userinfo);
          }
          buffer_.clear();
        } else if (authority_ends()) {
          if (at_sign_seen_ && buffer_.empty()) return UrlError::empty_host;
          // Back to the start of the host, which the host state reads again.
          const auto code_points = std::count_if(buffer_.begin(), buffer_.end(), [](char b) {
            return (static_cast<unsigned char>(b) & 0xC0) != 0x80;
          });
          pointer_ -= code_points + 1;
          buffer_.clear();
          state_ = State::host;
        } else {
          append_utf8(buffer_, c);
        }
        return std::nullopt;

      case State::host:
        if (c == ':' && !inside_brackets_) {
          if (buffer_.empty()) return UrlError::empty_host;
          if (const Step error = set_host()) return error;
          state_ = State::port;
        } else if (authority_ends()) {
          --pointer_;
          if (special() && buffer_.empty()) return UrlError::empty_host;
          if (const Step error = set_host()) return error;
          state_ = State::path_start;
        } else {
          if (c == '[') inside_brackets_ = true;
          if (c == ']') inside_brackets_ = false;
          append_utf8(buffer_, c);
        }
        return std::nullopt;

      default:  // port
        if (ascii_digit(c)) {
          buffer_ += static_cast<char>(c);
        } else if (authority_ends()) {
          if (!buffer_.empty()) {
            std::uint32_t port = 0;
            for (char digit : buffer_) {
              port = port * 10 + static_cast<std::uint32_t>(digit - '0');
              if (port > 0xFFFF) return UrlError::invalid_port;
            }
            if (url_default_port(url_.scheme) == port)
              url_.port.reset();
            else
              url_.port = static_cast<std::uint16_t>(port);
            buffer_.clear();
          }
          state_ = State::path_start;
          --pointer_;
        } else {
          return UrlError::invalid_port;
        }
        return std::nullopt;
    }
  }

  // Host-parses the buffer into the URL's host, and empties the buffer.
  Step set_host() {
    auto host = detail::parse_host(buffer_,
                                   special() ? detail::HostKind::domain : detail::HostKind::opaque);
    if (!host) return host.error();
    url_.host = std::move(*host);
    buffer_.clear();
    return std::nullopt;
  }

  // File, file slash and file host states: file URLs, their host (where "localhost" means none)
  // and the drive-letter quirks of their paths.
  Step file_states() {
    const char32_t c = code_point();
    switch (state_) {
      case State::file:
        url_.scheme = "file";
        url_.host = std::string();
        if (c == '/' || c == '\\') {
          state_ = State::file_slash;
        } else if (base_ && base_->scheme == "file") {
          url_.host = base_->host;
          url_.path = base_->path;
          url_.query = base_->query;
          if (!enter_query_or_fragment(c) && c != kEof) {
            url_.query.reset();
            if (!starts_with_windows_drive_letter())
              shorten_path();
            else
              segments().clear();
            state_ = State::path;
            --pointer_;
          }
        } else {
          state_ = State::path;
          --pointer_;
        }
        return std::nullopt;

      case State::file_slash:
        if (c == '/' || c == '\\') {
          state_ = State::file_host;
        } else {
          if (base_ && base_->scheme == "file") {
            url_.host = base_->host;
            const auto* base_path = std::get_if<Segments>(&base_->path);
            if (!starts_with_windows_drive_letter() && base_path && !base_path->empty() &&
                normalized_windows_drive_letter(base_path->front()))
              segments().push_back(base_path->front());
          }
          state_ = State::path;
          --pointer_;
        }
        return std::nullopt;

      default:  // file host
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          --pointer_;
          if (windows_drive_letter(buffer_)) {
            // Not a host but the path's drive letter: the path state takes the buffer as is.
            state_ = State::path;
          } else if (buffer_.empty()) {
            url_.host = std::string();
            state_ = State::path_start;
          } else {
            if (const Step error = set_host()) return error;
            if (url_.host == "localhost") url_.host = std::string();
            state_ = State::path_start;
          }
        } else {
          append_utf8(buffer_, c);
        }
        return std::nullopt;
    }
  }

  // Path start, path and opaque path states: segments with "." and ".." resolved, or the one
  // opaque path of a URL such as "mailto:x".
  Step path_states() {
    const char32_t c = code_point();
    switch (state_) {
      case State::path_start:
        if (special()) {
          state_ = State::path;
          if (c != '/' && c != '\\') --pointer_;
        } else if (!enter_query_or_fragment(c) && c != kEof) {
          state_ = State::path;
          if (c != '/') --pointer_;
        }
        return std::nullopt;

      case State::path:
        if (c == kEof || c == '/' || special_backslash() || c == '?' || c == '#') {
          const bool slash = c == '/' || special_backslash();
          if (double_dot_segment(buffer_)) {
            shorten_path();
            if (!slash) segments().emplace_back();
          } else if (single_dot_segment(buffer_)) {
            if (!slash) segments().emplace_back();
          } else {
            if (url_.scheme == "file" && segments().empty() && windows_drive_letter(buffer_))
              buffer_[1] = ':';
            segments().push_back(buffer_);
          }
          buffer_.clear();
          enter_query_or_fragment(c);
        } else {
          append_encoded(buffer_, c, EncodeSet::path);
        }
        return std::nullopt;

      default: {  // opaque path
        std::string& path = std::get<std::string>(url_.path);
        if (enter_query_or_fragment(c)) {
          // The path is complete.
        } else if (c == ' ') {
          // A blank right before "?" or "#" is encoded, so that writing the URL back and
          // reading it again keeps it.
          path += remaining_starts_with('?') || remaining_starts_with('#') ? "%20" : " ";
        } else if (c != kEof) {
          append_encoded(path, c, EncodeSet::c0_control);
        }
        return std::nullopt;
      }
    }
  }

  // Query and fragment states. The query is encoded code point by code point as it comes,
  // which for UTF-8 gives the same text as encoding it whole at its end.
  Step query_and_fragment_states() {
    const char32_t c = code_point();
    if (state_ == State::query) {
      if (c == '#') {
        url_.fragment = std::string();
        state_ = State::fragment;
      } else if (c != kEof) {
        append_encoded(*url_.query, c, special() ? EncodeSet::special_query : EncodeSet::query);
      }
    } else if (c != kEof) {
      append_encoded(*url_.fragment, c, EncodeSet::fragment);
    }
    return std::nullopt;
  }

  std::u32string input_;
  const Url* base_;
  Url url_;
  State state_ = State::scheme_start;
  std::string buffer_;  // UTF-8
  bool at_sign_seen_ = false;
  bool inside_brackets_ = false;
  bool password_token_seen_ = false;
  std::ptrdiff_t pointer_ = 0;
};

}  // namespace

bool Url::special() const { return is_special_scheme(scheme); }

std::string Url::pathname() const {
  if (const auto* opaque = std::get_if<std::string>(&path)) return *opaque;
  std::string out;
  for (const auto& segment : std::get<Segments>(path)) out += "/" + segment;
  return out;
}

std::string Url::href() const {
  std::string out = scheme + ":";
  if (host) {
    out += "//";
    if (!username.empty() || !password.empty()) {
      out += username;
      if (!password.empty()) out += ":" + password;
      out += "@";
    }
    out += *host;
    if (port) out += ":" + std::to_string(*port);
  }
  // Without a host, a path starting with an empty segment gets "/." in front, so that it is
  // not read back as "//host".
  if (const auto* segments = std::get_if<Segments>(&path);
      !host && segments && segments->size() > 1 && segments->front().empty())
    out += "/.";
  out += pathname();
  if (query) out += "?" + *query;
  if (fragment) out += "#" + *fragment;
  return out;
}

std::string url_error_display(UrlError error) {
  switch (error) {
    case UrlError::relative_without_base:
      return "relative URL without a base";
    case UrlError::empty_host:
      return "empty host";
    case UrlError::invalid_port:
      return "invalid port number";
    case UrlError::invalid_ipv4:
      return "invalid IPv4 address";
    case UrlError::invalid_ipv6:
      return "invalid IPv6 address";
    case UrlError::invalid_host_character:
      return "invalid host character";
    case UrlError::invalid_domain:
      return "invalid international domain name";
  }
  return "invalid URL";
}

std::expected<Url, UrlError> url_parse(std::string_view text) {
  return Parser(text, nullptr).run();
}

std::expected<Url, UrlError> url_parse(std::string_view text, const Url& base) {
  return Parser(text, &base).run();
}

std::optional<std::uint16_t> url_default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

}  // namespace platform
