// Known folders, the temporary folder and the executable's folder.
#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include <string>
#include <vector>

#include "platform/error.hpp"
#include "platform/folders.hpp"
#include "system_folders.hpp"

namespace platform {
namespace {

std::expected<std::filesystem::path, std::string> known_folder(REFKNOWNFOLDERID id) {
  PWSTR raw = nullptr;
  const HRESULT hr = SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &raw);
  // The buffer is freed whatever the outcome, as the API asks.
  std::filesystem::path path;
  if (SUCCEEDED(hr) && raw) path = raw;
  CoTaskMemFree(raw);
  if (FAILED(hr)) return std::unexpected(SysError::from_code(static_cast<int>(hr)).display());
  if (path.empty()) return std::unexpected(std::string("the known folder has no path"));
  return path;
}

// GetSystemDirectoryW or GetWindowsDirectoryW: both report the size they need the same way.
std::filesystem::path windows_folder(UINT (*get)(LPWSTR, UINT)) {
  std::wstring buf(MAX_PATH + 1, L'\0');
  for (;;) {
    const UINT n = get(buf.data(), static_cast<UINT>(buf.size()));
    if (n == 0) return {};
    if (n < buf.size()) {
      buf.resize(n);
      return std::filesystem::path(buf);
    }
    buf.resize(n);  // n is the size needed, terminator included
  }
}

}  // namespace

std::filesystem::path win32::system_directory() { return windows_folder(GetSystemDirectoryW); }

std::filesystem::path win32::windows_directory() { return windows_folder(GetWindowsDirectoryW); }

std::expected<std::filesystem::path, std::string> local_data_dir() {
  return known_folder(FOLDERID_LocalAppData);
}

std::expected<std::filesystem::path, std::string> documents_dir() {
  return known_folder(FOLDERID_Documents);
}

std::filesystem::path temp_dir() {
  // GetTempPathW: TMP, else TEMP, else USERPROFILE, else the Windows folder; always a path.
  std::vector<wchar_t> buf(MAX_PATH + 1);
  for (;;) {
    const DWORD n = GetTempPathW(static_cast<DWORD>(buf.size()), buf.data());
    if (n == 0) return std::filesystem::path(L"C:\\Windows\\Temp\\");
    if (n < buf.size()) return std::filesystem::path(std::wstring(buf.data(), n));
    buf.resize(n + 1);
  }
}

std::expected<std::filesystem::path, std::string> executable_dir() {
  std::vector<wchar_t> buf(MAX_PATH);
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return std::unexpected(SysError::last().display());
    if (n < buf.size()) return std::filesystem::path(std::wstring(buf.data(), n)).parent_path();
    if (buf.size() >= 32768)
      return std::unexpected(SysError::from_code(ERROR_INSUFFICIENT_BUFFER).display());
    buf.resize(buf.size() * 2);  // truncated: try a bigger buffer
  }
}

}  // namespace platform
