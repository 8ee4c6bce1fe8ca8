/*
 * Answers every folder command with a fixed Spanish error message, whatever the title; no dialog
 * is shown.
 */
#include "commands/folder_command.hpp"

namespace zevo {

std::expected<nlohmann::json, std::string> zevo_elegir_carpeta(const webshell::AppHandle&,
                                                               const std::optional<std::string>&) {
  return std::unexpected(std::string("No disponible todavía."));
}

}  // namespace zevo
