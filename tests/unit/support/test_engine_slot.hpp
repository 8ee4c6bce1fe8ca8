#pragma once
// An engine slot for tests that start engines: registered in the test's application, and the
// engine it still holds at the end is killed, so no test leaves one running.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "engine/engine_slot.hpp"
#include "webshell/app.hpp"

namespace test_support {

class TestEngineSlot {
 public:
  explicit TestEngineSlot(const webshell::AppHandle& app)
      : slot_(std::make_shared<zevo::EngineSlot>()) {
    app.put_state(slot_);
  }
  ~TestEngineSlot() {
    std::lock_guard lock(slot_->mu);
    if (slot_->engine) (void)slot_->engine->kill();
  }
  TestEngineSlot(const TestEngineSlot&) = delete;
  TestEngineSlot& operator=(const TestEngineSlot&) = delete;

  zevo::EngineSlot* operator->() const { return slot_.get(); }

  // The process id of the engine held now, if any.
  std::optional<std::int64_t> held_pid() const {
    std::lock_guard lock(slot_->mu);
    if (!slot_->engine) return std::nullopt;
    return slot_->engine->pid();
  }

 private:
  std::shared_ptr<zevo::EngineSlot> slot_;
};

}  // namespace test_support
