#pragma once
// The one piece of shared mutable state: the running engine, if any.
#include <atomic>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "platform/process.hpp"

namespace zevo {

// Registered empty at set-up; filled by launch_engine; emptied (and the engine killed) by a
// sign-in that replaces the engine and by the application's exit. The lock is never held while
// a process or thread starts.
struct EngineSlot {
  std::mutex mu;
  std::optional<platform::Child> engine;
  // Set at the application's exit: no engine is started or kept after it, so none can outlive
  // the shell unstopped.
  bool closed = false;
  // The held engine's kill handle, or none: for code that must not wait for the lock (the
  // process is ending). Changed only together with `engine`, through hold() and take().
  std::atomic<platform::KillHandle> engine_kill_handle{platform::kNoKillHandle};
  // kill_now() calls that may be using the handle they read.
  std::atomic<int> kills_under_way{0};

  // Under the lock: keeps `child` as the held engine.
  void hold(platform::Child child) {
    engine = std::move(child);
    engine_kill_handle.store(engine->kill_handle());
  }
  // Under the lock: takes the held engine out, if any. The kill handle is withdrawn first, and
  // the Child (which owns the handle and closes it when dropped) is handed out only once no
  // kill_now() still uses it: a handle closed under a kill could already name another process.
  std::optional<platform::Child> take() {
    engine_kill_handle.store(platform::kNoKillHandle);
    while (kills_under_way.load() != 0) std::this_thread::yield();  // one system call at most
    return std::exchange(engine, std::nullopt);
  }
  // From any thread, without the lock: kills the held engine at once, for an end of the process
  // that must not wait (the display is lost, exit() is under way). Nothing when the slot holds
  // no engine or the system gave no kill handle.
  void kill_now() noexcept {
    kills_under_way.fetch_add(1);
    platform::process_kill_now(engine_kill_handle.load());
    kills_under_way.fetch_sub(1);
  }
};

}  // namespace zevo
