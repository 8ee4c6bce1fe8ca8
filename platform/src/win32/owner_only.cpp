// Owner-only security descriptors, written in SDDL for the SID of the process's user.
#include "owner_only.hpp"

#include <sddl.h>

#include "handle.hpp"

namespace platform::win32 {

// The first GetTokenInformation call, with no buffer, only reports the size needed. A size of 0
// after it means the query failed, and that error is returned.
std::expected<std::string, SysError> token_information(TOKEN_INFORMATION_CLASS what) {
  HANDLE token_raw = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token_raw))
    return std::unexpected(SysError::last());
  Handle token(token_raw);
  DWORD size = 0;
  GetTokenInformation(token.get(), what, nullptr, 0, &size);
  std::string buf(size, '\0');
  if (size == 0 || !GetTokenInformation(token.get(), what, buf.data(), size, &size))
    return std::unexpected(SysError::last());
  return buf;
}

std::expected<LocalSecurityDescriptor, SysError> owner_only_descriptor(OwnerOnlyScope scope) {
  auto user = token_information(TokenUser);
  if (!user) return std::unexpected(user.error());
  wchar_t* sid_text = nullptr;
  if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user->data())->User.Sid, &sid_text))
    return std::unexpected(SysError::last());
  // With OICI the entry is inherited by files and subfolders made inside. The text then reads
  // D:P(A;OICI;FA;;;<sid>): a protected list with one allow entry granting full file access.
  const std::wstring flags = scope == OwnerOnlyScope::folder_and_contents ? L"OICI" : L"";
  const std::wstring sddl = L"D:P(A;" + flags + L";FA;;;" + std::wstring(sid_text) + L")";
  LocalFree(sid_text);
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &sd,
                                                            nullptr))
    return std::unexpected(SysError::last());
  // The system allocated this descriptor for LocalFree, which LocalDeleter calls when the
  // descriptor is dropped.
  return LocalSecurityDescriptor(sd);
}

}  // namespace platform::win32
