#pragma once
// One native window with its web view.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <memory>
#include <string>
#include <string_view>

#include "webshell/app.hpp"

namespace webshell::gtk {

class AppCore;

class WindowCore final : public detail::WindowCore,
                         public std::enable_shared_from_this<WindowCore> {
 public:
  WindowCore(std::weak_ptr<AppCore> app, std::string label);
  ~WindowCore() override;

  const std::string& label() const override { return label_; }
  std::expected<void, Error> navigate(const std::string& url) override;
  std::expected<void*, Error> native_handle() override;

  // Builds the native window and its view (main thread), with the names of `config`'s page
  // bridge and asset scheme.
  std::expected<void, Error> build(const WindowOptions& options, const Config& config,
                                   WebKitWebContext* context, const std::string& bridge_source,
                                   GdkPixbuf* icon);

  // Main thread only.
  GtkWindow* gtk_window() const { return window_; }
  WebKitWebView* view() const { return view_; }
  const std::string& committed_uri() const { return committed_uri_; }
  bool closed() const { return closed_.load(); }
  bool dark() const { return dark_; }

 private:
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) noexcept;
  static gboolean on_message(WebKitUserContentManager* manager, JSCValue* value,
                             WebKitScriptMessageReply* reply, gpointer self) noexcept;
  static gboolean on_delete(GtkWidget* widget, GdkEvent* event, gpointer self) noexcept;
  static void on_destroy(GtkWidget* widget, gpointer self) noexcept;

  std::weak_ptr<AppCore> app_;
  std::string label_;
  GtkWindow* window_ = nullptr;  // owned by GTK's toplevel list until destroyed
  WebKitWebView* view_ = nullptr;
  std::string committed_uri_;
  std::atomic<bool> closed_{false};
  bool dark_ = false;
};

// A page address from a window option: relative addresses name embedded assets, served under
// <asset_scheme>://localhost/.
std::string resolve_page_url(const std::string& url, std::string_view asset_scheme);

}  // namespace webshell::gtk
