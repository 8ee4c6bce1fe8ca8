#include "signin/session_exchange.hpp"

#include <nlohmann/json.hpp>

#include "data/base_url.hpp"

namespace zevo {

namespace {

constexpr std::string_view kContactFailed = "No pudimos contactar el servidor: ";
constexpr std::string_view kWrongCredentials = "Correo o contraseña incorrectos.";
constexpr std::string_view kUnexpectedAnswer = "Respuesta inesperada del servidor: ";
constexpr std::string_view kNoToken = "El servidor no devolvió un token.";

std::string json_string(const std::string& text) {
  // Compact, UTF-8 kept as is; only what JSON requires is escaped.
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string request_body(const std::string& email, const std::string& password) {
  return "{\"email\":" + json_string(email) + ",\"password\":" + json_string(password) + "}";
}

std::expected<nlohmann::json, HttpError> parse_body(const std::string& body) {
  const HttpError decode{HttpError::Kind::decode, std::nullopt};
  // One JSON document and nothing but white space after it; a byte-order mark is not JSON.
  if (body.starts_with("\xEF\xBB\xBF")) return std::unexpected(decode);
  auto doc = nlohmann::json::parse(body, nullptr, false);
  if (doc.is_discarded()) return std::unexpected(decode);
  return doc;
}

}  // namespace

std::string server_root(std::string_view base_url) {
  while (base_url.ends_with('/')) base_url.remove_suffix(1);
  while (base_url.ends_with("/anthropic"))
    base_url.remove_suffix(std::string_view("/anthropic").size());
  return std::string(base_url);
}

std::expected<std::string, std::string> request_token(const std::filesystem::path& data_dir,
                                                      const std::string& email,
                                                      const std::string& password) {
  return request_token_at(resolve_base_url(data_dir), email, password);
}

std::expected<std::string, std::string> request_token_at(std::string_view base_url,
                                                         const std::string& email,
                                                         const std::string& password,
                                                         const HttpTimeouts& timeouts) {
  const std::string address = server_root(base_url) + "/api/session";
  auto answer = http_post_json(address, request_body(email, password), timeouts);
  if (!answer) return std::unexpected(std::string(kContactFailed) + answer.error().display());

  // 401 is checked first: its body is never looked at, even when it holds a token.
  if (answer->status == 401) return std::unexpected(std::string(kWrongCredentials));
  if (answer->status < 200 || answer->status > 299)
    return std::unexpected("El servidor respondió " + std::to_string(answer->status) +
                           ". Intentá de nuevo en un momento.");

  if (!answer->body)
    return std::unexpected(std::string(kUnexpectedAnswer) + answer->body.error().display());
  auto doc = parse_body(*answer->body);
  if (!doc) return std::unexpected(std::string(kUnexpectedAnswer) + doc.error().display());

  if (doc->is_object()) {
    auto it = doc->find("token");
    if (it != doc->end() && it->is_string()) return it->get<std::string>();
  }
  return std::unexpected(std::string(kNoToken));
}

}  // namespace zevo
