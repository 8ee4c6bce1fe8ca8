#pragma once
// A page's call of a native command, and the one-shot answer to it.
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace webshell {

class AppHandle;

// Answers a page call once; later answers are ignored. Copies share the one answer. Safe to
// use from any thread (the answer is carried to the main thread). A call whose responders are
// all dropped unanswered is rejected by the shell.
class Responder {
 public:
  using Sink = std::function<void(bool ok, const nlohmann::json& value)>;
  explicit Responder(Sink sink);
  // `unanswered_text` is the rejection sent when every copy is dropped without an answer.
  Responder(Sink sink, std::string unanswered_text);
  void resolve(const nlohmann::json& value) const;
  void reject(const std::string& message) const;
  // Whether an answer was given (by any copy).
  bool answered() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

struct Invoke {
  std::string command;
  nlohmann::json args;  // an object keyed by argument name
  Responder responder;
  std::string window_label;
  std::string webview_label;
  std::shared_ptr<AppHandle> app;  // the calling page's application; set on every delivered call

  // A required text argument, or the shell's own rejection text naming command and argument.
  std::expected<std::string, std::string> arg_text(std::string_view name) const;
  // An optional text argument (absent or null: nullopt), or the rejection text for another type.
  std::expected<std::optional<std::string>, std::string> arg_optional_text(
      std::string_view name) const;
  // A required number argument, or the rejection text.
  std::expected<double, std::string> arg_number(std::string_view name) const;
  // A required list of text arguments, or the rejection text.
  std::expected<std::vector<std::string>, std::string> arg_text_list(std::string_view name) const;
  // The shell's rejection of argument `name`: "invalid argument `<name>` for command
  // `<command>`: <why>".
  std::string invalid_arg(std::string_view name, std::string_view why) const;
};

// Returns true when it took the call (it, or a task it started, answers through the responder);
// false when the name is not one it handles (the shell then rejects the call).
using InvokeHandler = std::function<bool(Invoke& call)>;

}  // namespace webshell
