#include "folder/posix/folder_dialog.hpp"

#include <future>
#include <memory>
#include <utility>

#include <gtk/gtk.h>

namespace zevo {

namespace {

// One open chooser and the thread waiting for it. The first answer wins; a chooser destroyed
// unanswered (its owner went away) counts as closed without a choice.
struct ChooserRun {
  std::promise<FolderDialogResult> answer;
  bool answered = false;

  void give(FolderDialogResult result) {
    if (answered) return;
    answered = true;
    answer.set_value(std::move(result));
  }
};

struct GFreeDeleter {
  void operator()(gchar* p) const { g_free(p); }
};
using GCharPtr = std::unique_ptr<gchar, GFreeDeleter>;

FolderDialogResult chosen_folder(GtkFileChooser* chooser) {
  GCharPtr filename(gtk_file_chooser_get_filename(chooser));
  if (!filename)
    return FolderDialogFailed{"La carpeta elegida no tiene ruta: no es una carpeta local"};
  GError* error = nullptr;
  GCharPtr utf8(g_filename_to_utf8(filename.get(), -1, nullptr, nullptr, &error));
  if (!utf8) {
    std::string message = "La ruta elegida no es válida: ";
    message += error ? error->message : "no se puede leer como texto";
    g_clear_error(&error);
    return FolderDialogFailed{std::move(message)};
  }
  return FolderChosen{utf8.get()};
}

void on_response(GtkDialog* dialog, gint response, gpointer data) {
  auto& run = **static_cast<std::shared_ptr<ChooserRun>*>(data);
  if (response == GTK_RESPONSE_ACCEPT) {
    run.give(chosen_folder(GTK_FILE_CHOOSER(dialog)));
  } else {
    run.give(FolderNotChosen{});  // cancel, Escape or the close button
  }
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

void on_destroy(GtkWidget*, gpointer data) {
  (**static_cast<std::shared_ptr<ChooserRun>*>(data)).give(FolderNotChosen{});
}

void free_run(gpointer data, GClosure*) { delete static_cast<std::shared_ptr<ChooserRun>*>(data); }

// The owner handle was taken on another thread; use it only if it is still an open toplevel.
GtkWindow* live_toplevel(void* owner) {
  if (!owner) return nullptr;
  GList* toplevels = gtk_window_list_toplevels();
  const bool found = g_list_find(toplevels, owner) != nullptr;
  g_list_free(toplevels);
  return found ? static_cast<GtkWindow*>(owner) : nullptr;
}

void show_chooser(std::shared_ptr<ChooserRun> run, void* owner, const std::string& title) {
  GtkWindow* parent = live_toplevel(owner);
  GtkWidget* dialog = gtk_file_chooser_dialog_new(
      title.c_str(), parent, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Cancelar",
      GTK_RESPONSE_CANCEL, "_Seleccionar", GTK_RESPONSE_ACCEPT, nullptr);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(dialog), TRUE);
  // GTK may open on its "Recent" list, which holds files, not folders, and where a typed path
  // cannot be accepted: start in the user's home folder, as a folder browser does.
  gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), g_get_home_dir());

  // Each handler keeps its own reference to the run, released with the handler.
  g_signal_connect_data(dialog, "response", G_CALLBACK(on_response),
                        new std::shared_ptr<ChooserRun>(run), free_run, GConnectFlags{});
  g_signal_connect_data(dialog, "destroy", G_CALLBACK(on_destroy),
                        new std::shared_ptr<ChooserRun>(run), free_run, GConnectFlags{});
  gtk_window_present(GTK_WINDOW(dialog));
}

}  // namespace

FolderDialogResult pick_folder_dialog(const webshell::AppHandle& app, void* owner,
                                      const std::string& title) {
  auto run = std::make_shared<ChooserRun>();
  auto answer = run->answer.get_future();
  // Only the posted work holds the run until the chooser exists: work dropped unrun breaks the
  // promise, and the wait below ends with future_error instead of hanging.
  app.run_on_main([run = std::move(run), owner, title]() mutable {
    show_chooser(std::move(run), owner, title);
  });
  return answer.get();
}

}  // namespace zevo
