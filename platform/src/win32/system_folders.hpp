#pragma once
// The Windows installation's own folders, for the files of this layer that look programs up.
#include <filesystem>

namespace platform::win32 {

// The system folder (GetSystemDirectoryW) and the Windows folder (GetWindowsDirectoryW), however
// long; empty when the system cannot give them.
std::filesystem::path system_directory();
std::filesystem::path windows_directory();

}  // namespace platform::win32
