#include "signin/http_client.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/text.hpp"
#include "platform/url.hpp"
#include "signin/builtin_roots.hpp"
#include "signin/proxy_env.hpp"

namespace zevo {

namespace {

constexpr int kMaxRedirects = 10;

struct EasyDeleter {
  void operator()(CURL* e) const { curl_easy_cleanup(e); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using EasyPtr = std::unique_ptr<CURL, EasyDeleter>;
using SlistPtr = std::unique_ptr<curl_slist, SlistDeleter>;

std::string base64(std::string_view in) {
  static constexpr char kBase64Digits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < in.size(); i += 3) {
    unsigned v = (static_cast<unsigned char>(in[i]) << 16) |
                 (static_cast<unsigned char>(in[i + 1]) << 8) |
                 static_cast<unsigned char>(in[i + 2]);
    out += {kBase64Digits[v >> 18], kBase64Digits[(v >> 12) & 63], kBase64Digits[(v >> 6) & 63],
            kBase64Digits[v & 63]};
  }
  if (i + 1 == in.size()) {
    unsigned v = static_cast<unsigned char>(in[i]) << 16;
    out += {kBase64Digits[v >> 18], kBase64Digits[(v >> 12) & 63], '=', '='};
  } else if (i + 2 == in.size()) {
    unsigned v =
        (static_cast<unsigned char>(in[i]) << 16) | (static_cast<unsigned char>(in[i + 1]) << 8);
    out +=
        {kBase64Digits[v >> 18], kBase64Digits[(v >> 12) & 63], kBase64Digits[(v >> 6) & 63], '='};
  }
  return out;
}

// One request target: the address to send and to show, and what decides proxy and credentials.
struct Target {
  platform::Url url;                       // without user name and password
  std::string href;                        // as the URL parser writes it: what errors show
  std::uint16_t port = 0;                  // the address's port, or its scheme's default
  std::optional<std::string> credentials;  // "user:password", percent-decoded

  // The host as written in the address (an IPv6 address in brackets).
  const std::string& host() const { return *url.host; }
  // What libcurl is given: the address as written, without its fragment, which no server sees.
  std::string request_url() const {
    platform::Url sent = url;
    sent.fragment.reset();
    return sent.href();
  }
};

// Parses `text`, resolved against `base` when given. Not an absolute URL: a builder error
// without address; one without host or with a scheme other than http and https: a builder
// error naming the address as parsed, without user name and password.
std::expected<Target, HttpError> parse_target(std::string_view text, const Target* base) {
  auto parsed = base ? platform::url_parse(text, base->url) : platform::url_parse(text);
  if (!parsed) return std::unexpected(HttpError{HttpError::Kind::builder, std::nullopt});
  Target t;
  if (!parsed->username.empty() || !parsed->password.empty())
    t.credentials = platform::url_percent_decode(parsed->username) + ":" +
                    platform::url_percent_decode(parsed->password);
  parsed->username.clear();
  parsed->password.clear();
  t.href = parsed->href();
  if (!parsed->host || parsed->host->empty() ||
      (parsed->scheme != "http" && parsed->scheme != "https"))
    return std::unexpected(HttpError{HttpError::Kind::builder, t.href});
  t.port = parsed->port.value_or(platform::url_default_port(parsed->scheme).value_or(0));
  t.url = std::move(*parsed);
  return t;
}

std::string_view trim_header_value(std::string_view v) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!v.empty() && blank(v.front())) v.remove_prefix(1);
  while (!v.empty() && blank(v.back())) v.remove_suffix(1);
  return v;
}

// The transfer codings that an answer's Transfer-Encoding lines name, all lines taken together
// as one list. Only what the answer needs is kept, however long the lines are.
struct TransferCodings {
  int chunked = 0;     // elements that are "chunked"
  bool other = false;  // any other element (gzip, deflate, an unknown name, one with parameters)

  // Adds the elements of one line's list; empty elements are allowed and mean nothing.
  void add(std::string_view list) {
    while (!list.empty()) {
      const auto comma = list.find(',');
      const std::string_view element = trim_header_value(list.substr(0, comma));
      list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
      if (element.empty()) continue;
      if (platform::ascii_lower(element) == "chunked")
        ++chunked;
      else
        other = true;
    }
  }
  // The body comes as it is or chunked once: nothing for libcurl to inflate.
  bool plain() const { return !other && chunked <= 1; }
};

// What one round trip saw. Filled by libcurl's callbacks.
struct Hop {
  int status = 0;
  bool headers_done = false;
  std::optional<std::string> location;
  TransferCodings codings;
  bool in_transfer_encoding = false;  // the last header line was Transfer-Encoding
  std::string body;

