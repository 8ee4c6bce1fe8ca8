#pragma once
#include "webshell/invoke.hpp"

namespace zevo {

// The handler of every admitted page command, on the main thread. `zevo_abrir` is answered at
// once; `iniciar_sesion` and `zevo_elegir_carpeta` become detached tasks on the runtime that
// answer the page themselves. Returns false for any other name (the shell then rejects it).
bool dispatch_command(webshell::Invoke& call);

}  // namespace zevo
