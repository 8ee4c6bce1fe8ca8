#pragma once
#include <expected>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "webshell/app.hpp"

namespace zevo {

// The folder command: system folder dialog, then the integrity check of the chosen folder.
// The path as a JSON string, null when cancelled, or a Spanish message. Runs on a worker thread.
std::expected<nlohmann::json, std::string> zevo_elegir_carpeta(const webshell::AppHandle& app,
                                                               const std::optional<std::string>& titulo);

}  // namespace zevo
