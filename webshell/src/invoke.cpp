// The one-shot answer to a page call and the typed reading of its arguments.
#include "webshell/invoke.hpp"

#include <atomic>
#include <string>

namespace webshell {

struct Responder::State {
  Sink sink;
  std::string unanswered_text;
  std::atomic<bool> answered{false};

  // Claims the single answer; false when it was already given.
  bool claim() { return !answered.exchange(true); }

  ~State() {
    if (!answered.load() && sink) sink(false, nlohmann::json(unanswered_text));
  }
};

Responder::Responder(Sink sink)
    : Responder(std::move(sink), "the command ended without an answer") {}

Responder::Responder(Sink sink, std::string unanswered_text) : state_(std::make_shared<State>()) {
  state_->sink = std::move(sink);
  state_->unanswered_text = std::move(unanswered_text);
}

void Responder::resolve(const nlohmann::json& value) const {
  if (state_->claim() && state_->sink) state_->sink(true, value);
}

void Responder::reject(const std::string& message) const {
  if (state_->claim() && state_->sink) state_->sink(false, nlohmann::json(message));
}

bool Responder::answered() const { return state_->answered.load(); }

namespace {

std::string invalid_arg(std::string_view command, std::string_view name, std::string_view why) {
  std::string text = "invalid argument `";
  text.append(name).append("` for command `").append(command).append("`: ").append(why);
  return text;
}

// The argument's value, nullptr when absent, or the rejection when the arguments are not an
// object at all. Absent arguments (null) read as an empty object.
std::expected<const nlohmann::json*, std::string> find_arg(const Invoke& call,
                                                           std::string_view name) {
  if (call.args.is_null()) return nullptr;
  if (!call.args.is_object()) {
    return std::unexpected(invalid_arg(
        call.command, name,
        std::string("the arguments must be an object, found ") + call.args.type_name()));
  }
  auto it = call.args.find(name);
  if (it == call.args.end()) return nullptr;
  return &*it;
}

}  // namespace

std::expected<std::string, std::string> Invoke::arg_text(std::string_view name) const {
  auto found = find_arg(*this, name);
  if (!found) return std::unexpected(found.error());
  const nlohmann::json* v = *found;
  if (!v)
    return std::unexpected(invalid_arg(command, name, "missing required key " + std::string(name)));
  if (!v->is_string()) {
    return std::unexpected(
        invalid_arg(command, name, std::string("expected a string, found ") + v->type_name()));
  }
  return v->get<std::string>();
}

std::expected<std::optional<std::string>, std::string> Invoke::arg_optional_text(
    std::string_view name) const {
  auto found = find_arg(*this, name);
  if (!found) return std::unexpected(found.error());
  const nlohmann::json* v = *found;
  if (!v || v->is_null()) return std::optional<std::string>{};
  if (!v->is_string()) {
    return std::unexpected(invalid_arg(
        command, name, std::string("expected a string or null, found ") + v->type_name()));
  }
  return std::optional<std::string>(v->get<std::string>());
}

}  // namespace webshell
