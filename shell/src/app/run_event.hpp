#pragma once
#include "webshell/app.hpp"

namespace zevo {

// The run-event callback: on the exit event it empties the engine slot and kills the engine it
// held, without waiting for it. Every other event is ignored; an exit request is never refused.
void on_run_event(const webshell::AppHandle& app, const webshell::RunEvent& event);

// The display-loss hook: the process is about to end without an exit event, so the engine is
// killed here, at once and without waiting for the slot's lock.
void on_display_lost(const webshell::AppHandle& app);

}  // namespace zevo
