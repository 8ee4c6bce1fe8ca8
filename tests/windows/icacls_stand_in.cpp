// A stand-in for the system's icacls.exe, for the integrity check's tests. Given one folder, it
// echoes the folder first, as the real tool does, and answers by how the folder's own name
// begins:
//   labelled...    the low mandatory label that files and subfolders inherit; exit code 0
//   unlabelled...  permissions without a label; exit code 0
//   failing...     an error on standard error and exit code 5, with the label on standard
//                  output all the same (so only the exit code can tell)
// Anything else (or not exactly one argument) is a usage error, exit code 87.
#include <windows.h>

#include <filesystem>
#include <string>

#include "platform/fs.hpp"

namespace {

void write(DWORD stream, const std::string& text) {
  DWORD done = 0;
  WriteFile(GetStdHandle(stream), text.data(), static_cast<DWORD>(text.size()), &done, nullptr);
}

constexpr const char* kLabel = " Mandatory Label\\Low Mandatory Level:(OI)(CI)(NW)\r\n";

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    write(STD_ERROR_HANDLE, "icacls stand-in: one folder expected\r\n");
    return 87;
  }
  const std::filesystem::path folder(argv[1]);
  const std::wstring name = folder.filename().wstring();
  const std::string echo = platform::path_display(folder);
  if (name.starts_with(L"labelled")) {
    write(STD_OUTPUT_HANDLE,
          echo + " BUILTIN\\Administrators:(OI)(CI)(F)\r\n" + kLabel +
              "\r\nSuccessfully processed 1 files; Failed processing 0 files\r\n");
    return 0;
  }
  if (name.starts_with(L"unlabelled")) {
    write(STD_OUTPUT_HANDLE,
          echo + " BUILTIN\\Administrators:(OI)(CI)(F)\r\n" +
              "\r\nSuccessfully processed 1 files; Failed processing 0 files\r\n");
    return 0;
  }
  if (name.starts_with(L"failing")) {
    write(STD_OUTPUT_HANDLE, echo + kLabel);
    write(STD_ERROR_HANDLE, echo + ": Access is denied.\r\n");
    return 5;
  }
  write(STD_ERROR_HANDLE, "icacls stand-in: no answer for " + echo + "\r\n");
  return 87;
}
