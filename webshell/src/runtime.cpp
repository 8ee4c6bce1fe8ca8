// The runtime's two thread pools. Threads start on demand; each pool's state is shared with its
// threads so that a thread that outlives the Runtime (it dropped the last handle itself) stays
// safe until it returns.
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "webshell/app.hpp"

namespace webshell {
namespace {

class Pool {
 public:
  explicit Pool(std::size_t max_threads) : state_(std::make_shared<State>()) {
    state_->max_threads = std::max<std::size_t>(1, max_threads);
  }

  bool push(std::function<void()> job) {
    std::unique_lock lock(state_->mu);
    if (state_->stopped) return false;
    state_->queue.push_back(std::move(job));
    if (state_->idle < state_->queue.size() && state_->threads.size() < state_->max_threads) {
      state_->threads.emplace_back([s = state_] { loop(s); });
    }
    lock.unlock();
    state_->cv.notify_one();
    return true;
  }

  // Drops queued jobs (outside the lock: their destructors may answer pages) and wakes idle
  // threads so they end.
  void stop() {
    std::deque<std::function<void()>> dropped;
    {
      std::lock_guard lock(state_->mu);
      state_->stopped = true;
      dropped.swap(state_->queue);
    }
    state_->cv.notify_all();
  }

  // Waits for the threads to finish their current job. A pool thread that is itself tearing
  // the pool down is detached instead of joined.
  void join() {
    std::vector<std::thread> threads;
    {
      std::lock_guard lock(state_->mu);
      threads.swap(state_->threads);
    }
    for (auto& t : threads) {
      if (t.get_id() == std::this_thread::get_id()) {
        t.detach();
      } else if (t.joinable()) {
        t.join();
      }
    }
  }

 private:
  struct State {
    std::mutex mu;
    std::condition_variable cv;
    std::deque<std::function<void()>> queue;
    std::vector<std::thread> threads;
    std::size_t idle = 0;
    std::size_t max_threads = 1;
    bool stopped = false;
  };

  static void loop(std::shared_ptr<State> s) {
    std::unique_lock lock(s->mu);
    for (;;) {
      ++s->idle;
      s->cv.wait(lock, [&] { return s->stopped || !s->queue.empty(); });
      --s->idle;
      if (s->stopped) return;
      auto job = std::move(s->queue.front());
      s->queue.pop_front();
      lock.unlock();
      // An exception escaping a task is fatal (std::terminate, the program's panic path).
      job();
      job = nullptr;
      lock.lock();
    }
  }

  std::shared_ptr<State> state_;
};

std::size_t worker_count() {
  unsigned n = std::thread::hardware_concurrency();
  return std::clamp<std::size_t>(n, 2, 16);
}

// Jobs on the blocking pool wait on dialogs and the like, so the pool is allowed to grow wide.
constexpr std::size_t kMaxBlockingThreads = 64;

}  // namespace

struct Runtime::Impl {
  Pool workers{worker_count()};
  Pool blocking{kMaxBlockingThreads};
};

Runtime::Runtime() : impl_(std::make_unique<Impl>()) {}

Runtime::~Runtime() {
  shutdown();
  impl_->workers.join();
  impl_->blocking.join();
}

void Runtime::spawn(std::function<void()> task) { impl_->workers.push(std::move(task)); }

bool Runtime::spawn_blocking(std::function<void()> job) {
  return impl_->blocking.push(std::move(job));
}

void Runtime::shutdown() {
  impl_->workers.stop();
  impl_->blocking.stop();
}

}  // namespace webshell
