#include "startup/run_event.hpp"

#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "commands/engine_slot.hpp"

namespace zevo {

void on_run_event(const webshell::AppHandle& app, const webshell::RunEvent& event) {
  if (event.kind != webshell::RunEvent::Kind::exit) return;
  const auto slot = app.find_state<EngineSlot>();
  if (!slot) return;
  std::lock_guard lock(slot->mu);
  std::optional<platform::Child> engine = std::exchange(slot->engine, std::nullopt);
  if (!engine) return;
  (void)engine->kill();  // an engine that already ended counts as stopped
  // Dropping the handle releases it (and any pipe it still holds) without waiting.
}

}  // namespace zevo
