#pragma once
// Reads the program's build-time configuration file (shell.json).
#include <filesystem>
#include <string_view>

#include "gen_model.hpp"

namespace webshell::gen {

// Throws InputError naming the file and the offending key.
Config read_config(const std::filesystem::path& file);

// "MAJOR.MINOR.PATCH[-pre][+build]"; throws InputError otherwise.
SemVer parse_semver(std::string_view text);

}  // namespace webshell::gen
