#pragma once
// A one-shot HTTP client on libcurl for posting JSON: HTTP/1.1 only, TLS 1.2 and 1.3 against
// the root certificates built into the program (builtin_roots.hpp), proxies from the environment
// (proxy_env.hpp), redirects followed by this code rather than libcurl so that their rules and
// the error texts are ours.
#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace zevo {

// A client failure. Its display text names the kind and, when the failure concerns an
// address, that address as the URL parser writes it, without any user name or password.
struct HttpError {
  enum class Kind { builder, request, redirect, decode } kind;
  std::optional<std::string> url;

  std::string display() const;
};

// There is no limit on the whole exchange: a server that keeps sending is waited for.
struct HttpTimeouts {
  // Up to the connection being made (TCP, proxy and TLS), per connection.
  std::chrono::milliseconds connect{10'000};
  // A round trip in which no byte moves either way for this long is given up.
  std::chrono::milliseconds stall{60'000};
};

struct HttpAnswer {
  int status = 0;
  // Read only for a success status (200 to 299): the whole body as the server sent it (a
  // Content-Encoding is not undone), or a decode error when it could not be read to its end or
  // came with a transfer coding other than a single "chunked" (the Transfer-Encoding lines taken
  // together), which is never decoded. Left empty, unread, for any other status.
  std::expected<std::string, HttpError> body;
};

// POSTs `json_body` (content-type application/json) to `url`, read as browsers read addresses
// (platform/url.hpp) and sent as that parser writes it. A user name and password in the address
// are taken out of it and sent, percent-decoded, as Basic credentials, never to another host or
// port after a redirect; redirect targets are resolved against the address that sent them. Up to 10
// redirects are followed: 301, 302 and 303 continue as a GET without body, 307 and 308 repeat the
// POST; a redirect without a usable target is the answer itself. The proxy variables are read once
// per call. Never throws.
std::expected<HttpAnswer, HttpError> http_post_json(std::string_view url,
                                                    std::string_view json_body,
                                                    const HttpTimeouts& timeouts = {});

}  // namespace zevo
