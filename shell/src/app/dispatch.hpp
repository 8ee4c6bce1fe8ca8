#pragma once
#include "webshell/invoke.hpp"

namespace zevo {

// The handler of every admitted page command, on the main thread. `zevo_abrir` is answered at
// once; `iniciar_sesion` becomes a detached task on the runtime and `zevo_elegir_carpeta` a
// dialog queued on the main thread, each answering the page itself. Returns false for any other
// name (the shell then rejects it).
bool dispatch_command(webshell::Invoke& call);

}  // namespace zevo
