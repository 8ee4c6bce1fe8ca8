// The GTK application: build, windows by label, path resolver, main-thread posting, the event
// loop and the exit.
#include <glib-unix.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "../bridge_script.hpp"
#include "app_core.hpp"
#include "display_loss.hpp"
#include "platform/folders.hpp"
#include "webshell/error.hpp"
#include "window_core.hpp"

namespace webshell {

// The App owns its core through a shared pointer and handle() copies that pointer, so every
// AppHandle refers to the same AppCore as the App.
struct App::Impl {
  std::shared_ptr<gtk::AppCore> core;
};

// The context is checked before GTK is initialised, so a context that names no bridge global,
// message handler or asset scheme fails without opening a display. The hooks are passed as copies,
// so the builder keeps its own.
std::expected<App, Error> Builder::build(Context context) {
  const Config& c = context.config;
  if (c.bridge_global.empty() || c.bridge_message_handler.empty() || c.asset_scheme.empty())
    return std::unexpected(Error{"the context names no page bridge or asset scheme"});
  // On failure the message carries DISPLAY as set, or nothing after the colon when it is unset.
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = std::getenv("DISPLAY");
    return std::unexpected(Error{std::string("cannot open display: ") + (display ? display : "")});
  }
  auto impl = std::make_unique<App::Impl>();
  impl->core = std::make_shared<gtk::AppCore>(std::move(context), setup_, handler_, display_lost_);
  return App(std::move(impl));
}

Builder& Builder::setup(SetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}

Builder& Builder::invoke_handler(InvokeHandler handler) {
  handler_ = std::move(handler);
  return *this;
}

Builder& Builder::on_display_lost(DisplayLostHook hook) {
  display_lost_ = std::move(hook);
  return *this;
}

App::App(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
App::App(App&&) noexcept = default;
// Defined here, where Impl is a complete type, so the unique pointer can destroy it.
App::~App() = default;

AppHandle App::handle() const { return AppHandle(impl_->core); }

void App::run(RunEventCallback on_event) { impl_->core->run(std::move(on_event)); }

}  // namespace webshell

