// A native window holding one web view: options, page-bridge injection, the committed origin
// and navigation carried to the main thread.
#include <filesystem>

#include "app_core.hpp"
#include "webshell/gtk/gobject_ptr.hpp"
#include "window_core.hpp"

namespace webshell::gtk {
namespace {

// Keeps the window object alive while GTK may still call back into it.
gpointer hold(std::shared_ptr<WindowCore> self) {
  // Copies the shared pointer onto the heap so that the copy can be a signal's user data, and the
  // WindowCore stays alive for as long as that connection does.
  return new std::shared_ptr<WindowCore>(std::move(self));
}
// Runs as the closure's destroy notify, when the handler is disconnected or its instance is
// finalized, and drops the reference that hold took.
void release(gpointer data, GClosure*) { delete static_cast<std::shared_ptr<WindowCore>*>(data); }

template <class F>
void connect(gpointer instance, const char* signal, F callback, std::shared_ptr<WindowCore> self) {
  // Every connection holds its own reference, so the WindowCore outlives each of the manager, view
  // and window it is connected to.
  g_signal_connect_data(instance, signal, G_CALLBACK(callback), hold(std::move(self)), release,
                        GConnectFlags(0));
}

// Valid only for user data made by hold.
WindowCore& self_of(gpointer data) { return **static_cast<std::shared_ptr<WindowCore>*>(data); }

bool has_scheme(const std::string& url) {
  GCharPtr scheme(g_uri_parse_scheme(url.c_str()));
  return scheme != nullptr;
}

}  // namespace

std::string resolve_page_url(const std::string& url, std::string_view asset_scheme) {
  if (has_scheme(url)) return url;
  std::string path = url;
  while (!path.empty() && path.front() == '/') path.erase(0, 1);
  return std::string(asset_scheme) + "://localhost/" + path;
}

WindowCore::WindowCore(std::weak_ptr<AppCore> app, std::string label)
    : app_(std::move(app)), label_(std::move(label)) {}

WindowCore::~WindowCore() = default;

std::expected<void, Error> WindowCore::build(const WindowOptions& options, const Config& config,
                                             WebKitWebContext* context,
                                             const std::string& bridge_source, GdkPixbuf* icon) {
  auto manager = adopt(webkit_user_content_manager_new());
  // On failure nothing has been built yet and no handler connected, so the error can be returned
  // as is.
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(
          manager.get(), config.bridge_message_handler.c_str(), nullptr)) {
    return std::unexpected(Error{"cannot register the page bridge's message handler"});
  }
  // The bridge first (when pages get one), main frame only; then the program's scripts in
  // their order.
  auto add_script = [&](const std::string& source, WebKitUserContentInjectedFrames frames) {
    WebKitUserScript* script = webkit_user_script_new(
        source.c_str(), frames, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    // The manager takes its own reference to the script, so ours is dropped right after.
    webkit_user_content_manager_add_script(manager.get(), script);
    webkit_user_script_unref(script);
  };
  // An empty bridge source means pages get no bridge; the handler is still registered above.
  if (!bridge_source.empty()) add_script(bridge_source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME);
  for (const auto& s : options.init_scripts)
    add_script(s.source, s.main_frame_only ? WEBKIT_USER_CONTENT_INJECT_TOP_FRAME
                                           : WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES);

  // Throws std::bad_weak_ptr unless this WindowCore is already owned by a shared_ptr.
  auto self = shared_from_this();
  // The detail restricts the handler to messages posted to this handler name only.
  std::string detailed = "script-message-with-reply-received::" + config.bridge_message_handler;
  connect(manager.get(), detailed.c_str(), &WindowCore::on_message, self);

  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                       "user-content-manager", manager.get(), nullptr));
#ifndef NDEBUG
  webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(view_), TRUE);