  bool success() const { return status >= 200 && status <= 299; }
};

// One round trip and the clock of its last byte, sent or received.
struct Exchange {
  using clock = std::chrono::steady_clock;

  Hop hop;
  bool head_start = true;  // the next header line is a status line
  std::chrono::milliseconds stall;
  clock::time_point last_byte = clock::now();
  curl_off_t sent = 0;
};

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& exchange = *static_cast<Exchange*>(user);
  exchange.last_byte = Exchange::clock::now();
  auto& hop = exchange.hop;
  const std::string_view line(data, size * count);
  // Lines are taken as libcurl takes them, so that what it decodes is what is checked here.
  if (hop.headers_done || line.empty()) {
    // Trailers after a chunked body decide nothing.
  } else if (exchange.head_start) {
    // The status line of a head: the first one, or the one after an interim (1xx) answer. An
    // "HTTP/" line anywhere else is a header like any other.
    exchange.head_start = false;
    hop = Hop{};
    auto sp = line.find(' ');
    if (line.starts_with("HTTP/") && sp != std::string_view::npos && line.size() >= sp + 4) {
      int status = 0;
      for (char c : line.substr(sp + 1, 3))
        status = c >= '0' && c <= '9' ? status * 10 + (c - '0') : -1000;
      hop.status = std::max(status, 0);
    }
  } else if (line.front() == '\r' || line.front() == '\n') {
    // The end of a head.
    if (hop.status < 200) {
      exchange.head_start = true;
    } else {
      hop.headers_done = true;
      // libcurl inflates a gzip or deflate transfer coding whatever the request asked for, with
      // no bound on what a few bytes on the wire become: such an answer ends here, before a byte
      // of its body is decoded.
      if (!hop.codings.plain()) return 0;
    }
  } else if (line.front() == ' ' || line.front() == '\t') {
    // A folded line continues the header above it.
    if (hop.in_transfer_encoding) hop.codings.add(line);
  } else {
    hop.in_transfer_encoding = false;
    const auto colon = line.find(':');
    const std::string name =
        colon == std::string_view::npos ? "" : platform::ascii_lower(line.substr(0, colon + 1));
    if (name == "transfer-encoding:") {
      hop.in_transfer_encoding = true;
      hop.codings.add(line.substr(name.size()));
    } else if (name == "location:" && !hop.location) {
      // When an answer names several targets, the first one counts.
      hop.location = std::string(trim_header_value(line.substr(name.size())));
    }
  }
  return size * count;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& exchange = *static_cast<Exchange*>(user);
  exchange.last_byte = Exchange::clock::now();
  // Only a success answer's body is wanted; any other is dropped with its connection.
  if (!exchange.hop.success()) return 0;
  exchange.hop.body.append(data, size * count);
  return size * count;
}

// Called by libcurl at least once a second: ends a round trip in which no byte has moved in
// either direction for the stall limit. A slow server is waited for as long as it keeps sending.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t sent) {
  auto& exchange = *static_cast<Exchange*>(user);
  const auto now = Exchange::clock::now();
  if (sent != exchange.sent) {
    exchange.sent = sent;
    exchange.last_byte = now;
  }
  return now - exchange.last_byte >= exchange.stall ? 1 : 0;
}

bool is_redirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

std::string HttpError::display() const {
  std::string text;
  switch (kind) {
    case Kind::builder:
      text = "builder error";
      break;
    case Kind::request:
      text = "error sending request";
      break;
    case Kind::redirect:
      text = "error following redirect";
      break;
    case Kind::decode:
      text = "error decoding response body";
      break;
  }
  if (url) text += " for url (" + *url + ")";
  return text;
}