namespace webshell::gtk {
namespace {

// Returns null unless the pixels fill the size exactly at four bytes each: a 16 by 16 icon needs
// 16*16*4 = 1024 bytes. g_bytes_new copies the pixels and the pixbuf keeps its own reference, so
// dropping ours afterwards leaves the pixbuf valid. Rows are packed with no padding, so the stride
// is width*4.
GObjectPtr<GdkPixbuf> make_icon(const std::optional<Icon>& icon) {
  if (!icon || icon->width == 0 || icon->height == 0 ||
      icon->rgba.size() != std::size_t(icon->width) * icon->height * 4) {
    return nullptr;
  }
  GBytes* bytes = g_bytes_new(icon->rgba.data(), icon->rgba.size());
  auto pixbuf =
      adopt(gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, int(icon->width),
                                      int(icon->height), int(icon->width) * 4));
  g_bytes_unref(bytes);
  return pixbuf;
}

// The application whose loop runs, for the display-loss notice (set once, never cleared: the
// process ends with the loop).
std::atomic<AppCore*> running_app{nullptr};

// Runs `work` on the main loop each time `signal` arrives.
void run_on_signal(int signal, std::function<void()> work) {
  // GLib owns the boxed function and its destroy notify deletes it when the source goes.
  // G_SOURCE_CONTINUE keeps the source for every later delivery of the signal.
  g_unix_signal_add_full(
      G_PRIORITY_DEFAULT, signal,
      [](gpointer data) noexcept -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_CONTINUE;
      },
      new std::function<void()>(std::move(work)),
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// Ends the process as `signal` would have ended it by default.
[[noreturn]] void end_by_signal(int signal) {
  // The default action is restored and the signal unblocked for this thread before raising, so
  // raise ends the process with the signal's own status.
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigaction(signal, &default_action, nullptr);
  sigset_t just_this;
  sigemptyset(&just_this);
  sigaddset(&just_this, signal);
  pthread_sigmask(SIG_UNBLOCK, &just_this, nullptr);
  raise(signal);
  // The fallback status is 128 plus the signal, so SIGTERM (15) gives 143.
  _exit(128 + signal);  // not reached unless the signal could not end the process
}

template <class T>
std::expected<T, Error> as_shell_error(std::expected<T, std::string> r) {
  if (!r) return std::unexpected(Error{std::move(r.error())});
  return std::move(*r);
}

}  // namespace

// The thread that builds the core counts as the main thread. icon_ reads context_ after it has
// been moved in, which holds only while context_ is declared before icon_.
AppCore::AppCore(Context context, SetupHook setup, InvokeHandler handler,
                 DisplayLostHook display_lost)
    : context_(std::move(context)),
      setup_(std::move(setup)),
      handler_(std::move(handler)),
      display_lost_(std::move(display_lost)),
      main_thread_(std::this_thread::get_id()),
      bridge_key_(detail::make_bridge_key()),
      icon_(make_icon(context_.default_window_icon)) {}

AppCore::~AppCore() = default;

std::string AppCore::bridge_source() const {
  const Config& c = context_.config;
  if (!c.with_global_bridge) return {};
  return detail::bridge_script(bridge_key_, c.bridge_global, c.bridge_message_handler);
}

// Returns a shared pointer so the window outlives the lock for the caller; null for an unknown
// label.
std::shared_ptr<WindowCore> AppCore::find(std::string_view label) {
  std::lock_guard lock(mu_);
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second;
}

std::optional<Window> AppCore::get_window(std::string_view label) {
  auto w = find(label);
  if (!w) return std::nullopt;
  return Window(w);
}

// Only the main thread gets past the first check, and only this method adds windows, so no window
// with the same label can slip in between the find and the emplace. A window is registered only
// after build succeeds.
std::expected<Window, Error> AppCore::create_window(const WindowOptions& options) {
  if (!on_main_thread()) {
    return std::unexpected(Error{"windows can only be created on the main thread"});
  }
  if (options.label.empty()) return std::unexpected(Error{"a window needs a label"});
  if (find(options.label)) {
    return std::unexpected(Error{"a window with the label `" + options.label + "` already exists"});
  }
  auto context = web_context(options.data_directory);
  if (!context) return std::unexpected(context.error());
  auto window = std::make_shared<WindowCore>(weak_from_this(), options.label);
  if (auto built = window->build(options, context_.config, *context, bridge_source(), icon_.get());
      !built) {
    return std::unexpected(built.error());
  }
  {
    std::lock_guard lock(mu_);
    windows_.emplace(options.label, window);
  }
  return Window(window);
}

// The platform data folder joined with the configured identifier (<base>/<identifier>); a platform
// error is returned as it is.
std::expected<std::filesystem::path, Error> AppCore::local_data_dir() {
  auto base = as_shell_error(platform::local_data_dir());
  if (!base) return base;
  return *base / context_.config.identifier;
}

std::expected<std::filesystem::path, Error> AppCore::resource_dir() {
  return as_shell_error(platform::executable_dir());
}

std::expected<std::filesystem::path, Error> AppCore::document_dir() {
  return as_shell_error(platform::documents_dir());
}

// Callable from any thread: the work is queued on the default main context and runs once on the
// loop, after which the destroy notify deletes it.
void AppCore::run_on_main(std::function<void()> work) {
  auto* boxed = new std::function<void()>(std::move(work));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) noexcept -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

void AppCore::request_exit(int code) {
  // shared_from_this keeps the core alive until the queued exit runs.
  run_on_main([self = shared_from_this(), code] { self->begin_exit(code); });
}

void AppCore::emit(RunEvent event) {
  if (on_event_) on_event_(AppHandle(shared_from_this()), event);
}

// Only the first request counts: its code becomes the exit status. When the loop is not running
// yet, for example during set-up or the ready event, only the flag is set and run skips the loop.
void AppCore::begin_exit(int code) {
  if (exiting_) return;
  exiting_ = true;
  exit_code_ = code;
  emit(RunEvent{RunEvent::Kind::exit_requested});
  if (running_) gtk_main_quit();
}

void AppCore::watch_termination_signals() {
  for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
    // Ignored (as under nohup) or handled by someone else: left as it is.
    struct sigaction current {};
    if (sigaction(signal, nullptr, &current) != 0) continue;
    // SA_SIGINFO is tested first because such a handler lives in sa_sigaction, not sa_handler. A
    // signal set to SIG_IGN also fails the test and stays ignored.
    if ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL) continue;
    // GLib's handler only notes the signal; the callback runs on the loop, not in the handler.
    run_on_signal(signal, [self = shared_from_this(), signal] {
      // A signal arriving after the exit began changes nothing. Otherwise run ends the process by
      // this signal after the exit event.
      if (self->exiting_) return;
      self->exit_signal_ = signal;
      self->begin_exit(0);
    });
  }
}

void AppCore::display_lost() {
  if (display_lost_) display_lost_(AppHandle(shared_from_this()));
}

void AppCore::on_window_close_requested(const std::string& label) {
  emit(RunEvent{RunEvent::Kind::window_event, label, "close_requested"});
}

void AppCore::on_window_destroyed(const std::string& label) {
  // The window leaves the table before the events go out, so handlers already see it gone. Losing
  // the last window ends the loop with code 0, unless an exit already began.
  bool last;
  {
    std::lock_guard lock(mu_);
    windows_.erase(label);
    last = windows_.empty();
  }
  core_commands_.forget_page(label);
  emit(RunEvent{RunEvent::Kind::window_event, label, "destroyed"});
  if (last) begin_exit(0);
}

// The callback is stored first so that set-up and ready events reach it, and running_app is set
// before the display watch can fire. An exit asked for before the loop skips it, yet the exit
// event is still emitted.
void AppCore::run(RunEventCallback on_event) {
  on_event_ = std::move(on_event);
  running_app.store(this);
  watch_display_loss(gdk_display_get_default(), [] {
    if (auto* app = running_app.load()) app->display_lost();
  });
  watch_termination_signals();
  if (setup_) {
    auto done = setup_(AppHandle(shared_from_this()));
    // A failed set-up is fatal; the exception reaches the process's terminate handler, which
    // reports it here.
    if (!done) throw FatalError("failed to set up the application: " + done.error().message);
  }
  emit(RunEvent{RunEvent::Kind::ready});
  if (!exiting_) {
    running_ = true;
    gtk_main();
    running_ = false;
  }
  emit(RunEvent{RunEvent::Kind::exit});
  // Workers and readers must not hold the process open; nothing else needs unwinding.
  runtime.shutdown();
  // _exit and the signal skip the C library's flushing, so buffered output is written here first.
  std::fflush(nullptr);
  if (exit_signal_ != 0) end_by_signal(exit_signal_);
  _exit(exit_code_);
}

}  // namespace webshell::gtk
