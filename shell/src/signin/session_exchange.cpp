#include "signin/session_exchange.hpp"

#include <optional>
#include <utility>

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

// Walks the body as a stream of JSON events, keeping nothing of the document but the value of
// the top-level object's last "token" member when that value is a string. The parser's own cost
// is its lexer's copy of the text read since the last string or number: once white space is
// collapsed (collapse_white_space), a run of brackets, commas, colons and literals, never more
// than the body itself and next to nothing in any answer a real server sends.
class TokenPicker final : public nlohmann::json_sax<nlohmann::json> {
 public:
  // The token, once the whole body has parsed; nullopt when there is no string to take.
  std::optional<std::string> token;

  bool null() override { return other_value(); }
  bool boolean(bool) override { return other_value(); }
  bool number_integer(number_integer_t) override { return other_value(); }
  bool number_unsigned(number_unsigned_t) override { return other_value(); }
  bool number_float(number_float_t, const string_t&) override { return other_value(); }
  bool binary(binary_t&) override { return other_value(); }
  bool string(string_t& value) override {
    if (at_token()) token = std::move(value);
    at_token_member_ = false;
    return true;
  }
  bool start_object(std::size_t) override { return open(); }
  bool start_array(std::size_t) override { return open(); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }
  bool key(string_t& name) override {
    at_token_member_ = depth_ == 1 && name == "token";
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  // The value now starting is that of a "token" member of the top-level object.
  bool at_token() const { return depth_ == 1 && at_token_member_; }
  // A later "token" member replaces an earlier one, as it would in a parsed object.
  bool other_value() {
    if (at_token()) token.reset();
    at_token_member_ = false;
    return true;
  }
  bool open() {
    other_value();
    ++depth_;
    return true;
  }
  bool close() {
    --depth_;
    return true;
  }

  std::size_t depth_ = 0;
  bool at_token_member_ = false;
};

// Shrinks every run of JSON white space outside strings to one blank, in place. The lexer copies
// white space like any other character until the next string or number, so a gigabyte of blanks
// would cost a gigabyte more. Tokens stay as they were and so does every separation between two
// of them, so the text parses exactly as before, or fails as before ("[1  2]" becomes "[1 2]").
// Up to the first error, this walk and the lexer agree on where strings start and end.
void collapse_white_space(std::string& text) {
  std::size_t kept = 0;
  bool in_string = false, escaped = false, after_blank = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        in_string = false;
    } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      if (after_blank) continue;
      after_blank = true;
      c = ' ';
    } else {
      after_blank = false;
      in_string = c == '"';
    }
    text[kept++] = c;
  }
  text.resize(kept);
}

// The token of a success answer's body; a decode error when the body is not exactly one JSON
// document, nullopt when that document has no top-level "token" string. The body is taken over.
std::expected<std::optional<std::string>, HttpError> pick_token(std::string body) {
  const HttpError decode{HttpError::Kind::decode, std::nullopt};
  // A byte-order mark is not JSON, and the parser would take a NUL byte for the end of the text.
  if (body.starts_with("\xEF\xBB\xBF") || body.find('\0') != std::string::npos)
    return std::unexpected(decode);
  collapse_white_space(body);
  TokenPicker picker;
  // Strict: after the document only JSON white space may follow.
  if (!nlohmann::json::sax_parse(body, &picker, nlohmann::json::input_format_t::json, true))
    return std::unexpected(decode);
  return std::move(picker.token);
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
  auto token = pick_token(std::move(*answer->body));
  if (!token) return std::unexpected(std::string(kUnexpectedAnswer) + token.error().display());
  if (!*token) return std::unexpected(std::string(kNoToken));
  return std::move(**token);
}

}  // namespace zevo