std::expected<HttpAnswer, HttpError> http_post_json(std::string_view url,
                                                    std::string_view json_body,
                                                    const HttpTimeouts& timeouts) {
  auto first = parse_target(url, nullptr);
  if (!first) return std::unexpected(first.error());
  Target target = std::move(*first);
  std::optional<std::string> credentials = std::move(target.credentials);

  init_curl_once();
  EasyPtr easy(curl_easy_init());
  if (!easy) return std::unexpected(HttpError{HttpError::Kind::builder, std::nullopt});
  const ProxyEnv proxies = ProxyEnv::from_environment();
  // libcurl adds "Proxy-Connection: Keep-Alive" for a proxy; an empty value takes it out. The
  // request's own headers stay out of a proxy's CONNECT.
  SlistPtr proxy_headers(curl_slist_append(nullptr, "Proxy-Connection:"));
  if (!proxy_headers) return std::unexpected(HttpError{HttpError::Kind::builder, std::nullopt});
  // The built-in roots, for the server and for a proxy reached over https alike.
  const std::string_view roots = builtin_roots_pem();
  curl_blob roots_blob{const_cast<char*>(roots.data()), roots.size(), CURL_BLOB_NOCOPY};
  bool post = true;
  int visited = 0;

  for (;;) {
    ++visited;
    const auto url_error = [&](HttpError::Kind kind) {
      return std::unexpected(HttpError{kind, target.href});
    };

    curl_slist* raw = nullptr;
    raw = curl_slist_append(raw, "Accept: */*");
    raw = curl_slist_append(raw, "Expect:");  // no 100-continue round trip
    if (post) raw = curl_slist_append(raw, "Content-Type: application/json");
    if (credentials)
      raw = curl_slist_append(raw, ("Authorization: Basic " + base64(*credentials)).c_str());
    SlistPtr headers(raw);
    if (!headers) return url_error(HttpError::Kind::builder);

    auto proxy = proxies.proxy_for(target.url.scheme, target.host());
    const std::string request_url = target.request_url();
    Exchange exchange{.hop = {}, .stall = timeouts.stall};
    CURL* e = easy.get();
    // The address goes out as the parser wrote it: libcurl neither encodes nor resolves it again.
    curl_easy_setopt(e, CURLOPT_URL, request_url.c_str());
    curl_easy_setopt(e, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(e, CURLOPT_SSLVERSION,
                     static_cast<long>(CURL_SSLVERSION_TLSv1_2) |
                         static_cast<long>(CURL_SSLVERSION_MAX_TLSv1_3));
    // No certificate file or folder of the system is read: the built-in set alone decides.
    curl_easy_setopt(e, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(e, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(e, CURLOPT_CAINFO_BLOB, &roots_blob);
    curl_easy_setopt(e, CURLOPT_PROXY_CAINFO, nullptr);
    curl_easy_setopt(e, CURLOPT_PROXY_CAPATH, nullptr);
    curl_easy_setopt(e, CURLOPT_PROXY_CAINFO_BLOB, &roots_blob);
    // An empty proxy and an empty exception list keep libcurl from consulting the environment.
    curl_easy_setopt(e, CURLOPT_PROXY, proxy ? proxy->c_str() : "");
    curl_easy_setopt(e, CURLOPT_NOPROXY, "");
    curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(e, CURLOPT_HEADEROPT, static_cast<long>(CURLHEADER_SEPARATE));
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(e, CURLOPT_PROXYHEADER, proxy_headers.get());
    if (post) {
      curl_easy_setopt(e, CURLOPT_POST, 1L);
      curl_easy_setopt(e, CURLOPT_POSTFIELDS, json_body.data());
      curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(json_body.size()));
    } else {
      curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    }
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &on_header);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &exchange);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &on_body);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &exchange);
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &on_progress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, &exchange);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeouts.connect.count()));

    CURLcode rc = curl_easy_perform(e);
    Hop& hop = exchange.hop;
    // libcurl refuses a head that stacks too many codings while reading it: the head ends there,
    // for its codings, as it would have ended at its last line.
    if (rc == CURLE_BAD_CONTENT_ENCODING && hop.status >= 200) hop.headers_done = true;
    if (!hop.headers_done) return url_error(HttpError::Kind::request);

    if (hop.success()) {
      HttpAnswer answer{hop.status, std::move(hop.body)};
      if (rc != CURLE_OK)
        answer.body = std::unexpected(HttpError{HttpError::Kind::decode, std::nullopt});
      return answer;
    }

    std::optional<Target> next;
    if (is_redirect(hop.status) && hop.location && !hop.location->empty() &&
        platform::utf8_valid(*hop.location)) {
      auto resolved = parse_target(*hop.location, &target);
      if (resolved) {
        next = std::move(*resolved);
      } else if (resolved.error().url) {
        // A target that parses but cannot be requested (another scheme, no host) is an error,
        // once the redirect limit has been checked.
        if (visited > kMaxRedirects) return url_error(HttpError::Kind::redirect);
        return std::unexpected(resolved.error());
      }
    }
    if (!next) return HttpAnswer{hop.status, std::string()};
    if (visited > kMaxRedirects) return url_error(HttpError::Kind::redirect);

    // Credentials never follow the request to another host or port, nor come back later.
    if (next->host() != target.host() || next->port != target.port) credentials.reset();
    if (hop.status == 301 || hop.status == 302 || hop.status == 303) post = false;
    target = std::move(*next);
  }
}

}  // namespace zevo
