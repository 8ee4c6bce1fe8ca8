// A child program for the process tests. Modes (argv[1]):
//   env NAME...      one line per variable on stdout: NAME=value, or NAME unset; one line on
//                    stderr; also says whether the process has a console window
//   args ARG...      each argument on its own line, between brackets
//   sleep            waits forever (until terminated)
//   flood N          N bytes to stdout and N bytes to stderr, alternating in small pieces
//   exit N           exits with code N
//   stdin            copies standard input to standard output
//   stderr-line TXT  one diagnostic line through the platform layer
//   fail-fast        registers an exit handler, then takes the fail-fast end
//   record FILE ARG  writes ARG to FILE (a stand-in for a URL handler)
//   handle VALUE     the path of the file that handle VALUE (decimal) names here, or "none"
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/env.hpp"
#include "platform/fail_fast.hpp"
#include "platform/fs.hpp"
#include "platform/stderr_line.hpp"
#include "platform/text.hpp"

namespace {

void out(HANDLE h, const std::string& s) {
  DWORD done = 0;
  WriteFile(h, s.data(), static_cast<DWORD>(s.size()), &done, nullptr);
}

std::string narrow(const wchar_t* w) {
  return platform::utf16_lossy(reinterpret_cast<const char16_t*>(w));
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  const HANDLE so = GetStdHandle(STD_OUTPUT_HANDLE), se = GetStdHandle(STD_ERROR_HANDLE);
  if (argc < 2) return 2;
  const std::wstring mode = argv[1];
  if (mode == L"env") {
    for (int i = 2; i < argc; ++i) {
      const std::string name = narrow(argv[i]);
      auto v = platform::env_read(name);
      out(so, v ? name + "=" + *v + "\n" : name + " unset\n");
    }
    out(so, GetConsoleWindow() ? "console-window\n" : "no-console-window\n");
    out(se, "probe stderr\n");
    return 0;
  }
  if (mode == L"args") {
    for (int i = 2; i < argc; ++i) out(so, "[" + narrow(argv[i]) + "]\n");
    return 0;
  }
  if (mode == L"sleep") {
    out(so, "sleeping\n");
    Sleep(INFINITE);
  }
  if (mode == L"flood" && argc > 2) {
    long left = std::wcstol(argv[2], nullptr, 10);
    const std::string chunk(1000, 'o'), echunk(1000, 'e');
    while (left > 0) {
      const std::size_t n = left < 1000 ? static_cast<std::size_t>(left) : 1000;
      out(so, chunk.substr(0, n));
      out(se, echunk.substr(0, n));
      left -= static_cast<long>(n);
    }
    return 0;
  }
  if (mode == L"exit" && argc > 2) return static_cast<int>(std::wcstol(argv[2], nullptr, 10));
  if (mode == L"stdin") {
    char buf[4096];
    DWORD got = 0;
    while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buf, sizeof buf, &got, nullptr) && got > 0) {
      out(so, std::string(buf, got));
    }
    return 0;
  }
  if (mode == L"stderr-line" && argc > 2) {
    platform::stderr_print(narrow(argv[2]));
    return 0;
  }
  if (mode == L"fail-fast") {
    std::atexit([] { out(GetStdHandle(STD_OUTPUT_HANDLE), "exit handler ran\n"); });
    out(so, "before\n");
    platform::fail_fast_exit();
  }
  if (mode == L"handle" && argc > 2) {
    const auto h =
        reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(std::wcstoll(argv[2], nullptr, 10)));
    wchar_t path[MAX_PATH * 2];
    const DWORD n = GetFinalPathNameByHandleW(h, path, MAX_PATH * 2, FILE_NAME_NORMALIZED);
    out(so, n > 0 && n < MAX_PATH * 2 ? narrow(path) + "\n" : std::string("none\n"));
    return 0;
  }
  if (mode == L"record" && argc > 3) {
    return platform::write_file(argv[2], narrow(argv[3])) ? 0 : 3;
  }
  return 2;
}
