#pragma once
// The one piece of shared mutable state: the running engine, if any.
#include <atomic>
#include <mutex>
#include <optional>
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
  // display-loss handler). Changed only together with `engine`, through hold() and take().
  std::atomic<platform::KillHandle> engine_kill_handle{platform::kNoKillHandle};

  // Under the lock: keeps `child` as the held engine.
  void hold(platform::Child child) {
    engine = std::move(child);
    engine_kill_handle.store(engine->kill_handle());
  }
  // Under the lock: takes the held engine out, if any. The kill handle is withdrawn before the
  // Child (which owns it) can be dropped.
  std::optional<platform::Child> take() {
    engine_kill_handle.store(platform::kNoKillHandle);
    return std::exchange(engine, std::nullopt);
  }
};

}  // namespace zevo
