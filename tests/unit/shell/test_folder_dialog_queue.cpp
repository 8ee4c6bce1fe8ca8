// The folder dialog queue on the headless application: a fake dialog stays open until the test
// closes it, so the test sees which dialog is shown, on which thread, and in which order.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "file_polling.hpp"
#include "folder/folder_dialog_queue.hpp"
#include "webshell/testing.hpp"

namespace {

using namespace std::chrono_literals;

constexpr const char* kUnfinished = "la tarea se canceló antes de terminar";

// A dialog that records each showing and stays open until the test calls its `done`.
class HeldDialogs {
 public:
  explicit HeldDialogs(const webshell::testing::FakeApp& app) : app_(app) {}

  zevo::ShowFolderDialog show() {
    return [this](void* owner, const std::string& title, zevo::FolderDialogDone done) {
      std::lock_guard lock(mu_);
      shown_.push_back({title, owner, app_.is_main_thread(), std::move(done)});
    };
  }
  // What closed dialogs report to their asker, in the order they arrive.
  zevo::FolderDialogDone closed() {
    return [this](zevo::FolderDialogOutcome outcome) {
      std::lock_guard lock(mu_);
      closed_.push_back({std::move(outcome), app_.is_main_thread()});
    };
  }

  struct Shown {
    std::string title;
    void* owner;
    bool on_main;
    zevo::FolderDialogDone done;
  };
  struct Closed {
    zevo::FolderDialogOutcome outcome;
    bool on_main;
  };
  std::vector<Shown> shown() const {
    std::lock_guard lock(mu_);
    return shown_;
  }
  std::vector<Closed> closed_list() const {
    std::lock_guard lock(mu_);
    return closed_;
  }
  // Takes the `done` of showing `i`, so that the test holds the only copy.
  zevo::FolderDialogDone take_done(std::size_t i) {
    std::lock_guard lock(mu_);
    return std::move(shown_.at(i).done);
  }

 private:
  const webshell::testing::FakeApp& app_;
  mutable std::mutex mu_;
  std::vector<Shown> shown_;
  std::vector<Closed> closed_;
};

std::string chosen_path(const zevo::FolderDialogOutcome& outcome) {
  if (!outcome) return "unfinished: " + outcome.error();
  if (auto* chosen = std::get_if<zevo::FolderChosen>(&*outcome)) return chosen->path;
  return std::holds_alternative<zevo::FolderNotChosen>(*outcome) ? "none" : "failed";
}

// Whether a task handed to `spawn` runs within a second.
template <class Spawn>
bool runs_promptly(Spawn spawn) {
  auto ran = std::make_shared<std::promise<void>>();
  auto future = ran->get_future();
  spawn([ran] { ran->set_value(); });
  return future.wait_for(1s) == std::future_status::ready;
}

}  // namespace

TEST(FolderDialogQueue, ShowsOneDialogAtATimeInTheOrderAsked) {
  webshell::testing::FakeApp app;
  HeldDialogs dialogs{app};
  constexpr int kCalls = 200;
  for (int i = 0; i < kCalls; ++i)
    zevo::queue_folder_dialog(app.handle(), std::to_string(i), dialogs.show(), dialogs.closed());
  app.drain_main();
  ASSERT_EQ(dialogs.shown().size(), 1u);

  // While they wait, no thread is held for them: the runtime's pools take other work at once.
  const auto handle = app.handle();
  EXPECT_TRUE(runs_promptly([&](auto f) { handle.spawn(f); }));
  EXPECT_TRUE(runs_promptly([&](auto f) { (void)handle.spawn_blocking(f); }));

  for (int i = 0; i < kCalls; ++i) {
    SCOPED_TRACE(i);
    auto shown = dialogs.shown();
    ASSERT_EQ(shown.size(), static_cast<std::size_t>(i + 1));  // the next waits for this one
    EXPECT_EQ(shown[i].title, std::to_string(i));
    EXPECT_EQ(shown[i].owner, nullptr);  // the fake's windows have no native handle
    EXPECT_TRUE(shown[i].on_main);
    // Closed from another thread, as a dialog on the blocking pool is.
    std::thread([done = dialogs.take_done(i), i] {
      done(zevo::FolderChosen{"/carpeta/" + std::to_string(i)});
    }).join();
    app.drain_main();
  }

  const auto closed = dialogs.closed_list();
  ASSERT_EQ(closed.size(), static_cast<std::size_t>(kCalls));
  for (int i = 0; i < kCalls; ++i) {
    EXPECT_EQ(chosen_path(closed[i].outcome), "/carpeta/" + std::to_string(i));
    EXPECT_TRUE(closed[i].on_main);
  }

  // A later call shows a dialog again.
  zevo::queue_folder_dialog(app.handle(), "otra", dialogs.show(), dialogs.closed());
  app.drain_main();
  ASSERT_EQ(dialogs.shown().size(), static_cast<std::size_t>(kCalls + 1));
  EXPECT_EQ(dialogs.shown().back().title, "otra");
  dialogs.take_done(kCalls)(zevo::FolderNotChosen{});
  app.drain_main();
  EXPECT_EQ(chosen_path(dialogs.closed_list().back().outcome), "none");
}

