// The program's executable: windowed subsystem, icon group, version block and manifest.
#include <windows.h>

#include <fstream>
#include <set>
#include <vector>

#include "check.hpp"
#include "platform/folders.hpp"

namespace {

std::filesystem::path program() { return platform::executable_dir().value() / L"zevo-veda.exe"; }

struct Module {
  // Loaded as a data file and image resource so that resources can be read without running any of
  // the program's code; h is null when the file cannot be loaded, which each test checks before
  // use.
  HMODULE h = LoadLibraryExW(program().c_str(), nullptr,
                             LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ~Module() {
    // Freed only when the load succeeded.
    if (h) FreeLibrary(h);
  }
};

// Returns one resource's raw bytes, or an empty string when it is absent; the length comes from
// SizeofResource, so embedded zero bytes are kept.
std::string resource(HMODULE m, LPCWSTR name, LPCWSTR type) {
  HRSRC r = FindResourceW(m, name, type);
  if (!r) return {};
  HGLOBAL g = LoadResource(m, r);
  const auto* p = static_cast<const char*>(LockResource(g));
  return p ? std::string(p, SizeofResource(m, r)) : std::string();
}

std::wstring version_string(const std::vector<char>& block, const wchar_t* name) {
  // The key names the string table for language 0000 and code page 04b0, the same pair the
  // translation check expects.
  const std::wstring key = std::wstring(L"\\StringFileInfo\\000004b0\\") + name;
  void* value = nullptr;
  UINT len = 0;
  if (!VerQueryValueW(block.data(), key.c_str(), &value, &len) || !value) return L"<none>";
  // For string values the length counts wide characters and may include the terminator, which the
  // loop strips so comparisons with plain literals hold.
  std::wstring s(static_cast<const wchar_t*>(value), len);
  while (!s.empty() && s.back() == L'\0') s.pop_back();
  return s;
}

}  // namespace

TEST_CASE("executable: a 64-bit windowed program") {
  std::ifstream f(program(), std::ios::binary);
  REQUIRE(f.good());
  std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  REQUIRE(bytes.size() > sizeof(IMAGE_DOS_HEADER));
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(bytes.data());
  // e_lfanew is the file offset of the NT headers, where Machine and Subsystem are read.
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(bytes.data() + dos->e_lfanew);
  CHECK_EQ(nt->FileHeader.Machine, static_cast<WORD>(IMAGE_FILE_MACHINE_AMD64));
  CHECK_EQ(nt->OptionalHeader.Subsystem, static_cast<WORD>(IMAGE_SUBSYSTEM_WINDOWS_GUI));
}

TEST_CASE("executable: icon group 32512 holds the seven sizes at 32 bits per pixel") {
  Module m;
  REQUIRE(m.h != nullptr);
  const std::string group = resource(m.h, MAKEINTRESOURCEW(32512), RT_GROUP_ICON);
  REQUIRE(group.size() >= 6);
  // The group directory is a 6-byte header whose entry count is the WORD at offset 4, followed by
  // 14-byte entries; the next size check keeps every entry inside the data.
  const auto count = *reinterpret_cast<const WORD*>(group.data() + 4);
  REQUIRE(group.size() >= 6 + count * 14u);
  std::set<int> sizes;
  for (unsigned i = 0; i < count; ++i) {
    const auto* e = reinterpret_cast<const unsigned char*>(group.data() + 6 + i * 14);
    // A width or height byte of 0 stands for 256, so the largest image is recorded as 256.
    const int w = e[0] ? e[0] : 256, h = e[1] ? e[1] : 256;
    CHECK_EQ(w, h);
    // The bit count is the WORD at offset 6 of each entry.
    CHECK_EQ(*reinterpret_cast<const WORD*>(e + 6), static_cast<WORD>(32));
    sizes.insert(w);
  }
  CHECK(sizes == (std::set<int>{16, 24, 32, 48, 64, 128, 256}));
  // Checking the count as well as the set catches duplicate sizes, which the set would fold
  // together.
  CHECK_EQ(count, static_cast<WORD>(7));
}

TEST_CASE("executable: version block 0.1.0 with its strings, language neutral, Unicode") {
  const DWORD size = GetFileVersionInfoSizeW(program().c_str(), nullptr);
  REQUIRE(size > 0);
  std::vector<char> block(size);
  REQUIRE(GetFileVersionInfoW(program().c_str(), 0, size, block.data()));
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT len = 0;
  REQUIRE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &len) && fixed);
  // The major version is the high word and the minor the low word of the MS half, and the patch is
  // the high word of the LS half: 0.1.0 gives (0 << 16) | 1 = 1 and 0.
  CHECK_EQ(fixed->dwFileVersionMS, static_cast<DWORD>(0x00000001));
  CHECK_EQ(fixed->dwFileVersionLS, static_cast<DWORD>(0));
  CHECK_EQ(fixed->dwProductVersionMS, static_cast<DWORD>(0x00000001));
  CHECK_EQ(fixed->dwProductVersionLS, static_cast<DWORD>(0));
  CHECK_EQ(fixed->dwFileOS, static_cast<DWORD>(VOS_NT));
  CHECK_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));

  WORD* translation = nullptr;
  REQUIRE(VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation",
                         reinterpret_cast<void**>(&translation), &len));
  // The translation value is a language WORD then a code page WORD, and len is in bytes, so 4
  // covers the first pair.
  REQUIRE(len >= 4);
  CHECK_EQ(translation[0], static_cast<WORD>(0x0000));
  CHECK_EQ(translation[1], static_cast<WORD>(0x04B0));

  CHECK(version_string(block, L"CompanyName") == L"rovizuzu");
  CHECK(version_string(block, L"FileDescription") == L"ZEVO Veda");
  CHECK(version_string(block, L"FileVersion") == L"0.1.0");
  CHECK(version_string(block, L"ProductName") == L"ZEVO Veda");
  CHECK(version_string(block, L"ProductVersion") == L"0.1.0");
}

