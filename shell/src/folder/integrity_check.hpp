#pragma once
// The integrity check of a chosen working folder: `icacls` must report a low mandatory label
// that files and subfolders inherit, or the agent engine cannot write there.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zevo {

// Whether `icacls`' exit code and standard output (raw bytes) for `folder` show the inherited
// low label: exit code 0 and one output line that, lower-cased, holds "nivel obligatorio bajo"
// or "low mandatory level" together with "(oi)(ci)". Lines end at LF (a CR before it dropped);
// text after the last LF is a line too. The output starts with the folder as it was given; that
// echo is removed first, whole (a name may hold line feeds), so that a folder's own name can
// never pass for its label.
bool icacls_reports_low_label(int exit_code, std::string_view stdout_bytes,
                              std::string_view folder);

// Runs `icacls <folder>` and applies the check. A program that cannot be started, read or
// waited for (or none at all) refuses the folder.
bool folder_has_low_integrity(const std::optional<std::filesystem::path>& icacls,
                              const std::string& folder);

}  // namespace zevo
