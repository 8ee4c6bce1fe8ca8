#pragma once
// A headless application for unit tests: a real AppHandle (real typed state, real runtime) whose
// windows, folders and main thread are fakes that the test controls and inspects.
#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "webshell/app.hpp"

namespace webshell::testing {

// How run_on_main runs its work: on a thread of the fake's own (the default; work is queued
// and runs in order, as on a real main thread), or inline on the calling thread.
enum class MainMode { own_thread, inline_call };

class FakeApp {
 public:
  explicit FakeApp(MainMode mode = MainMode::own_thread);
  ~FakeApp();
  FakeApp(const FakeApp&) = delete;
  FakeApp& operator=(const FakeApp&) = delete;

  AppHandle handle() const;
  Config& config();

  // Path resolver answers. By default each is an error ("not configured in this test").
  void set_local_data_dir(std::filesystem::path dir);
  void set_resource_dir(std::filesystem::path dir);
  void set_document_dir(std::filesystem::path dir);
  void fail_local_data_dir(std::string message);
  void fail_resource_dir(std::string message);
  void fail_document_dir(std::string message);

  // Windows, found by label through AppHandle::get_window. A window that was never added (or
  // was removed) is absent.
  void add_window(const std::string& label);
  void remove_window(const std::string& label);
  // Navigations of `label` fail with `message` from now on (nullopt: succeed again). A failed
  // navigation is not recorded.
  void fail_navigation(const std::string& label, std::optional<std::string> message);
  // The addresses the window was navigated to, in order.
  std::vector<std::string> navigations(const std::string& label) const;
  // Waits until `label` has at least `count` navigations; false on time-out.
  bool wait_for_navigations(const std::string& label, std::size_t count,
                            std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

  // create_window records the options and adds the window (an error when the label is taken,
  // or `message` when set to fail).
  void fail_create_window(std::optional<std::string> message);
  std::vector<WindowOptions> created_windows() const;

  // Main thread: its id (the fake's own thread, or none in inline mode), and a wait until every
  // piece of work queued so far has run.
  bool is_main_thread() const;
  void drain_main() const;
  // How many pieces of work run_on_main received.
  std::size_t main_calls() const;

  // Exit codes passed to request_exit, in order.
  std::vector<int> exit_requests() const;

  struct Core;

 private:
  std::shared_ptr<Core> core_;
};

}  // namespace webshell::testing
