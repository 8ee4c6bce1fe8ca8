// Whole-file reads and writes, and atomic replacement, through the wide API.
#include <windows.h>

#include <atomic>
#include <memory>
#include <string>

#include "handle.hpp"
#include "owner_only.hpp"
#include "platform/fs.hpp"

namespace platform {
namespace {

using win32::Handle;

// Writes in slices of at most 1 GiB (1 << 30) because WriteFile takes a DWORD count; an empty
// `bytes` writes nothing and succeeds.
std::expected<void, SysError> write_all(HANDLE h, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD done = 0;
    const DWORD chunk = bytes.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(bytes.size());
    if (!WriteFile(h, bytes.data(), chunk, &done, nullptr))
      return std::unexpected(SysError::last());
    // A write that succeeds but moves no bytes would loop forever, so it ends the loop as
    // ERROR_WRITE_FAULT.
    if (done == 0) return std::unexpected(SysError::from_code(ERROR_WRITE_FAULT));
    bytes.remove_prefix(done);
  }
  return {};
}

// Whether the open file is a plain file on disk: a device, a pipe, a folder or a reparse point
// (a link or junction opened as itself) is an error.
std::expected<void, SysError> plain_file(HANDLE h) {
  // Devices and pipes fail here as ERROR_INVALID_FUNCTION, while folders and reparse points fail
  // below as ERROR_CANT_ACCESS_FILE.
  if (GetFileType(h) != FILE_TYPE_DISK)
    return std::unexpected(SysError::from_code(ERROR_INVALID_FUNCTION));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(h, &info)) return std::unexpected(SysError::last());
  if (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))
    return std::unexpected(SysError::from_code(ERROR_CANT_ACCESS_FILE));
  return {};
}

}  // namespace

// OPEN_ALWAYS creates the file when it is missing instead of truncating on open; if writing fails
// partway, the file keeps only what was written so far.
std::expected<void, SysError> write_file(const std::filesystem::path& path,
                                         std::string_view bytes) {
  // Opened without following a reparse point at the name and emptied only once it is known to
  // be a plain file on disk.
  Handle h(CreateFileW(path.c_str(), GENERIC_WRITE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!h) return std::unexpected(SysError::last());
  if (auto plain = plain_file(h.get()); !plain) return plain;
  if (!SetEndOfFile(h.get())) return std::unexpected(SysError::last());  // at offset 0: empty
  return write_all(h.get(), bytes);
}

std::expected<void, SysError> replace_file_atomically(const std::filesystem::path& path,
                                                      std::string_view bytes, FileAccess access) {
  const bool owner_only = access == FileAccess::owner_only;
  static std::atomic<unsigned> counter{0};
  // The temporary file sits beside the target: "cfg.json" becomes "cfg.json.1234.0.tmp" on process
  // 1234's first call. The process id and the shared atomic counter keep concurrent writers on
  // different names.
  std::filesystem::path tmp = path;
  tmp +=
      L"." + std::to_wstring(GetCurrentProcessId()) + L"." + std::to_wstring(counter++) + L".tmp";

  // Declared outside the branch because `sa` points into it and CreateFileW reads it below.
  win32::LocalSecurityDescriptor sd;
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, FALSE};
  if (owner_only) {
    auto d = win32::owner_only_descriptor(win32::OwnerOnlyScope::object);
    if (!d) return std::unexpected(d.error());
    sd = std::move(*d);
    sa.lpSecurityDescriptor = sd.get();
  }
  {
    // CREATE_NEW fails rather than reuse a name that is already taken, and share mode 0 keeps
    // other openers out while the file is written.
    Handle h(CreateFileW(tmp.c_str(), GENERIC_WRITE, 0, owner_only ? &sa : nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h) return std::unexpected(SysError::last());
    auto written = write_all(h.get(), bytes);
    // The data is flushed to disk before the rename, so the name never points at contents still in
    // the cache.
    if (written && !FlushFileBuffers(h.get())) written = std::unexpected(SysError::last());
    if (!written) {
      // The handle was opened with no sharing, so it is closed first or the delete would be
      // refused.
      h.reset();
      DeleteFileW(tmp.c_str());
      return written;
    }
  }
  // The inner block has already closed the temporary file's handle. The move replaces any existing
  // target and returns only once the move has reached the disk.
  if (!MoveFileExW(tmp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const SysError e = SysError::last();
    DeleteFileW(tmp.c_str());
    return std::unexpected(e);
  }
  return {};
}

// Reads 64 KiB at a time until ReadFile reports 0 bytes; an empty file yields an empty string.
std::expected<std::string, SysError> read_file(const std::filesystem::path& path) {
  Handle h(CreateFileW(path.c_str(), GENERIC_READ,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h) return std::unexpected(SysError::last());
  if (auto plain = plain_file(h.get()); !plain) return std::unexpected(plain.error());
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
