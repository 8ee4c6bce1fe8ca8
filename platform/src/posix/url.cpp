/*
 * Parses an address with libcurl's URL API and copies each of its parts into a Url, or returns
 * libcurl's error text. part() hands each string from curl_url_get to a unique_ptr so curl_free
 * releases it, and a part that is absent or cannot be read comes back empty. url_parse holds the
 * handle in a unique_ptr, so curl_url_cleanup runs on every return.
 */
#include "platform/url.hpp"

#include <curl/curl.h>

#include <memory>

namespace platform {

namespace {

struct UrlDeleter {
  void operator()(CURLU* h) const { curl_url_cleanup(h); }
};
struct CurlFree {
  void operator()(char* p) const { curl_free(p); }
};

// The part's text, or empty when the address has none.
std::string part(CURLU* h, CURLUPart which, unsigned flags = 0) {
  char* raw = nullptr;
  if (curl_url_get(h, which, &raw, flags) != CURLUE_OK || !raw) return {};
  std::unique_ptr<char, CurlFree> text(raw);
  return text.get();
}

}  // namespace

std::expected<Url, std::string> url_parse(std::string_view text) {
  // A NUL would end the C string given to libcurl early, so such text is refused as malformed
  // input.
  if (text.find('\0') != std::string_view::npos)
    return std::unexpected(std::string(curl_url_strerror(CURLUE_MALFORMED_INPUT)));
  std::unique_ptr<CURLU, UrlDeleter> h(curl_url());
  if (!h) return std::unexpected(std::string(curl_url_strerror(CURLUE_OUT_OF_MEMORY)));
  const std::string input(text);
  // CURLU_NON_SUPPORT_SCHEME lets schemes that libcurl cannot fetch still parse.
  if (const CURLUcode rc =
          curl_url_set(h.get(), CURLUPART_URL, input.c_str(), CURLU_NON_SUPPORT_SCHEME);
      rc != CURLUE_OK)
    return std::unexpected(std::string(curl_url_strerror(rc)));

  Url u;
  u.href = part(h.get(), CURLUPART_URL);
  u.scheme = part(h.get(), CURLUPART_SCHEME);
  u.host = part(h.get(), CURLUPART_HOST);
  u.path = part(h.get(), CURLUPART_PATH);
  u.query = part(h.get(), CURLUPART_QUERY);
  u.fragment = part(h.get(), CURLUPART_FRAGMENT);
  u.user = part(h.get(), CURLUPART_USER);
  u.password = part(h.get(), CURLUPART_PASSWORD);
  if (const std::string port = part(h.get(), CURLUPART_PORT); !port.empty())
    u.port = std::stoi(port);
  return u;
}

}  // namespace platform
