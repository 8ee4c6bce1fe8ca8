// The folder dialog's COM binding on a real apartment.
#include <windows.h>

#include <objbase.h>
#include <shobjidl.h>

#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

#include "check.hpp"
#include "folder/win32/folder_dialog.hpp"
#include "temp_dir.hpp"

using test_support::TempDir;

TEST_CASE("folder dialog: a thread already in a multithreaded apartment fails at the first step") {
  zevo::FolderDialogResult result;
  std::thread t([&] {
    REQUIRE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    result = zevo::pick_folder_dialog(nullptr, "Elegí la carpeta de trabajo");
    CoUninitialize();
  });
  t.join();
  const auto* failed = std::get_if<zevo::FolderDialogFailed>(&result);
  REQUIRE(failed != nullptr);
  // RPC_E_CHANGED_MODE, with the system's text for it when its message table has one (Wine 8
  // has none: then the code stands alone, without parentheses).
  zevo::ComFolderDialog com;
  const std::u16string text = com.system_message(static_cast<zevo::HResult>(0x80010106));
  const std::string prefix = "No se pudo iniciar el diálogo del sistema: ";
  CHECK_EQ(failed->message,
           prefix + zevo::platform_error_text(static_cast<zevo::HResult>(0x80010106), std::nullopt,
                                              text));
  CHECK_EQ(failed->message.substr(0, prefix.size()), prefix);
  if (!text.empty()) {
    const std::string code = " (0x80010106)";
    REQUIRE(failed->message.size() > prefix.size() + code.size());
    CHECK_EQ(failed->message.substr(failed->message.size() - code.size()), code);
  } else {
    CHECK_EQ(failed->message, prefix + "0x80010106");
  }
}

namespace {

// The real binding throughout, each call recorded.
class RecordedDialog : public zevo::ComFolderDialog {
 public:
  std::vector<std::string> calls;
  zevo::HResult show(void* dialog, void* owner) override {
    calls.push_back("Show");
    return ComFolderDialog::show(dialog, owner);
  }
  void discard_error_info() override {
    calls.push_back("GetErrorInfo(discard)");
    ComFolderDialog::discard_error_info();
  }
  void release(void* object) override {
    calls.push_back("Release");
    ComFolderDialog::release(object);
  }
  void co_uninitialize() override {
    calls.push_back("CoUninitialize");
    ComFolderDialog::co_uninitialize();
  }
};

// The real COM calls, except that the dialog is never shown: the "chosen" item is a real shell
// item made from a path, as the dialog would give it.
class UnshownDialog : public RecordedDialog {
 public:
  explicit UnshownDialog(std::wstring chosen) : chosen_(std::move(chosen)) {}
  DWORD options_read_back = 0;

  zevo::HResult set_options(void* dialog, std::uint32_t options) override {
    calls.push_back("SetOptions");
    const auto hr = ComFolderDialog::set_options(dialog, options);
    FILEOPENDIALOGOPTIONS now = 0;
    static_cast<IFileOpenDialog*>(dialog)->GetOptions(&now);
    options_read_back = now;
    return hr;
  }
  zevo::HResult show(void*, void*) override {
    calls.push_back("Show");
    return S_OK;
  }
  zevo::HResult get_result(void*, void** item) override {
    calls.push_back("GetResult");
    IShellItem* shell_item = nullptr;
    const HRESULT hr = SHCreateItemFromParsingName(chosen_.c_str(), nullptr, IID_IShellItem,
                                                   reinterpret_cast<void**>(&shell_item));
    *item = shell_item;
    return hr;
  }
  void free_path(char16_t* path) override {
    calls.push_back("CoTaskMemFree");
    ComFolderDialog::free_path(path);
  }

 private:
  std::wstring chosen_;
};

}  // namespace

