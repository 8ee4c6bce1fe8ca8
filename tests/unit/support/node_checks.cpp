/*
 * Writes the caller's checks followed by a fixed runner into one Node.js script, runs it with node
 * and returns the captured output, or the error from starting the process.
 */
#include "node_checks.hpp"

#include <fstream>

namespace test_support {
namespace {

// Each check is awaited before the next starts, so async checks never overlap.
constexpr const char* kRunner = R"js(
(async () => {
  let failed = 0;
  for (const [name, check] of Object.entries(checks)) {
    try { await check(); } catch (e) { failed++; console.log("FAIL " + name + ": " + e.message); }
  }
  process.exit(failed ? 1 : 0);
})();
)js";

}  // namespace

std::expected<platform::ProcessOutput, platform::SysError> run_node_checks(
    const std::filesystem::path& dir, std::string_view checks,
    const std::vector<std::string>& args) {
  const auto script = dir / "checks.js";
  std::ofstream(script) << checks << kRunner;
  platform::SpawnOptions o;
  o.program = "node";
  o.args = {script.string()};
  o.args.insert(o.args.end(), args.begin(), args.end());
  return platform::process_output(o);
}

}  // namespace test_support
