#pragma once
// The window shell's application: builder, running app, thread-safe handle, windows, state,
// path resolver and runtime.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "webshell/context.hpp"
#include "webshell/error.hpp"
#include "webshell/invoke.hpp"

namespace webshell {

enum class Theme { system, light, dark };

struct InitScript {
  std::string source;
  bool main_frame_only = true;
};

struct WindowOptions {
  std::string label;
  // A relative address names an embedded asset ("index.html"); an absolute one is loaded as is.
  std::string url = "index.html";
  std::string title;
  double width = 800, height = 600;  // inner size, logical units
  std::optional<double> min_width, min_height;
  bool center = false;
  Theme theme = Theme::system;
  // The browser's user-data folder; the folders made for it are the user's alone (0700).
  std::optional<std::filesystem::path> data_directory;
  std::vector<InitScript> init_scripts;  // run after the shell's own scripts, at document start
};

namespace detail {
class WindowCore {
 public:
  virtual ~WindowCore() = default;
  virtual const std::string& label() const = 0;
  virtual std::expected<void, Error> navigate(const std::string& url) = 0;
  virtual std::expected<void*, Error> native_handle() = 0;
};
}  // namespace detail

// A window found by label. Safe to use from any thread: requests are carried to the main
// thread. Holding it does not keep the native window alive.
class Window {
 public:
  explicit Window(std::shared_ptr<detail::WindowCore> core) : core_(std::move(core)) {}
  const std::string& label() const { return core_->label(); }
  // Loads `url` in the window (posted to the main thread).
  std::expected<void, Error> navigate(const std::string& url) const { return core_->navigate(url); }
  // The native window (GtkWindow* here, HWND on Windows), or an error.
  std::expected<void*, Error> native_handle() const { return core_->native_handle(); }

 private:
  std::shared_ptr<detail::WindowCore> core_;
};

// A worker pool for command tasks and a blocking pool for jobs that block. Created on first use.
class Runtime {
 public:
  Runtime();
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;
  // A detached task on the worker pool.
  void spawn(std::function<void()> task);
  // A job on the blocking pool. Returns false when the pool no longer takes jobs (the job is
  // then destroyed without running).
  bool spawn_blocking(std::function<void()> job);
  // Stops taking work; queued work is dropped. Called once the event loop ends.
  void shutdown();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

namespace detail {
// Typed application state: one value per type.
class StateMap {
 public:
  // Stores `value` unless a value of that type is already there; true when stored.
  bool put(std::type_index type, std::shared_ptr<void> value);
  std::shared_ptr<void> find(std::type_index type) const;

 private:
  mutable std::mutex mu_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> values_;
};

// What a backend provides; AppHandle forwards to it.
class AppCore {
 public:
  virtual ~AppCore() = default;
  virtual std::optional<Window> get_window(std::string_view label) = 0;
  // Main thread only.
  virtual std::expected<Window, Error> create_window(const WindowOptions& options) = 0;
  virtual std::expected<std::filesystem::path, Error> local_data_dir() = 0;
  virtual std::expected<std::filesystem::path, Error> resource_dir() = 0;
  virtual std::expected<std::filesystem::path, Error> document_dir() = 0;
  // Queues `work` to run on the main thread, also when called from it.
  virtual void run_on_main(std::function<void()> work) = 0;
  virtual void request_exit(int code) = 0;
  virtual const Config& config() const = 0;

  StateMap state;
  Runtime runtime;
};
}  // namespace detail

// The running application, as seen from any thread. Cheap to copy (a clone of the handle).
class AppHandle {
 public:
  explicit AppHandle(std::shared_ptr<detail::AppCore> core) : core_(std::move(core)) {}

  template <class T>
  bool put_state(std::shared_ptr<T> value) const {
    return core_->state.put(typeid(T), std::move(value));
  }
  template <class T>
  std::shared_ptr<T> find_state() const {
    return std::static_pointer_cast<T>(core_->state.find(typeid(T)));
  }

  std::optional<Window> get_window(std::string_view label) const {
    return core_->get_window(label);
  }
  std::expected<Window, Error> create_window(const WindowOptions& o) const {
    return core_->create_window(o);
  }

  // Path resolver: the per-user local data folder of the identifier, the executable's folder,
  // the user's Documents folder.
  std::expected<std::filesystem::path, Error> local_data_dir() const {
    return core_->local_data_dir();
  }
  std::expected<std::filesystem::path, Error> resource_dir() const { return core_->resource_dir(); }
  std::expected<std::filesystem::path, Error> document_dir() const { return core_->document_dir(); }

  const Config& config() const { return core_->config(); }

  void spawn(std::function<void()> task) const { core_->runtime.spawn(std::move(task)); }
  // Runs `job` on the blocking pool; the future is broken (std::future_error) when the runtime
  // drops the job without running it.
  template <class F>
  auto spawn_blocking(F job) const -> std::future<std::invoke_result_t<F>> {
    using R = std::invoke_result_t<F>;
    auto task = std::make_shared<std::packaged_task<R()>>(std::move(job));
    auto fut = task->get_future();
    core_->runtime.spawn_blocking([task] { (*task)(); });
    return fut;
  }
  void run_on_main(std::function<void()> work) const { core_->run_on_main(std::move(work)); }
  void request_exit(int code = 0) const { core_->request_exit(code); }

  detail::AppCore& core() const { return *core_; }

 private:
  std::shared_ptr<detail::AppCore> core_;
};

struct RunEvent {
  enum class Kind { ready, window_event, exit_requested, exit } kind;
  // For window events: the window's label and what happened ("close_requested", "destroyed").
  std::string window_label = {};
  std::string what = {};
};

using SetupHook = std::function<std::expected<void, Error>(const AppHandle&)>;
using RunEventCallback = std::function<void(const AppHandle&, const RunEvent&)>;
// Called once when the connection to the display breaks, or the X server refuses a request the
// toolkit did not expect to fail. The toolkit then ends the process at once (exit code 1)
// without going back to the loop, so no exit event follows: this is the last chance to stop
// what must not outlive the application. It may run on any thread, inside the display library's
// error handler: it must be quick and must not wait for a lock that another thread may hold,
// nor for the main thread.
using DisplayLostHook = std::function<void(const AppHandle&)>;

class App;

class Builder {
 public:
  Builder& setup(SetupHook hook);
  Builder& invoke_handler(InvokeHandler handler);
  Builder& on_display_lost(DisplayLostHook hook);
  // Fails with an error, e.g. when no display can be opened.
  std::expected<App, Error> build(Context context);

 private:
  SetupHook setup_;
  InvokeHandler handler_;
  DisplayLostHook display_lost_;
};

class App {
 public:
  struct Impl;
  explicit App(std::unique_ptr<Impl> impl);
  App(App&&) noexcept;
  ~App();
  AppHandle handle() const;
  // Runs the event loop on this (the main) thread; ends the process with the loop's exit code.
  // SIGTERM, SIGHUP and SIGINT, when they are at their default action as the loop starts, are an
  // exit request like the last window's close (exit request, then exit event); the process then
  // ends killed by that same signal, as it would have without the request (a shell reports
  // 128 + its number). A signal inherited as ignored stays ignored.
  [[noreturn]] void run(RunEventCallback on_event);

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace webshell
