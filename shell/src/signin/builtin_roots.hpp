#pragma once
// The root certificates that server authentication trusts: one PEM bundle built into the program
// from Debian's Mozilla root set when the program is built, so that no certificate file of the
// system is read at run time. The build generates the definition (cmake/embed_roots.cmake).
#include <string_view>

namespace zevo {

// The bundle: PEM certificates one after another.
std::string_view builtin_roots_pem();

}  // namespace zevo
