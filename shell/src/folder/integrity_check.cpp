#include "folder/integrity_check.hpp"

#include <cstdlib>
#include <system_error>

#include <unistd.h>

#include "platform/env.hpp"
#include "platform/process.hpp"
#include "platform/text.hpp"

namespace zevo {

namespace {

bool line_has_label(std::string_view line) {
  const std::string lower = platform::text_lower(line);
  const bool label = lower.find("nivel obligatorio bajo") != std::string::npos ||
                     lower.find("low mandatory level") != std::string::npos;
  return label && lower.find("(oi)(ci)") != std::string::npos;
}

bool is_executable_file(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::is_regular_file(p, ec) && ::access(p.c_str(), X_OK) == 0;
}

}  // namespace

bool icacls_reports_low_label(int exit_code, std::string_view stdout_bytes) {
  if (exit_code != 0) return false;
  const std::string text = platform::utf8_lossy(stdout_bytes);
  std::string_view rest = text;
  while (!rest.empty()) {
    const auto lf = rest.find('\n');
    std::string_view line = rest.substr(0, lf);
    if (lf != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    if (line_has_label(line)) return true;  // the first passing line decides
    if (lf == std::string_view::npos) break;
    rest.remove_prefix(lf + 1);
  }
  return false;
}

std::optional<std::filesystem::path> find_icacls(
    const std::optional<std::filesystem::path>& exe_dir) {
  if (exe_dir && is_executable_file(*exe_dir / "icacls")) return *exe_dir / "icacls";
  const auto path = platform::env_read("PATH");
  if (!path) return std::nullopt;
  std::string_view rest = *path;
  while (true) {
    const auto colon = rest.find(':');
    const std::filesystem::path dir(std::string(rest.substr(0, colon)));
    // Empty and relative entries name the current folder (or one below it): skipped.
    if (dir.is_absolute() && is_executable_file(dir / "icacls")) return dir / "icacls";
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

bool folder_has_low_integrity(const std::optional<std::filesystem::path>& icacls,
                              const std::string& folder) {
  if (!icacls) return false;
  platform::SpawnOptions opts;
  opts.program = *icacls;
  opts.args = {folder};
  opts.pipe_stdout = true;
  opts.pipe_stderr = true;
  opts.stdin_null = true;
  const auto run = platform::process_output(opts);
  if (!run) return false;  // not started, not read or not waited for: refused, not reported
  return icacls_reports_low_label(run->exit_code, run->out);
}

}  // namespace zevo
