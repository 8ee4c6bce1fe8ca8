#pragma once
#include <filesystem>

#include "webshell/app.hpp"

namespace zevo {

// Starts the agent engine when an earlier sign-in left token.txt in the data folder.
// Never fails: a launch failure is only logged.
void start_saved_session(const webshell::AppHandle& app, const std::filesystem::path& data_dir);

}  // namespace zevo