TEST_CASE("executable: the manifest depends on common controls 6.0 and says nothing else") {
  Module m;
  REQUIRE(m.h != nullptr);
  const std::string manifest = resource(m.h, MAKEINTRESOURCEW(1), RT_MANIFEST);
  REQUIRE(!manifest.empty());
  CHECK(manifest.find("name=\"Microsoft.Windows.Common-Controls\"") != std::string::npos);
  CHECK(manifest.find("version=\"6.0.0.0\"") != std::string::npos);
  CHECK(manifest.find("processorArchitecture=\"*\"") != std::string::npos);
  CHECK(manifest.find("language=\"*\"") != std::string::npos);
  // Any of these elements would mean the manifest says more than the common-controls dependency.
  for (const char* absent : {"requestedExecutionLevel", "dpiAware", "supportedOS", "trustInfo"}) {
    CHECK(manifest.find(absent) == std::string::npos);
  }
}

TEST_CASE("executable: the program starts and decodes its default window icon") {
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  // Quoted so a path with spaces stays one argument, and kept in a writable string because
  // CreateProcessW may write to that buffer.
  std::wstring line = L"\"" + program().wstring() + L"\"";
  REQUIRE(CreateProcessW(program().c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                         nullptr, &si, &pi));
  CHECK_EQ(WaitForSingleObject(pi.hProcess, 30000), static_cast<DWORD>(WAIT_OBJECT_0));
  // Starts at 99 so that, if GetExitCodeProcess fails, the last check fails instead of passing on
  // 0.
  DWORD code = 99;
  GetExitCodeProcess(pi.hProcess, &code);
  // Both handles from CreateProcessW are closed once the exit code has been read.
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  CHECK_EQ(code, static_cast<DWORD>(0));
}
