#pragma once
// The GTK application behind AppHandle: windows, browser profiles, the bridge's admission, the
// event loop and the exit.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "../core_commands.hpp"
#include "webshell/app.hpp"
#include "webshell/gtk/gobject_ptr.hpp"

namespace webshell::gtk {

class WindowCore;

class AppCore final : public detail::AppCore,
                      public detail::CoreHost,
                      public std::enable_shared_from_this<AppCore> {
 public:
  AppCore(Context context, SetupHook setup, InvokeHandler handler, DisplayLostHook display_lost);
  ~AppCore() override;

  // detail::AppCore
  std::optional<Window> get_window(std::string_view label) override;
  std::expected<Window, Error> create_window(const WindowOptions& options) override;
  std::expected<std::filesystem::path, Error> local_data_dir() override;
  std::expected<std::filesystem::path, Error> resource_dir() override;
  std::expected<std::filesystem::path, Error> document_dir() override;
  void run_on_main(std::function<void()> work) override;
  void request_exit(int code) override;
  const Config& config() const override { return context_.config; }

  // detail::CoreHost (main thread)
  const Context& context() const override { return context_; }
  AppHandle app_handle() override { return AppHandle(shared_from_this()); }
  std::vector<std::string> window_labels() override;
  std::optional<detail::WindowQuery> query_window(std::string_view label) override;
  std::expected<void, std::string> toggle_maximize(std::string_view label) override;
  std::expected<void, std::string> toggle_devtools(std::string_view label) override;
  std::vector<detail::MonitorInfo> monitors() override;
  std::optional<detail::MonitorInfo> primary_monitor() override;
  std::optional<detail::MonitorInfo> window_monitor(std::string_view label) override;
  std::optional<detail::Point> cursor_position() override;
  void run_page_callback(std::string_view label, std::uint64_t callback,
                         const nlohmann::json& payload) override;

  bool on_main_thread() const { return std::this_thread::get_id() == main_thread_; }
  const std::string& bridge_key() const { return bridge_key_; }

  // A page of `window` called the bridge (main thread). Admits the call and hands it on.
  void on_bridge_message(WindowCore& window, JSCValue* message, WebKitScriptMessageReply* reply);
  // The window's main frame committed a new document (main thread).
  void on_page_committed(WindowCore& window);
  // The user asked to close the window (main thread); the close is never refused.
  void on_window_close_requested(const std::string& label);
  // The native window is gone (main thread). The last one ends the loop.
  void on_window_destroyed(const std::string& label);

  // Runs the set-up hook and the loop; ends the process.
  [[noreturn]] void run(RunEventCallback on_event);

 private:
  std::shared_ptr<WindowCore> find(std::string_view label);
  // The page bridge's script for a new window; empty when the context gives pages no bridge.
  std::string bridge_source() const;
  // The browser context of a profile folder (one per folder, made on first use).
  std::expected<WebKitWebContext*, Error> web_context(
      const std::optional<std::filesystem::path>& data_directory);
  void begin_exit(int code);
  void emit(RunEvent event);
  // Termination signals at their default action become exit requests (main thread).
  void watch_termination_signals();
  void display_lost();

  Context context_;
  SetupHook setup_;
  InvokeHandler handler_;
  DisplayLostHook display_lost_;
  std::thread::id main_thread_;
  std::string bridge_key_;
  GObjectPtr<GdkPixbuf> icon_;
  detail::CoreCommands core_commands_{*this};

  std::mutex mu_;  // guards windows_
  std::map<std::string, std::shared_ptr<WindowCore>, std::less<>> windows_;

  // Main thread only.
  std::map<std::string, GObjectPtr<WebKitWebContext>> web_contexts_;
  RunEventCallback on_event_;
  int exit_code_ = 0;
  int exit_signal_ = 0;  // the signal that asked for the exit, which then ends the process
  bool exiting_ = false;
  bool running_ = false;
};

}  // namespace webshell::gtk
