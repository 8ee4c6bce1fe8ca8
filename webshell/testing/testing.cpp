// The headless application of unit tests.
#include "webshell/testing.hpp"

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

namespace webshell::testing {
namespace {

using PathAnswer = std::expected<std::filesystem::path, Error>;

PathAnswer unset(const char* what) {
  return std::unexpected(Error{std::string(what) + " is not configured in this test"});
}

// A queue of work served by one thread, like an event loop. Its state is shared with the
// thread so that the thread may drop the last handle to the application safely.
class MainLoop {
 public:
  MainLoop() : s_(std::make_shared<S>()) {
    thread_ = std::thread([s = s_] { serve(s); });
    id_ = thread_.get_id();
  }
  ~MainLoop() {
    {
      std::lock_guard lock(s_->mu);
      s_->stopped = true;
    }
    s_->cv.notify_all();
    if (thread_.get_id() == std::this_thread::get_id()) {
      thread_.detach();
    } else {
      thread_.join();
    }
  }
  void post(std::function<void()> work) {
    {
      std::lock_guard lock(s_->mu);
      if (s_->stopped) return;
      s_->queue.push_back(std::move(work));
      ++s_->posted;
    }
    s_->cv.notify_all();
  }
  void drain() const {
    if (std::this_thread::get_id() == id_) return;  // would wait on itself
    std::unique_lock lock(s_->mu);
    auto target = s_->posted;
    s_->cv.wait(lock, [&] { return s_->done >= target || s_->stopped; });
  }
  std::thread::id id() const { return id_; }

 private:
  struct S {
    std::mutex mu;
    std::condition_variable cv;
    std::deque<std::function<void()>> queue;
    std::uint64_t posted = 0, done = 0;
    bool stopped = false;
  };
  static void serve(std::shared_ptr<S> s) {
    std::unique_lock lock(s->mu);
    for (;;) {
      s->cv.wait(lock, [&] { return s->stopped || !s->queue.empty(); });
      if (s->queue.empty()) return;  // stopped and drained
      auto work = std::move(s->queue.front());
      s->queue.pop_front();
      lock.unlock();
      work();
      work = nullptr;
      lock.lock();
      ++s->done;
      s->cv.notify_all();
    }
  }
  std::shared_ptr<S> s_;
  std::thread thread_;
  std::thread::id id_;
};

struct WindowRecord {
  std::vector<std::string> navigations;
  std::optional<std::string> fail;
};

}  // namespace

struct FakeApp::Core : detail::AppCore, std::enable_shared_from_this<FakeApp::Core> {
  mutable std::mutex mu;
  mutable std::condition_variable changed;
  Config cfg;
  PathAnswer local = unset("the local data folder");
  PathAnswer resource = unset("the resource folder");
  PathAnswer documents = unset("the documents folder");
  // Windows by label; a record outlives removal so that old handles still report to it.
  std::map<std::string, std::shared_ptr<WindowRecord>, std::less<>> windows;
  std::optional<std::string> create_fail;
  std::vector<WindowOptions> created;
  std::vector<int> exits;
  std::size_t main_calls = 0;
  MainMode mode;
  std::unique_ptr<MainLoop> loop;

  explicit Core(MainMode m) : mode(m) {
    if (mode == MainMode::own_thread) loop = std::make_unique<MainLoop>();
  }
  ~Core() override {
    // Let running tasks end before the fake's members go away.
    runtime.shutdown();
    loop.reset();
  }

  class FakeWindow : public detail::WindowCore {
   public:
    FakeWindow(std::shared_ptr<Core> core, std::string label, std::shared_ptr<WindowRecord> rec)
        : core_(std::move(core)), label_(std::move(label)), rec_(std::move(rec)) {}
    const std::string& label() const override { return label_; }
    std::expected<void, Error> navigate(const std::string& url) override {
      auto core = core_.lock();
      if (!core) return std::unexpected(Error{"the application has ended"});
      std::lock_guard lock(core->mu);
      if (!core->windows.contains(label_)) {
        return std::unexpected(Error{"window `" + label_ + "` no longer exists"});
      }
      if (rec_->fail) return std::unexpected(Error{*rec_->fail});
      rec_->navigations.push_back(url);
      core->changed.notify_all();
      return {};
    }
    std::expected<void*, Error> native_handle() override {
      return std::unexpected(Error{"a test window has no native window"});
    }

   private:
    std::weak_ptr<Core> core_;
    std::string label_;
    std::shared_ptr<WindowRecord> rec_;
  };

  Window make_window(const std::string& label, std::shared_ptr<WindowRecord> rec) {
    return Window(std::make_shared<FakeWindow>(shared_from_this(), label, std::move(rec)));
  }

