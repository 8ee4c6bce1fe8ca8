// Whole-file reads and writes through the wide API.
#include <windows.h>

#include <sddl.h>

#include <atomic>
#include <memory>
#include <string>

#include "handle.hpp"
#include "platform/fs.hpp"

namespace platform {
namespace {

using win32::Handle;

std::expected<void, SysError> write_all(HANDLE h, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD done = 0;
    const DWORD chunk = bytes.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(bytes.size());
    if (!WriteFile(h, bytes.data(), chunk, &done, nullptr))
      return std::unexpected(SysError::last());
    if (done == 0) return std::unexpected(SysError::from_code(ERROR_WRITE_FAULT));
    bytes.remove_prefix(done);
  }
  return {};
}

struct LocalDeleter {
  void operator()(void* p) const { LocalFree(p); }
};

// A protected DACL that grants the current user alone full access (no inherited entries).
std::expected<std::unique_ptr<void, LocalDeleter>, SysError> owner_only_descriptor() {
  HANDLE token_raw = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token_raw))
    return std::unexpected(SysError::last());
  Handle token(token_raw);
  DWORD size = 0;
  GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  std::string buf(size, '\0');
  if (size == 0 || !GetTokenInformation(token.get(), TokenUser, buf.data(), size, &size)) {
    return std::unexpected(SysError::last());
  }
  wchar_t* sid_text = nullptr;
  if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buf.data())->User.Sid, &sid_text)) {
    return std::unexpected(SysError::last());
  }
  const std::wstring sddl = L"D:P(A;;FA;;;" + std::wstring(sid_text) + L")";
  LocalFree(sid_text);
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &sd,
                                                            nullptr)) {
    return std::unexpected(SysError::last());
  }
  return std::unique_ptr<void, LocalDeleter>(sd);
}

}  // namespace

std::expected<void, SysError> write_file(const std::filesystem::path& path,
                                         std::string_view bytes) {
  Handle h(CreateFileW(path.c_str(), GENERIC_WRITE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h) return std::unexpected(SysError::last());
  return write_all(h.get(), bytes);
}

std::expected<void, SysError> replace_file_atomically(const std::filesystem::path& path,
                                                      std::string_view bytes, FileAccess access) {
  const bool owner_only = access == FileAccess::owner_only;
  static std::atomic<unsigned> counter{0};
  std::filesystem::path tmp = path;
  tmp +=
      L"." + std::to_wstring(GetCurrentProcessId()) + L"." + std::to_wstring(counter++) + L".tmp";

  std::unique_ptr<void, LocalDeleter> sd;
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, FALSE};
  if (owner_only) {
    auto d = owner_only_descriptor();
    if (!d) return std::unexpected(d.error());
    sd = std::move(*d);
    sa.lpSecurityDescriptor = sd.get();
  }
  {
    Handle h(CreateFileW(tmp.c_str(), GENERIC_WRITE, 0, owner_only ? &sa : nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h) return std::unexpected(SysError::last());
    auto written = write_all(h.get(), bytes);
    if (written && !FlushFileBuffers(h.get())) written = std::unexpected(SysError::last());
    if (!written) {
      h.reset();
      DeleteFileW(tmp.c_str());
      return written;
    }
  }
  if (!MoveFileExW(tmp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const SysError e = SysError::last();
    DeleteFileW(tmp.c_str());
    return std::unexpected(e);
  }
  return {};
}

std::expected<std::string, SysError> read_file(const std::filesystem::path& path) {
  Handle h(CreateFileW(path.c_str(), GENERIC_READ,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h) return std::unexpected(SysError::last());
  std::string out;
  char buf[65536];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(h.get(), buf, sizeof buf, &got, nullptr))
      return std::unexpected(SysError::last());
    if (got == 0) return out;
    out.append(buf, got);
  }
}

}  // namespace platform
