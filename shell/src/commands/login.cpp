/*
 * Answers every call with a fixed Spanish error message, whatever its two string arguments.
 */
#include "commands/login.hpp"

namespace zevo {

std::expected<void, std::string> iniciar_sesion(const webshell::AppHandle&, const std::string&,
                                                const std::string&) {
  return std::unexpected(std::string("No disponible todavía."));
}

}  // namespace zevo
