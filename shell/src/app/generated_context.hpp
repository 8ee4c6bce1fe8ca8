#pragma once
// Everything fixed at build time (configuration, embedded pages, package information, default
// window icon, command permissions), generated from shell.json, ../ui, icons/ and capabilities/.
#include "webshell/context.hpp"

namespace zevo {

// Never fails on a well-formed build; the library zevo_generated_context defines it.
webshell::Context generated_context();

}  // namespace zevo
