/*
 * Runs `icacls` on a chosen folder and decides, from its exit code and output, whether the folder
 * carries an inherited low mandatory label. folder_has_low_integrity starts the tool with standard
 * input closed and collects its output, then hands it to icacls_reports_low_label, which drops the
 * echoed folder name, decodes the rest leniently and tests line by line with line_has_label.
 */
#include "folder/integrity_check.hpp"

#include "platform/process.hpp"
#include "platform/text.hpp"

namespace zevo {

namespace {

bool line_has_label(std::string_view line) {
  const std::string lower = platform::text_lower(line);
  const bool label = lower.find("nivel obligatorio bajo") != std::string::npos ||
                     lower.find("low mandatory level") != std::string::npos;
  // Both the Spanish and the English label count, but only on a line that also shows both
  // inheritance flags.
  return label && lower.find("(oi)(ci)") != std::string::npos;
}

}  // namespace

bool icacls_reports_low_label(int exit_code, std::string_view stdout_bytes,
                              std::string_view folder) {
  if (exit_code != 0) return false;
  // The echo is cut from the raw bytes, before lossy decoding could change them.
  if (stdout_bytes.starts_with(folder)) stdout_bytes.remove_prefix(folder.size());
  const std::string text = platform::utf8_lossy(stdout_bytes);
  std::string_view rest = text;
  while (!rest.empty()) {
    const auto lf = rest.find('\n');
    std::string_view line = rest.substr(0, lf);
    // A CR is dropped only before an LF; a final unterminated line keeps its CR.
    if (lf != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    if (line_has_label(line)) return true;  // the first passing line decides
    if (lf == std::string_view::npos) break;
    rest.remove_prefix(lf + 1);
  }
  return false;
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
  return icacls_reports_low_label(run->exit_code, run->out, folder);
}

}  // namespace zevo