TEST(FolderDialogQueue, CallsFromManyThreadsAreEachShownAndClosedOnce) {
  webshell::testing::FakeApp app;
  std::atomic<int> open = 0, most_open = 0, closed = 0;
  std::mutex mu;
  std::vector<std::thread> closers;
  // Each dialog closes itself from a thread of its own, soon after it was shown.
  const zevo::ShowFolderDialog show = [&](void*, const std::string& title,
                                          zevo::FolderDialogDone done) {
    most_open = std::max(most_open.load(), ++open);
    std::lock_guard lock(mu);
    closers.emplace_back([&open, title, done = std::move(done)] {
      std::this_thread::sleep_for(100us);
      --open;
      done(zevo::FolderChosen{title});
    });
  };
  std::condition_variable all_closed;
  std::vector<std::string> answers;
  std::vector<std::thread> askers;
  for (int t = 0; t < 8; ++t) {
    askers.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i) {
        zevo::queue_folder_dialog(app.handle(), std::to_string(t * 25 + i), show,
                                  [&](zevo::FolderDialogOutcome outcome) {
                                    std::lock_guard lock(mu);
                                    answers.push_back(chosen_path(outcome));
                                    ++closed;
                                    all_closed.notify_all();
                                  });
      }
    });
  }
  for (auto& t : askers) t.join();
  {
    std::unique_lock lock(mu);
    EXPECT_TRUE(all_closed.wait_for(lock, 10s, [&] { return closed == 200; }));
  }
  app.drain_main();
  for (auto& t : closers) t.join();  // every dialog has been shown once all have closed
  EXPECT_EQ(closed, 200);
  EXPECT_EQ(closers.size(), 200u);
  EXPECT_EQ(most_open, 1);
  std::sort(answers.begin(), answers.end());
  EXPECT_EQ(std::unique(answers.begin(), answers.end()), answers.end());
}

TEST(FolderDialogQueue, ADialogThatDropsItsCallbackEndsUnfinished) {
  webshell::testing::FakeApp app;
  HeldDialogs dialogs{app};
  zevo::queue_folder_dialog(app.handle(), "a", dialogs.show(), dialogs.closed());
  zevo::queue_folder_dialog(app.handle(), "b", dialogs.show(), dialogs.closed());
  app.drain_main();
  dialogs.take_done(0) = nullptr;  // the only copy, dropped uncalled
  app.drain_main();
  ASSERT_EQ(dialogs.shown().size(), 2u);  // the queue went on
  ASSERT_EQ(dialogs.closed_list().size(), 1u);
  EXPECT_EQ(chosen_path(dialogs.closed_list()[0].outcome),
            std::string("unfinished: ") + kUnfinished);

  // A second answer of the same dialog is ignored: nothing more is closed or shown.
  auto done = dialogs.take_done(1);
  done(zevo::FolderNotChosen{});
  done(zevo::FolderChosen{"/tarde"});
  app.drain_main();
  EXPECT_EQ(dialogs.shown().size(), 2u);
  ASSERT_EQ(dialogs.closed_list().size(), 2u);
  EXPECT_EQ(chosen_path(dialogs.closed_list()[1].outcome), "none");
}

TEST(FolderDialogQueue, BlockingDialogRunsAsAJobOfTheBlockingPool) {
  webshell::testing::FakeApp app;
  HeldDialogs dialogs{app};
  const std::thread::id test_thread = std::this_thread::get_id();
  std::atomic<int> ran = 0, on_main_or_test_thread = 0;
  const auto show = zevo::on_blocking_pool(
      app.handle(), [&](void*, const std::string& title) -> zevo::FolderDialogResult {
        ++ran;
        if (app.is_main_thread() || std::this_thread::get_id() == test_thread)
          ++on_main_or_test_thread;
        if (title == "falla") throw std::runtime_error("sin memoria");
        return zevo::FolderChosen{title};
      });

  zevo::queue_folder_dialog(app.handle(), "/elegida", show, dialogs.closed());
  zevo::queue_folder_dialog(app.handle(), "falla", show, dialogs.closed());
  ASSERT_TRUE(test_support::eventually([&] { return dialogs.closed_list().size() == 2; }));
  EXPECT_EQ(chosen_path(dialogs.closed_list()[0].outcome), "/elegida");
  EXPECT_EQ(chosen_path(dialogs.closed_list()[1].outcome), "unfinished: sin memoria");
  EXPECT_EQ(on_main_or_test_thread, 0);

  // A pool that no longer takes jobs: the dialog never runs and ends unfinished.
  app.handle().core().runtime.shutdown();
  zevo::queue_folder_dialog(app.handle(), "/nunca", show, dialogs.closed());
  ASSERT_TRUE(test_support::eventually([&] { return dialogs.closed_list().size() == 3; }));
  EXPECT_EQ(chosen_path(dialogs.closed_list()[2].outcome),
            std::string("unfinished: ") + kUnfinished);
  EXPECT_EQ(ran, 2);
}