  std::optional<Window> get_window(std::string_view label) override {
    std::lock_guard lock(mu);
    auto it = windows.find(label);
    if (it == windows.end()) return std::nullopt;
    return make_window(it->first, it->second);
  }

  std::expected<Window, Error> create_window(const WindowOptions& options) override {
    std::lock_guard lock(mu);
    if (create_fail) return std::unexpected(Error{*create_fail});
    if (windows.contains(options.label)) {
      return std::unexpected(
          Error{"a window with the label `" + options.label + "` already exists"});
    }
    created.push_back(options);
    auto rec = std::make_shared<WindowRecord>();
    windows.emplace(options.label, rec);
    return make_window(options.label, rec);
  }

  PathAnswer local_data_dir() override {
    std::lock_guard lock(mu);
    return local;
  }
  PathAnswer resource_dir() override {
    std::lock_guard lock(mu);
    return resource;
  }
  PathAnswer document_dir() override {
    std::lock_guard lock(mu);
    return documents;
  }

  void run_on_main(std::function<void()> work) override {
    {
      std::lock_guard lock(mu);
      ++main_calls;
    }
    if (loop) {
      loop->post(std::move(work));
    } else {
      work();
    }
  }

  void request_exit(int code) override {
    std::lock_guard lock(mu);
    exits.push_back(code);
  }

  const Config& config() const override { return cfg; }
};

FakeApp::FakeApp(MainMode mode) : core_(std::make_shared<Core>(mode)) {}

FakeApp::~FakeApp() {
  // Work still queued for the fake main thread runs first, so that tests see it happen.
  if (core_->loop) core_->loop->drain();
}

AppHandle FakeApp::handle() const { return AppHandle(core_); }
Config& FakeApp::config() { return core_->cfg; }

void FakeApp::set_local_data_dir(std::filesystem::path dir) {
  std::lock_guard lock(core_->mu);
  core_->local = std::move(dir);
}
void FakeApp::set_resource_dir(std::filesystem::path dir) {
  std::lock_guard lock(core_->mu);
  core_->resource = std::move(dir);
}
void FakeApp::set_document_dir(std::filesystem::path dir) {
  std::lock_guard lock(core_->mu);
  core_->documents = std::move(dir);
}
void FakeApp::fail_local_data_dir(std::string message) {
  std::lock_guard lock(core_->mu);
  core_->local = std::unexpected(Error{std::move(message)});
}
void FakeApp::fail_resource_dir(std::string message) {
  std::lock_guard lock(core_->mu);
  core_->resource = std::unexpected(Error{std::move(message)});
}
void FakeApp::fail_document_dir(std::string message) {
  std::lock_guard lock(core_->mu);
  core_->documents = std::unexpected(Error{std::move(message)});
}

void FakeApp::add_window(const std::string& label) {
  std::lock_guard lock(core_->mu);
  core_->windows.try_emplace(label, std::make_shared<WindowRecord>());
}

void FakeApp::remove_window(const std::string& label) {
  std::lock_guard lock(core_->mu);
  core_->windows.erase(label);
}

void FakeApp::fail_navigation(const std::string& label, std::optional<std::string> message) {
  std::lock_guard lock(core_->mu);
  auto it = core_->windows.find(label);
  if (it == core_->windows.end()) {
    it = core_->windows.emplace(label, std::make_shared<WindowRecord>()).first;
  }
  it->second->fail = std::move(message);
}

std::vector<std::string> FakeApp::navigations(const std::string& label) const {
  std::lock_guard lock(core_->mu);
  auto it = core_->windows.find(label);
  return it == core_->windows.end() ? std::vector<std::string>{} : it->second->navigations;
}

bool FakeApp::wait_for_navigations(const std::string& label, std::size_t count,
                                   std::chrono::milliseconds timeout) const {
  std::unique_lock lock(core_->mu);
  return core_->changed.wait_for(lock, timeout, [&] {
    auto it = core_->windows.find(label);
    return it != core_->windows.end() && it->second->navigations.size() >= count;
  });
}

void FakeApp::fail_create_window(std::optional<std::string> message) {
  std::lock_guard lock(core_->mu);
  core_->create_fail = std::move(message);
}

std::vector<WindowOptions> FakeApp::created_windows() const {
  std::lock_guard lock(core_->mu);
  return core_->created;
}

bool FakeApp::is_main_thread() const {
  return core_->loop && core_->loop->id() == std::this_thread::get_id();
}

void FakeApp::drain_main() const {
  if (core_->loop) core_->loop->drain();
}

std::size_t FakeApp::main_calls() const {
  std::lock_guard lock(core_->mu);
  return core_->main_calls;
}

std::vector<int> FakeApp::exit_requests() const {
  std::lock_guard lock(core_->mu);
  return core_->exits;
}

}  // namespace webshell::testing
