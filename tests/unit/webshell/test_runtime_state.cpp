// The window shell's portable core: typed state, the runtime's pools, the one-shot responder,
// argument reading, and the headless fake application that other tests stand on.
#include <atomic>
#include <barrier>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "webshell/app.hpp"
#include "webshell/invoke.hpp"
#include "webshell/testing.hpp"

using namespace std::chrono_literals;
using webshell::testing::FakeApp;
using webshell::testing::MainMode;

namespace {

// Tests the shared pieces beneath the window shell. These are per-type state kept on an app
// handle, the Runtime's task pool and its growing blocking pool, the Responder that delivers at
// most one answer, the Invoke argument readers, and FakeApp. FakeApp imitates windows, the main
// thread and folder lookups. Handles from one FakeApp share a state table and a runtime, so clones
// see what other handles stored. Answers travel through a Responder sink, which the Answers helper
// collects under a mutex. Slot is a plain type used as a state key.
struct Slot {
  int value = 0;
};

// put_state is keyed by type, so a second Slot is refused and the first one, with value 1, stays.
TEST(State, PutKeepsTheFirstValueOfAType) {
  FakeApp fake;
  auto app = fake.handle();
  EXPECT_EQ(app.find_state<Slot>(), nullptr);
  EXPECT_TRUE(app.put_state(std::make_shared<Slot>(Slot{1})));
  EXPECT_FALSE(app.put_state(std::make_shared<Slot>(Slot{2})));
  ASSERT_NE(app.find_state<Slot>(), nullptr);
  EXPECT_EQ(app.find_state<Slot>()->value, 1);
  // Another type is a separate entry; a clone of the handle sees the same state.
  EXPECT_TRUE(app.put_state(std::make_shared<int>(5)));
  // The copied handle reads the value 5 stored through the original, so the state table is shared,
  // not duplicated.
  auto clone = app;
  EXPECT_EQ(*clone.find_state<int>(), 5);
}

// Sixteen threads race to store a Slot, and exactly one put_state call may return true.
TEST(State, ConcurrentPutsStoreExactlyOne) {
  FakeApp fake;
  auto app = fake.handle();
  std::atomic<int> stored{0};
  std::vector<std::jthread> threads;
  for (int i = 0; i < 16; ++i) {
    threads.emplace_back([&, i] {
      if (app.put_state(std::make_shared<Slot>(Slot{i}))) ++stored;
    });
  }
  // Clearing the vector joins every jthread before the count is read.
  threads.clear();
  EXPECT_EQ(stored.load(), 1);
}

// The test waits on a promise set by the last of 200 tasks, then checks that none of them ran on
// the caller's thread.
TEST(Runtime, SpawnRunsEveryTaskOffTheCallingThread) {
  webshell::Runtime rt;
  constexpr int kTasks = 200;
  std::atomic<int> ran{0}, on_caller{0};
  std::promise<void> all;
  auto caller = std::this_thread::get_id();
  for (int i = 0; i < kTasks; ++i) {
    rt.spawn([&] {
      if (std::this_thread::get_id() == caller) ++on_caller;
      // ++ran yields the new count, so only the task that brings it to kTasks sets the promise,
      // and it does so once.
      if (++ran == kTasks) all.set_value();
    });
  }
  // The ten-second bound turns a stuck pool into a failure instead of a hang.
  ASSERT_EQ(all.get_future().wait_for(10s), std::future_status::ready);
  EXPECT_EQ(on_caller.load(), 0);
}

TEST(Runtime, BlockingJobsRunSideBySideAndReturnTheirValue) {
  // More jobs than worker threads wait for each other: only a pool that grows can finish.
  FakeApp fake;
  auto app = fake.handle();
  constexpr int kJobs = 24;
  // All 24 jobs must reach the barrier before any can leave it, so every one of them has to be
  // running at the same time.
  std::barrier meet(kJobs);
  std::vector<std::future<int>> results;
  for (int i = 0; i < kJobs; ++i) {
    results.push_back(app.spawn_blocking([&meet, i] {
      meet.arrive_and_wait();
      return i * 2;
    }));
  }
  for (int i = 0; i < kJobs; ++i) {
    ASSERT_EQ(results[i].wait_for(10s), std::future_status::ready) << i;
    EXPECT_EQ(results[i].get(), i * 2);
  }
}

// After shutdown, spawn drops its task and spawn_blocking's future is broken, which get reports as
// std::future_error.
TEST(Runtime, AfterShutdownWorkIsDroppedAndBlockingFuturesBreak) {
  FakeApp fake;
  auto app = fake.handle();
  app.core().runtime.shutdown();
  std::atomic<bool> ran{false};
  app.spawn([&] { ran = true; });
  auto fut = app.spawn_blocking([&] {
    ran = true;
    return 1;
  });
  EXPECT_THROW(fut.get(), std::future_error);
  // The pause gives a wrongly queued task time to run before ran is checked.
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(ran.load());
}

// The Runtime's destructor at the inner closing brace must wait for the sleeping task, because
// finished is read afterwards.
TEST(Runtime, DestructionWaitsForRunningTasks) {
  std::atomic<bool> finished{false};
  std::promise<void> started;
  {
    webshell::Runtime rt;
    rt.spawn([&] {
      started.set_value();
      std::this_thread::sleep_for(100ms);
      finished = true;
    });
    // Waiting for started ensures the task is running, not merely queued, when rt is destroyed.
    started.get_future().wait();
  }
  EXPECT_TRUE(finished.load());
}

// Collects sink calls under a lock, because responders may answer from several threads.
struct Answers {
  std::mutex mu;
  std::vector<std::pair<bool, nlohmann::json>> got;
  webshell::Responder::Sink sink() {
    return [this](bool ok, const nlohmann::json& v) {
      std::lock_guard lock(mu);
      got.emplace_back(ok, v);
    };
  }
};

// Eight copies of one responder race to resolve or reject, and only the first answer may reach the
// sink.
TEST(Responder, AnswersOnceAcrossCopiesAndThreads) {
  Answers a;
  {
    webshell::Responder r(a.sink());
    std::vector<std::jthread> threads;
    for (int i = 0; i < 8; ++i) {
      // Each thread captures r by value, so the one-answer rule must hold across copies.
      threads.emplace_back([r, i] {
        if (i % 2) {
          r.resolve(i);
        } else {
          r.reject("no " + std::to_string(i));
        }
      });
    }
    // Joining all threads first means answered() is read after every attempt has finished.
    threads.clear();
    EXPECT_TRUE(r.answered());
  }  // dropping the answered responder adds nothing
  ASSERT_EQ(a.got.size(), 1u);
}

// Once the responder has rejected, the later resolve is ignored. The message arrives as a plain
// JSON string.
TEST(Responder, RejectCarriesTheMessageItself) {
  Answers a;
  webshell::Responder r(a.sink());
  r.reject("Sesión no válida: «x»");
  r.resolve(nullptr);
  ASSERT_EQ(a.got.size(), 1u);
  EXPECT_FALSE(a.got[0].first);
  EXPECT_EQ(a.got[0].second, nlohmann::json("Sesión no válida: «x»"));
}

// A responder built with fallback text rejects once, with that text, when its last copy is dropped
// without answering.
TEST(Responder, DroppedUnansweredRejectsOnceWithItsText) {
  Answers a;
  {
    webshell::Responder r(a.sink(), "Command x ended without an answer");
    auto copy = r;
    webshell::Runtime rt;
    // rt is destroyed first and waits for this task, which drops its copy. Then copy goes, so the
    // last copy released is r, at the closing brace.
    rt.spawn([copy] {});  // a task that never answers, then lets go of its copy
  }
  ASSERT_EQ(a.got.size(), 1u);
  EXPECT_FALSE(a.got[0].first);
  EXPECT_EQ(a.got[0].second, nlohmann::json("Command x ended without an answer"));
}

// Builds a call named iniciar_sesion with an empty sink. Only its argument readers are used.
webshell::Invoke call_with(nlohmann::json args) {
  return webshell::Invoke{"iniciar_sesion", std::move(args), webshell::Responder({}),
                          "main",           "main",          nullptr};
}

// An empty string is accepted. Null arguments act like a missing key, and an array as the whole
// argument set is rejected. Every error names both the key and the command.
TEST(InvokeArgs, TextArgumentsAndTheirRejections) {
  using nlohmann::json;
  struct Case {
    json args;
    std::optional<std::string> value;  // nullopt: rejected
    std::string error_part;
  };
  const std::vector<Case> cases = {
      {json{{"usuario", "ana@x.es"}}, "ana@x.es", ""},
      {json{{"usuario", ""}}, "", ""},
      {json::object(), std::nullopt, "missing required key usuario"},
      {json(nullptr), std::nullopt, "missing required key usuario"},
      {json{{"usuario", 5}}, std::nullopt, "expected a string, found number"},
      {json{{"usuario", nullptr}}, std::nullopt, "expected a string, found null"},
      {json{{"usuario", json::array()}}, std::nullopt, "found array"},
      {json::array({"ana"}), std::nullopt, "the arguments must be an object, found array"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    auto got = call_with(c.args).arg_text("usuario");
    if (c.value) {
      ASSERT_TRUE(got.has_value()) << got.error();
      EXPECT_EQ(*got, *c.value);
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_THAT(got.error(), testing::HasSubstr("`usuario`"));
      EXPECT_THAT(got.error(), testing::HasSubstr("`iniciar_sesion`"));
      EXPECT_THAT(got.error(), testing::HasSubstr(c.error_part));
    }
  }
}

// An absent key and a JSON null both give nullopt. A wrong type is still an error, and the error
// names the type that was found.
TEST(InvokeArgs, OptionalTextTakesAbsentAndNull) {
  using nlohmann::json;
  EXPECT_EQ(call_with(json::object()).arg_optional_text("titulo").value(), std::nullopt);
  EXPECT_EQ(call_with(json{{"titulo", nullptr}}).arg_optional_text("titulo").value(), std::nullopt);
  EXPECT_EQ(call_with(json{{"titulo", "Elige"}}).arg_optional_text("titulo").value(), "Elige");
  auto bad = call_with(json{{"titulo", true}}).arg_optional_text("titulo");
  ASSERT_FALSE(bad.has_value());
  EXPECT_THAT(bad.error(), testing::HasSubstr("`titulo`"));
  EXPECT_THAT(bad.error(), testing::HasSubstr("boolean"));
}

// arg_number accepts 2.5 and arg_text_list accepts an array of strings. The table below shows that
// the two readers share the missing-key and non-object wording and differ only in the expected
// type.
TEST(InvokeArgs, NumbersAndTextListsShareTheRejections) {
  using nlohmann::json;
  EXPECT_EQ(call_with(json{{"x", 2.5}}).arg_number("x").value(), 2.5);
  EXPECT_EQ(call_with(json{{"p", {"a", "b"}}}).arg_text_list("p").value(),
            (std::vector<std::string>{"a", "b"}));
  struct Case {
    json args;
    std::string number_error, list_error;
  };
  const std::vector<Case> cases = {
      {json::object(), "missing required key x", "missing required key x"},
      {json(nullptr), "missing required key x", "missing required key x"},
      {json{{"x", "1"}}, "expected a number, found string",
       "expected a list of strings, found string"},
      {json{{"x", {"a", 1}}}, "expected a number, found array", "expected a list of strings"},
      {json::array({1}), "the arguments must be an object, found array",
       "the arguments must be an object, found array"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    const auto call = call_with(c.args);
    // Errors are compared whole here, so head pins the exact prefix that each of these argument
    // errors starts with.
    const std::string head = "invalid argument `x` for command `iniciar_sesion`: ";
    EXPECT_EQ(call.arg_number("x").error(), head + c.number_error);
    EXPECT_EQ(call.arg_text_list("x").error(), head + c.list_error);
  }
}

// navigate succeeds, then fails with the message that was set. Once the window is removed, it
// fails for a handle taken earlier. Only the successful URL is recorded.
TEST(FakeAppWindows, NavigationsAreRecordedFailedOrAbsent) {
  FakeApp fake;
  auto app = fake.handle();
  EXPECT_FALSE(app.get_window("main").has_value());
  fake.add_window("main");
  auto win = app.get_window("main");
  ASSERT_TRUE(win.has_value());
  EXPECT_EQ(win->label(), "main");
  ASSERT_TRUE(win->navigate("http://127.0.0.1:5/").has_value());
  fake.fail_navigation("main", "webview gone");
  auto failed = win->navigate("http://127.0.0.1:6/");
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().message, "webview gone");
  EXPECT_THAT(fake.navigations("main"), testing::ElementsAre("http://127.0.0.1:5/"));
  fake.remove_window("main");
  EXPECT_FALSE(win->navigate("http://127.0.0.1:7/").has_value());
  EXPECT_FALSE(app.get_window("main").has_value());
}

// A second create with the same label fails and is not recorded. fail_create_window makes the next
// create return its message.
TEST(FakeAppWindows, CreateWindowRecordsOptionsAndRefusesATakenLabel) {
  FakeApp fake;
  auto app = fake.handle();
  webshell::WindowOptions o;
  o.label = "main";
  o.title = "ZEVO Veda";
  ASSERT_TRUE(app.create_window(o).has_value());
  EXPECT_FALSE(app.create_window(o).has_value());
  ASSERT_EQ(fake.created_windows().size(), 1u);
  EXPECT_EQ(fake.created_windows()[0].title, "ZEVO Veda");
  fake.fail_create_window("no display");
  o.label = "other";
  EXPECT_EQ(app.create_window(o).error().message, "no display");
}

// In the default mode, work waits until drain_main runs it in order, on the thread the fake
// reports as main. In inline mode, work runs at the call itself.
TEST(FakeAppMain, WorkRunsInOrderOnTheFakeMainThreadOrInline) {
  {
    FakeApp fake;
    auto app = fake.handle();
    std::vector<int> order;
    std::atomic<bool> on_main{true};
    for (int i = 0; i < 5; ++i) {
      app.run_on_main([&, i] {
        if (!fake.is_main_thread()) on_main = false;
        order.push_back(i);
      });
    }
    fake.drain_main();
    EXPECT_THAT(order, testing::ElementsAre(0, 1, 2, 3, 4));
    EXPECT_TRUE(on_main.load());
    EXPECT_EQ(fake.main_calls(), 5u);
  }
  {
    FakeApp fake(MainMode::inline_call);
    bool ran = false;
    fake.handle().run_on_main([&] { ran = true; });
    EXPECT_TRUE(ran);
  }
}

// An unset folder gives an empty result. Set values and set failures both come back through the
// handle.
TEST(FakeAppPaths, ConfiguredFoldersOrErrors) {
  FakeApp fake;
  auto app = fake.handle();
  EXPECT_FALSE(app.local_data_dir().has_value());
  fake.set_local_data_dir("/tmp/x");
  fake.fail_document_dir("no documents");
  EXPECT_EQ(app.local_data_dir().value(), "/tmp/x");
  EXPECT_EQ(app.document_dir().error().message, "no documents");
}

// The worker drops the last handle after the FakeApp is already gone, and the promise must still
// be set within five seconds.
TEST(FakeAppLifetime, ATaskHoldingTheLastHandleEndsCleanly) {
  std::promise<void> done;
  auto finished = done.get_future();
  {
    auto fake = std::make_unique<FakeApp>();
    auto app = fake->handle();
    app.spawn([app, &done]() mutable {
      std::this_thread::sleep_for(50ms);
      // Assigning a null handle releases this copy on the worker thread itself.
      app = webshell::AppHandle(nullptr);  // drop the last handle on the worker itself
      done.set_value();
    });
    fake.reset();
  }
  EXPECT_EQ(finished.wait_for(5s), std::future_status::ready);
}

}  // namespace
