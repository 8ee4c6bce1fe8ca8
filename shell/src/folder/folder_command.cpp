#include "folder/folder_command.hpp"

#include <cstddef>
#include <utility>
#include <variant>

#include <nlohmann/json.hpp>

#include "folder/integrity_check.hpp"
#include "folder/system_folder_dialog.hpp"
#include "platform/fs.hpp"
#include "platform/process.hpp"
#include "platform/text.hpp"
#include "product.hpp"

namespace zevo {

namespace {

constexpr const char* kDefaultCaption = "Elegí la carpeta de trabajo";

// The longest caption shown, in characters: far more than a title bar shows, and at most 4,000
// bytes of UTF-8, under every limit a system puts on a window title (GTK cuts titles to 4,083
// bytes on Wayland; an X server refuses a window property past its request size, and GTK ends
// the program on that refusal).
constexpr std::size_t kMaxCaptionChars = 1000;

// The caption's first kMaxCaptionChars characters. Cut only before a byte that starts a
// character, so that no character is split.
std::string dialog_caption(const std::optional<std::string>& title) {
  if (!title) return kDefaultCaption;
  std::size_t chars = 0;
  for (std::size_t i = 0; i < title->size(); ++i) {
    const bool starts_char = (static_cast<unsigned char>((*title)[i]) & 0xC0) != 0x80;
    if (starts_char && ++chars > kMaxCaptionChars) return title->substr(0, i);
  }
  return *title;
}

std::string refusal_message(const webshell::AppHandle& app) {
  std::string hint = "Documentos\\" + std::string(product::kProductName);
  if (const auto docs = app.document_dir())
    hint = platform::path_display(*docs / product::kProductName);
  return "Esa carpeta no está preparada para que el agente escriba (integridad media). Elegí una "
         "dentro de " +
         hint +
         " o pedí que la etiqueten como administrador con: icacls \"<carpeta>\" /setintegritylevel "
         "\"(OI)(CI)Low\".";
}

// Answers a closed dialog. A chosen folder is checked on the blocking pool: `icacls` is a
// process waited for without a time limit, which must hold neither the main thread nor a
// worker.
void answer_dialog(const webshell::AppHandle& app, const IcaclsLookup& icacls,
                   const webshell::Responder& answer, FolderDialogOutcome outcome) {
  if (!outcome) return answer.reject("El selector de carpetas no terminó: " + outcome.error());
  if (auto* failed = std::get_if<FolderDialogFailed>(&*outcome))
    return answer.reject(failed->message);
  if (std::holds_alternative<FolderNotChosen>(*outcome)) return answer.resolve(nullptr);
  std::string path = std::move(std::get<FolderChosen>(*outcome).path);

  // A JSON string must be UTF-8; every dialog promises that, this keeps a broken one from
  // throwing where the answer is written.
  if (!platform::utf8_valid(path))
    return answer.reject("La ruta elegida no es válida: no es UTF-8");

  // A job the pool no longer takes is dropped with the answer: the shell then rejects the call.
  (void)app.spawn_blocking([app, icacls, answer, path = std::move(path)] {
    if (folder_has_low_integrity(icacls(), path))
      answer.resolve(path);
    else
      answer.reject(refusal_message(app));
  });
}

}  // namespace

void choose_working_folder(const webshell::AppHandle& app, const std::optional<std::string>& title,
                           ShowFolderDialog show, IcaclsLookup icacls, webshell::Responder answer) {
  queue_folder_dialog(
      app, dialog_caption(title), std::move(show),
      [app, icacls = std::move(icacls), answer = std::move(answer)](FolderDialogOutcome outcome) {
        answer_dialog(app, icacls, answer, std::move(outcome));
      });
}

void run_folder_command(const webshell::AppHandle& app, const std::optional<std::string>& title,
                        webshell::Responder answer) {
  const IcaclsLookup icacls = [app] {
    std::optional<std::filesystem::path> exe_dir;
    if (auto dir = app.resource_dir()) exe_dir = std::move(*dir);
    // On Linux our own icacls is installed beside the program; Windows runs the system's.
    return platform::find_system_tool("icacls", exe_dir);
  };
  choose_working_folder(app, title, system_folder_dialog(app), icacls, std::move(answer));
}

}  // namespace zevo
