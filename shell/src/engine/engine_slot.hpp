#pragma once
// The one piece of shared mutable state: the running engine, if any.
#include <mutex>
#include <optional>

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
};

}  // namespace zevo
