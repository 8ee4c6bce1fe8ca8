#include "folder/folder_command.hpp"

#include <exception>
#include <future>
#include <utility>
#include <variant>

#include "folder/integrity_check.hpp"
#include "folder/posix/folder_dialog.hpp"
#include "platform/fs.hpp"
#include "platform/process.hpp"
#include "platform/text.hpp"
#include "product.hpp"

namespace zevo {

namespace {

constexpr const char* kDefaultCaption = "Elegí la carpeta de trabajo";

// The main window's native handle, or null. The window record is dropped here: only the
// handle value goes on with the task.
void* main_window_owner(const webshell::AppHandle& app) {
  const auto window = app.get_window("main");
  if (!window) return nullptr;
  const auto handle = window->native_handle();
  return handle ? *handle : nullptr;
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

// Runs the dialog as one job of the blocking pool and waits for it. The error is the text of a
// job that did not finish (dropped by the runtime, or ended by an exception).
std::expected<FolderDialogResult, std::string> run_dialog_job(const webshell::AppHandle& app,
                                                              void* owner, std::string caption,
                                                              const FolderPicker& pick) {
  auto job =
      app.spawn_blocking([pick, owner, caption = std::move(caption)]() -> FolderDialogResult {
        return pick(owner, caption);
      });
  try {
    return job.get();
  } catch (const std::future_error&) {
    return std::unexpected(std::string("la tarea se canceló antes de terminar"));
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

}  // namespace

std::expected<nlohmann::json, std::string> choose_working_folder(
    const webshell::AppHandle& app, const std::optional<std::string>& title,
    const FolderPicker& pick, const std::optional<std::filesystem::path>& icacls) {
  void* owner = main_window_owner(app);
  std::string caption = title ? *title : std::string(kDefaultCaption);

  auto outcome = run_dialog_job(app, owner, std::move(caption), pick);
  if (!outcome) return std::unexpected("El selector de carpetas no terminó: " + outcome.error());

  if (auto* failed = std::get_if<FolderDialogFailed>(&*outcome))
    return std::unexpected(failed->message);
  if (std::holds_alternative<FolderNotChosen>(*outcome)) return nlohmann::json(nullptr);
  const std::string& path = std::get<FolderChosen>(*outcome).path;

  // A JSON string must be UTF-8; every dialog promises that, this keeps a broken one from
  // throwing where the answer is written.
  if (!platform::utf8_valid(path))
    return std::unexpected(std::string("La ruta elegida no es válida: no es UTF-8"));

  if (!folder_has_low_integrity(icacls, path)) return std::unexpected(refusal_message(app));
  return nlohmann::json(path);
}

std::expected<nlohmann::json, std::string> run_folder_command(
    const webshell::AppHandle& app, const std::optional<std::string>& title) {
  std::optional<std::filesystem::path> exe_dir;
  if (auto dir = app.resource_dir()) exe_dir = std::move(*dir);
  const FolderPicker pick = [app](void* owner, const std::string& title) {
    return pick_folder_dialog(app, owner, title);
  };
  // On Linux our own icacls is installed beside the program; Windows runs the system's.
  return choose_working_folder(app, title, pick, platform::find_system_tool("icacls", exe_dir));
}

}  // namespace zevo
