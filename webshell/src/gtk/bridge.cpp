// The native end of the page bridge: admission of a page call (key, committed origin,
// permission table) and the answer carried back to the page on the main thread.
#include "../bridge_message.hpp"
#include "../bridge_script.hpp"
#include "app_core.hpp"
#include "webshell/acl.hpp"
#include "webshell/gtk/gobject_ptr.hpp"
#include "window_core.hpp"

namespace webshell::gtk {
namespace {

// A pending reply. WebKit objects are only touched on the main thread, their release too.
struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* js;

  void answer(bool ok, const nlohmann::json& value) const {
    // The page's promise gets {ok, value}; the bridge script resolves with the value or rejects
    // with it as is (a message string stays a plain string).
    std::string text = nlohmann::json{{"ok", ok}, {"value", value}}.dump(
        -1, ' ', false, nlohmann::json::error_handler_t::replace);
    JSCValue* v = jsc_value_new_from_json(js, text.c_str());
    webkit_script_message_reply_return_value(reply, v);
    g_object_unref(v);
  }
};

std::shared_ptr<PendingReply> make_pending(std::weak_ptr<AppCore> app, JSCValue* message,
                                           WebKitScriptMessageReply* reply) {
  auto* p = new PendingReply{webkit_script_message_reply_ref(reply),
                             JSC_CONTEXT(g_object_ref(jsc_value_get_context(message)))};
  auto destroy = [](PendingReply* p) {
    webkit_script_message_reply_unref(p->reply);
    g_object_unref(p->js);
    delete p;
  };
  return std::shared_ptr<PendingReply>(p, [app, destroy](PendingReply* p) {
    auto core = app.lock();
    if (core && !core->on_main_thread()) {
      core->run_on_main([p, destroy] { destroy(p); });
    } else {
      destroy(p);
    }
  });
}

bool is_local_origin(const std::string& uri, const std::string& asset_scheme) {
  GCharPtr scheme(g_uri_parse_scheme(uri.c_str()));
  return scheme && g_ascii_strcasecmp(scheme.get(), asset_scheme.c_str()) == 0;
}

}  // namespace

void AppCore::on_page_committed(WindowCore& window) { core_commands_.forget_page(window.label()); }

void AppCore::on_bridge_message(WindowCore& window, JSCValue* message,
                                WebKitScriptMessageReply* reply) {
  auto pending = make_pending(weak_from_this(), message, reply);
  std::weak_ptr<AppCore> weak = weak_from_this();
  auto send = [weak, pending](bool ok, const nlohmann::json& value) {
    auto core = weak.lock();
    if (!core) return;
    core->run_on_main([pending, ok, value] { pending->answer(ok, value); });
  };

  // The bridge script posts the call as JSON text; anything else posted to the handler is read
  // as JSON as well (and then refused: it carries no key).
  GCharPtr text(jsc_value_is_string(message) ? jsc_value_to_string(message)
                                             : jsc_value_to_json(message, 0));
  auto msg = detail::read_bridge_message(text ? text.get() : "");
  if (!msg) {
    send(false, msg.error());
    return;
  }
  const std::string& command = msg->command;

  // Only the main frame was given the key; a call without it is refused like any other.
  const std::string& url = window.committed_uri();
  acl::Caller caller{window.label(), window.label(),
                     is_local_origin(url, context_.config.asset_scheme), url};
  if (msg->key != bridge_key_ || !acl::admit(context_.acl, command, caller)) {
    send(false, acl::not_allowed_text(command));
    return;
  }

  Responder responder(send, "command `" + command + "` ended without an answer");
  Invoke call{command,        std::move(msg->args),
              responder,      window.label(),
              window.label(), std::make_shared<AppHandle>(shared_from_this())};
  if (detail::CoreCommands::is_core(command)) {
    core_commands_.run(call);
    return;
  }
  if (!handler_ || !handler_(call)) {
    responder.reject("command `" + command + "` not found");
  }
}

}  // namespace webshell::gtk