#endif
  connect(view_, "load-changed", &WindowCore::on_load_changed, self);

  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window_, options.title.c_str());
  gtk_window_set_default_size(window_, static_cast<int>(options.width),
                              static_cast<int>(options.height));
  // -1 leaves that dimension without a minimum, so a window may set a minimum width alone.
  if (options.min_width || options.min_height) {
    // The minimum applies to the inner (web view) size, as the option says.
    gtk_widget_set_size_request(GTK_WIDGET(view_), static_cast<int>(options.min_width.value_or(-1)),
                                static_cast<int>(options.min_height.value_or(-1)));
  }
  if (options.center) gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
  if (icon) gtk_window_set_icon(window_, icon);
  // Only an explicit dark theme makes dark_ true; the system theme leaves it false.
  dark_ = options.theme == Theme::dark;
  if (options.theme != Theme::system) {
    // These are the default GtkSettings of the process, so the preference reaches every window,
    // not only this one.
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme",
                 options.theme == Theme::dark ? TRUE : FALSE, nullptr);
  }
  // The window takes ownership of the view here; view_ stays a borrowed pointer until on_destroy
  // clears it.
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  connect(window_, "delete-event", &WindowCore::on_delete, self);
  connect(window_, "destroy", &WindowCore::on_destroy, self);

  webkit_web_view_load_uri(view_, resolve_page_url(options.url, config.asset_scheme).c_str());
  gtk_widget_show_all(GTK_WIDGET(window_));
  gtk_window_present(window_);
  return {};
}

std::expected<void, Error> WindowCore::navigate(const std::string& url) {
  // closed_ is atomic, so this early check is allowed off the main thread; the load itself is
  // posted to the main thread.
  if (closed_) return std::unexpected(Error{"the window `" + label_ + "` is closed"});
  auto app = app_.lock();
  if (!app) return std::unexpected(Error{"the application has ended"});
  std::string target = resolve_page_url(url, app->config().asset_scheme);
  app->run_on_main([self = shared_from_this(), target] {
    // Checked again on the main thread because the window can be destroyed between posting and
    // running; the captured shared pointer keeps self alive until then.
    if (!self->closed_ && self->view_) webkit_web_view_load_uri(self->view_, target.c_str());
  });
  return {};
}

std::expected<void*, Error> WindowCore::native_handle() {
  // The pointer is a GtkWindow* and is usable only on the main thread until the window is
  // destroyed.
  if (closed_ || !window_) return std::unexpected(Error{"the window `" + label_ + "` is closed"});
  return static_cast<void*>(window_);
}

void WindowCore::on_load_changed(WebKitWebView* view, WebKitLoadEvent event,
                                 gpointer data) noexcept {
  // Started, redirected and finished events are ignored; only a commit changes the shown document.
  if (event != WEBKIT_LOAD_COMMITTED) return;
  WindowCore& self = self_of(data);
  // The origin that page calls are judged by: the document now shown, not one being loaded.
  const char* uri = webkit_web_view_get_uri(view);
  // A null URI is stored as an empty string.
  self.committed_uri_ = uri ? uri : "";
  if (auto app = self.app_.lock()) app->on_page_committed(self);
}

gboolean WindowCore::on_message(WebKitUserContentManager*, JSCValue* value,
                                WebKitScriptMessageReply* reply, gpointer data) noexcept {
  WindowCore& self = self_of(data);
  auto app = self.app_.lock();
  if (!app || self.closed_) return FALSE;  // WebKit rejects the call itself
  app->on_bridge_message(self, value, reply);
  return TRUE;
}

gboolean WindowCore::on_delete(GtkWidget*, GdkEvent*, gpointer data) noexcept {
  WindowCore& self = self_of(data);
  if (auto app = self.app_.lock()) app->on_window_close_requested(self.label_);
  // Returning TRUE would stop the close; FALSE lets GTK go on to destroy the window, which calls
  // on_destroy.
  return FALSE;  // the close goes ahead
}

void WindowCore::on_destroy(GtkWidget*, gpointer data) noexcept {
  WindowCore& self = self_of(data);
  // exchange makes the cleanup run once even if destroy is emitted twice, and from here navigate
  // and on_message see the window as closed.
  if (self.closed_.exchange(true)) return;
  // GTK frees the widgets, so the pointers are cleared before anything can use them again.
  self.window_ = nullptr;
  self.view_ = nullptr;
  if (auto app = self.app_.lock()) app->on_window_destroyed(self.label_);
}

}  // namespace webshell::gtk
