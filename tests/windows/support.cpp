/*
 * Backs the Windows test helpers: temporary folders named per process and per instance and removed
 * on destruction, the running program's folder, and environment changes undone on destruction.
 * ScopedEnv records whether and how a variable was set before changing it, so its destructor
 * restores either the old text or the variable's absence.
 */
#include "support.hpp"

#include <atomic>
#include <vector>

namespace wintest {

TempDir::TempDir() {
  static std::atomic<unsigned> n{0};
  path_ = std::filesystem::temp_directory_path() /
          (L"zevo-wintest-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(n++));
  std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::filesystem::path test_bin_dir() {
  std::vector<wchar_t> buf(32768);
  const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
  return std::filesystem::path(std::wstring(buf.data(), n)).parent_path();
}

std::filesystem::path child_probe() { return test_bin_dir() / L"zevo_child_probe.exe"; }

ScopedEnv::ScopedEnv(const wchar_t* name, const wchar_t* value) : name_(name) {
  std::vector<wchar_t> buf(32768);
  SetLastError(0);
  const DWORD n = GetEnvironmentVariableW(name, buf.data(), static_cast<DWORD>(buf.size()));
  // A zero length with the error still cleared means set but empty, so the variable is restored as
  // empty rather than removed.
  had_ = n > 0 || GetLastError() != ERROR_ENVVAR_NOT_FOUND;
  old_.assign(buf.data(), n);
  SetEnvironmentVariableW(name, value);
}

ScopedEnv::~ScopedEnv() { SetEnvironmentVariableW(name_.c_str(), had_ ? old_.c_str() : nullptr); }

}  // namespace wintest
