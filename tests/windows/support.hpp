#pragma once
// Helpers shared by the Windows test cases.
#include <windows.h>

#include <filesystem>
#include <string>

namespace wintest {

// A fresh folder under the temporary folder, removed when dropped.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The folder of the running test program, where its helper programs are built.
std::filesystem::path test_bin_dir();
std::filesystem::path child_probe();

// Sets (or unsets, with nullptr) an environment variable and restores it when dropped.
class ScopedEnv {
 public:
  ScopedEnv(const wchar_t* name, const wchar_t* value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::wstring name_, old_;
  bool had_ = false;
};

}  // namespace wintest
