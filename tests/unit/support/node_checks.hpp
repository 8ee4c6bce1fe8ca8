#pragma once
// JavaScript checks run by a real JavaScript engine (Node.js).
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.hpp"

namespace test_support {

// Runs `checks` with Node.js. The script defines `checks`, an object whose properties are named
// checks (functions, possibly async); a runner appended to it awaits each one in turn, prints
// "FAIL <name>: <message>" for each that throws and exits with 1 when any failed, 0 otherwise.
// The script is written to checks.js in `dir`, and Node.js gets `args` after its path.
std::expected<platform::ProcessOutput, platform::SysError> run_node_checks(
    const std::filesystem::path& dir, std::string_view checks,
    const std::vector<std::string>& args);

}  // namespace test_support
