#pragma once
// Where the integrity check takes `icacls` from on Windows.
#include <filesystem>
#include <optional>

namespace zevo {

// The system folder's icacls.exe (GetSystemDirectoryW), as a full path: the check never runs a
// program named icacls that happens to lie in the current folder. Nullopt when the system
// folder cannot be had.
std::optional<std::filesystem::path> system_icacls_path();

}  // namespace zevo