TEST_CASE("folder dialog: the real dialog object takes the options and gives the item's path") {
  TempDir dir;
  const std::filesystem::path chosen = dir.path() / L"A\u00f1o \u00f1and\u00fa";
  std::filesystem::create_directory(chosen);
  UnshownDialog com(chosen.wstring());
  zevo::FolderDialogResult result;
  std::thread t(
      [&] { result = zevo::run_folder_dialog(com, nullptr, "Título"); });  // a fresh thread
  t.join();
  if (const auto* f = std::get_if<zevo::FolderDialogFailed>(&result)) {
    // Wine makes the dialog object only with a display: without one, step 2 fails for real,
    // and only the apartment is left.
    std::printf("    (no dialog object here: %s)\n", f->message.c_str());
    const std::string prefix = "No se pudo crear el selector de carpetas: ";
    CHECK_EQ(f->message.substr(0, prefix.size()), prefix);
    CHECK(com.calls == std::vector<std::string>{"CoUninitialize"});
    return;
  }
  const auto* folder = std::get_if<zevo::FolderChosen>(&result);
  REQUIRE(folder != nullptr);
  const auto u8 = chosen.u8string();
  CHECK_EQ(folder->path, std::string(u8.begin(), u8.end()));
  CHECK_EQ(com.options_read_back, static_cast<DWORD>(0x60));  // replaced, not extended
  CHECK(com.calls == (std::vector<std::string>{"SetOptions", "Show", "GetResult", "CoTaskMemFree",
                                               "Release", "Release", "CoUninitialize"}));
}

TEST_CASE("folder dialog: the shown dialog has its caption and owner, and cancel gives no folder") {
  const std::wstring caption = L"Eleg\u00ed la carpeta de trabajo";
  RecordedDialog com;
  zevo::FolderDialogResult result = zevo::FolderChosen{"<not run>"};
  std::wstring title_seen;
  HWND owner_seen = nullptr, owner = nullptr;
  std::atomic<bool> returned = false;
  std::thread t([&] {
    // The owner lives on the dialog's thread, whose modal loop also serves it.
    owner = CreateWindowExW(0, L"STATIC", L"main", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr,
                            nullptr, GetModuleHandleW(nullptr), nullptr);
    // The user: finds the dialog among the thread's visible windows, notes its caption and
    // owner, and presses Cancel.
    const DWORD dialog_thread = GetCurrentThreadId();
    std::thread user([&] {
      for (int i = 0; i < 600 && !returned; ++i) {  // up to 30 s on a loaded machine
        struct Search {
          HWND owner, found;
        } search{owner, nullptr};
        EnumThreadWindows(
            dialog_thread,
            [](HWND w, LPARAM p) -> BOOL {
              auto* s = reinterpret_cast<Search*>(p);
              if (w == s->owner || !IsWindowVisible(w)) return TRUE;
              s->found = w;
              return FALSE;
            },
            reinterpret_cast<LPARAM>(&search));
        if (HWND dialog = search.found) {
          wchar_t text[128] = {};
          GetWindowTextW(dialog, text, 128);
          title_seen = text;
          owner_seen = GetWindow(dialog, GW_OWNER);
          PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
          return;
        }
        Sleep(50);
      }
    });
    result = zevo::run_folder_dialog(com, owner, "Elegí la carpeta de trabajo");
    returned = true;  // without a display nothing was shown: the user stops looking
    user.join();
    if (owner) DestroyWindow(owner);
  });
  t.join();
  if (const auto* f = std::get_if<zevo::FolderDialogFailed>(&result)) {
    std::printf("    (no dialog object here: %s)\n", f->message.c_str());
    CHECK(com.calls == std::vector<std::string>{"CoUninitialize"});
    return;
  }
  REQUIRE(owner != nullptr);
  CHECK(std::holds_alternative<zevo::FolderNotChosen>(result));
  CHECK(title_seen == caption);
  CHECK(owner_seen == owner);
  CHECK(com.calls ==
        (std::vector<std::string>{"Show", "GetErrorInfo(discard)", "Release", "CoUninitialize"}));
}
