// The one-shot answer to a page call and the typed reading of its arguments.
#include "webshell/invoke.hpp"

#include <atomic>
#include <string>

namespace webshell {

// Shared by every copy of a Responder, so all copies compete for one answer and the destructor
// runs when the last copy goes.
struct Responder::State {
  Sink sink;
  std::string unanswered_text;
  // Atomic so that resolve and reject called on different threads still let only one of them
  // through.
  std::atomic<bool> answered{false};

  // Claims the single answer; false when it was already given.
  bool claim() { return !answered.exchange(true); }

  ~State() {
    // When the last copy is dropped unanswered, the sink gets a rejection carrying
    // unanswered_text, so the page's call is not left waiting. No other owner exists here, so the
    // load cannot race.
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
  // The claim comes first: with an empty sink the answer is still used up, and later calls do
  // nothing.
  if (state_->claim() && state_->sink) state_->sink(true, value);
}

void Responder::reject(const std::string& message) const {
  if (state_->claim() && state_->sink) state_->sink(false, nlohmann::json(message));
}

bool Responder::answered() const { return state_->answered.load(); }

namespace {

// The argument's value, nullptr when absent, or the rejection when the arguments are not an
// object at all. Absent arguments (null) read as an empty object.
std::expected<const nlohmann::json*, std::string> find_arg(const Invoke& call,
                                                           std::string_view name) {
  // JSON null stands for no arguments, so every argument reads as absent.
  if (call.args.is_null()) return nullptr;
  if (!call.args.is_object()) {
    // For args [1, 2] and name "x" of command "c": "invalid argument `x` for command `c`: the
    // arguments must be an object, found array".
    return std::unexpected(call.invalid_arg(
        name, std::string("the arguments must be an object, found ") + call.args.type_name()));
  }
  auto it = call.args.find(name);
  if (it == call.args.end()) return nullptr;
  return &*it;
}

// The value of a required argument, or the rejection when it is absent.
std::expected<const nlohmann::json*, std::string> required_arg(const Invoke& call,
                                                               std::string_view name) {
  auto found = find_arg(call, name);
  // A value holding a null pointer means absent; an error from find_arg passes through unchanged.
  if (found && !*found)
    return std::unexpected(call.invalid_arg(name, "missing required key " + std::string(name)));
  return found;
}

std::string found_other(const Invoke& call, std::string_view name, std::string_view expected,
                        const nlohmann::json& value) {
  return call.invalid_arg(name,
                          "expected " + std::string(expected) + ", found " + value.type_name());
}

}  // namespace

std::string Invoke::invalid_arg(std::string_view name, std::string_view why) const {
  std::string text = "invalid argument `";
  text.append(name).append("` for command `").append(command).append("`: ").append(why);
  return text;
}

std::expected<std::string, std::string> Invoke::arg_text(std::string_view name) const {
  auto v = required_arg(*this, name);
  if (!v) return std::unexpected(v.error());
  if (!(*v)->is_string()) return std::unexpected(found_other(*this, name, "a string", **v));
  return (*v)->get<std::string>();
}

std::expected<std::optional<std::string>, std::string> Invoke::arg_optional_text(
    std::string_view name) const {
  auto found = find_arg(*this, name);
  if (!found) return std::unexpected(found.error());
  const nlohmann::json* v = *found;
  // An explicit null and an absent key both read as no value.
  if (!v || v->is_null()) return std::optional<std::string>{};
  if (!v->is_string()) return std::unexpected(found_other(*this, name, "a string or null", *v));
  return std::optional<std::string>(v->get<std::string>());
}

std::expected<double, std::string> Invoke::arg_number(std::string_view name) const {
  auto v = required_arg(*this, name);
  if (!v) return std::unexpected(v.error());
  if (!(*v)->is_number()) return std::unexpected(found_other(*this, name, "a number", **v));
  // Integer JSON numbers are converted, so 3 reads as 3.0.
  return (*v)->get<double>();
}

std::expected<std::vector<std::string>, std::string> Invoke::arg_text_list(
    std::string_view name) const {
  auto v = required_arg(*this, name);
  if (!v) return std::unexpected(v.error());
  if (!(*v)->is_array()) return std::unexpected(found_other(*this, name, "a list of strings", **v));
  std::vector<std::string> out;
  for (const auto& item : **v) {
    // The first non-string item rejects the whole list, and the items read so far are discarded.
    if (!item.is_string()) return std::unexpected(invalid_arg(name, "expected a list of strings"));
    out.push_back(item.get<std::string>());
  }
  return out;
}

}  // namespace webshell
