// The folder dialog's steps over FolderDialogCom. Portable: the Windows binding lives in
// win32/folder_dialog.cpp, and the unit tests drive these steps with a recording fake.
#include <cstdio>
#include <expected>
#include <string>
#include <utility>

#include "folder/folder_dialog_com.hpp"
#include "platform/text.hpp"

namespace zevo {
namespace {

void trim_end(std::string& s) {
  const std::string_view kept = platform::text_trim(s);
  if (kept.empty()) {
    s.clear();
  } else {
    s.resize(static_cast<std::size_t>(kept.data() + kept.size() - s.data()));
  }
}

}  // namespace

std::string platform_error_text(HResult hr, const std::optional<std::u16string>& description,
                                std::u16string_view system_message) {
  std::string text =
      platform::utf16_lossy(description ? std::u16string_view(*description) : system_message);
  trim_end(text);
  char code[16];
  std::snprintf(code, sizeof code, "0x%08X", static_cast<std::uint32_t>(hr));
  if (text.empty()) return code;
  return text + " (" + code + ")";
}

FolderDialogResult run_folder_dialog(FolderDialogCom& com, void* owner, std::string_view title) {
  auto fail = [](const char* prefix, std::string text) {
    return FolderDialogFailed{prefix + std::move(text)};
  };
  // The error text of the call that just failed, taken from the thread's error information.
  auto error_text = [&com](HResult hr) {
    auto description = com.take_error_description();
    return platform_error_text(hr, description,
                               description ? std::u16string() : com.system_message(hr));
  };
  // A call that reported success without giving its object: no error information, code 0.
  auto no_object_text = [&com] {
    return platform_error_text(0, std::nullopt, com.system_message(0));
  };

  // 1. Apartment. Every success code (also "already in an apartment") is balanced at the end.
  const HResult init = com.co_initialize();
  if (init < 0) return fail("No se pudo iniciar el diálogo del sistema: ", error_text(init));

  struct Apartment {
    FolderDialogCom& com;
    ~Apartment() { com.co_uninitialize(); }
  } apartment{com};

  // Objects are released in reverse order of their making: declared after the apartment, so
  // they go before it.
  struct Object {
    FolderDialogCom& com;
    void* ptr = nullptr;
    ~Object() {
      if (ptr) com.release(ptr);
    }
  };

  // 2. The dialog.
  Object dialog{com};
  HResult hr = com.create_dialog(&dialog.ptr);
  if (hr < 0) return fail("No se pudo crear el selector de carpetas: ", error_text(hr));
  if (!dialog.ptr) return fail("No se pudo crear el selector de carpetas: ", no_object_text());

  // 3. Options: the default options are replaced, not extended.
  hr = com.set_options(dialog.ptr, kFolderDialogOptions);
  if (hr < 0) return fail("No se pudo configurar el selector: ", error_text(hr));

  // 4. Caption, as a NUL-terminated UTF-16 copy freed right after the call.
  {
    const std::u16string caption = platform::utf8_to_utf16(title);
    hr = com.set_title(dialog.ptr, caption.c_str());
  }
  if (hr < 0) return fail("No se pudo titular el selector: ", error_text(hr));

  // 5. Show; returns when the user closes the dialog.
  hr = com.show(dialog.ptr, owner);
  if (hr == kHrCancelled) {
    com.discard_error_info();
    return FolderNotChosen{};
  }
  if (hr < 0) return fail("El selector de carpetas falló: ", error_text(hr));

  // 6. The chosen item.
  Object item{com};
  hr = com.get_result(dialog.ptr, &item.ptr);
  if (hr < 0) return fail("No se pudo leer la carpeta elegida: ", error_text(hr));
  if (!item.ptr) return fail("No se pudo leer la carpeta elegida: ", no_object_text());

  // 7. Its file-system path, in a buffer the system allocated.
  char16_t* path = nullptr;
  hr = com.get_display_name(item.ptr, kSigdnFilesysPath, &path);
  if (hr < 0) {
    if (path) com.free_path(path);
    return fail("La carpeta elegida no tiene ruta: ", error_text(hr));
  }

  if (!path) return fail("La carpeta elegida no tiene ruta: ", no_object_text());

  // 8. Strict decoding; the buffer is freed once it is done, whatever its outcome.
  std::expected<std::string, std::string> decoded =
      platform::utf16_to_utf8(std::u16string_view(path));
  com.free_path(path);
  if (!decoded) return fail("La ruta elegida no es válida: ", decoded.error());
  return FolderChosen{std::move(*decoded)};
}

}  // namespace zevo
