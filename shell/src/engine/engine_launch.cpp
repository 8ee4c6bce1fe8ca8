#include "engine/engine_launch.hpp"

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "data/base_url.hpp"
#include "engine/engine_output.hpp"
#include "engine/engine_slot.hpp"
#include "platform/process.hpp"

namespace zevo {

namespace {

// Launches are serialised: two that overlapped could both find the slot empty and both start
// an engine, and the one not kept could then never be stopped. The slot's own lock stays short
// (it is never held while a process or thread starts); this one is only ever taken before it.
std::mutex launch_mu;

// Whether the slot holds an engine or has been closed by the exit: either way nothing starts.
bool slot_refuses_start(const std::shared_ptr<EngineSlot>& slot) {
  if (!slot) return false;
  std::lock_guard lock(slot->mu);
  return slot->engine.has_value() || slot->closed;
}

// Starts a detached reader thread. When the thread cannot be started, its pipe is closed as
// the body is dropped; the engine keeps running and stays stoppable through the slot.
template <class F>
void start_detached(F body) {
  try {
    std::thread(std::move(body)).detach();
  } catch (const std::system_error&) {
  }
}

// A path as the UTF-8 text the process layer expects (on Linux, the path's bytes unchanged).
std::string path_text(const std::filesystem::path& path) {
  const auto u8 = path.u8string();
  return std::string(u8.begin(), u8.end());
}

// The slot whose engine an exit() kills; set once, by kill_engine_on_exit.
std::atomic<EngineSlot*> slot_at_exit{nullptr};

void kill_engine_at_exit() {
  if (EngineSlot* slot = slot_at_exit.load()) slot->kill_now();
}

}  // namespace

std::filesystem::path engine_runtime_path(const std::filesystem::path& resource_dir) {
  return resource_dir / "runtime" / "node" / ("node" + std::string(platform::kProgramSuffix));
}

std::filesystem::path engine_script_path(const std::filesystem::path& resource_dir) {
  return resource_dir / "launcher.mjs";
}

std::expected<void, std::string> launch_engine(const webshell::AppHandle& app,
                                               const std::filesystem::path& resource_dir,
                                               const std::filesystem::path& data_dir) {
  std::lock_guard launching(launch_mu);

  // An engine already held means success without a start, whether or not it still runs; after
  // the exit nothing starts any more. The slot is registered at set-up, before any launch, and
  // never removed; without one the engine runs on, unheld.
  const auto slot = app.find_state<EngineSlot>();
  if (slot_refuses_start(slot)) return {};

  platform::SpawnOptions opts;
  opts.program = engine_runtime_path(resource_dir);
  opts.args = {path_text(engine_script_path(resource_dir))};
  opts.env_set = {{"ZEVO_DATA_DIR", path_text(data_dir)},
                  {"ZEVO_BASE_URL", resolve_base_url(data_dir)}};
  opts.pipe_stdout = true;
  opts.pipe_stderr = true;
  opts.no_window = true;

  auto child = platform::process_spawn(opts);
  if (!child) return std::unexpected("No se pudo lanzar el motor: " + child.error().display());

  if (auto out = child->take_stdout()) {
    start_detached([app, pipe = std::move(*out)]() mutable {
      read_engine_stdout(std::move(app), std::move(pipe));
    });
  }
  if (auto err = child->take_stderr()) {
    start_detached([pipe = std::move(*err)]() mutable { read_engine_stderr(std::move(pipe)); });
  }

  if (slot) {
    std::lock_guard lock(slot->mu);
    // Launches are serialised and only launches fill the slot, so it is still empty here; the
    // exit waits for the launch lock, so the slot cannot have closed meanwhile.
    slot->hold(std::move(*child));
  }
  return {};
}

void close_engine_slot(const webshell::AppHandle& app) {
  const auto slot = app.find_state<EngineSlot>();
  if (!slot) return;
  std::lock_guard launching(launch_mu);
  std::lock_guard lock(slot->mu);
  slot->closed = true;
  std::optional<platform::Child> engine = slot->take();
  if (!engine) return;
  (void)engine->kill();  // an engine that already ended counts as stopped
  // Dropping the handle releases it (and any pipe it still holds) without waiting.
}

void kill_engine_without_waiting(const webshell::AppHandle& app) noexcept {
  if (const auto slot = app.find_state<EngineSlot>()) slot->kill_now();
}

void kill_engine_on_exit(const webshell::AppHandle& app) {
  auto slot = app.find_state<EngineSlot>();
  if (!slot) return;
  // One slot per process: the first application's (there is only one outside the tests).
  EngineSlot* none = nullptr;
  if (!slot_at_exit.compare_exchange_strong(none, slot.get())) return;
  // Held to the end of the process, never destroyed: exit handlers run while other threads may
  // still be dropping their references.
  static const auto* const held = new std::shared_ptr<EngineSlot>(std::move(slot));
  (void)held;
  std::atexit(kill_engine_at_exit);
}

}  // namespace zevo
