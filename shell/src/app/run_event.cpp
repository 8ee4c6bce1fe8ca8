/*
 * Routes the exit event to a locked close of the engine slot, and display loss to an immediate
 * engine kill.
 */
#include "app/run_event.hpp"

#include "engine/engine_launch.hpp"

namespace zevo {

void on_run_event(const webshell::AppHandle& app, const webshell::RunEvent& event) {
  if (event.kind != webshell::RunEvent::Kind::exit) return;
  close_engine_slot(app);
}

void on_display_lost(const webshell::AppHandle& app) { kill_engine_without_waiting(app); }

}  // namespace zevo
