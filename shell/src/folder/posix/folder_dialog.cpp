// The system folder dialog on Linux: a GTK folder chooser, shown on the main thread, that calls
// its asker back when it closes. Nothing waits for it.
#include <memory>
#include <utility>

#include <gtk/gtk.h>

#include "folder/system_folder_dialog.hpp"
#include "webshell/gtk/gobject_ptr.hpp"

namespace zevo {

namespace {

// One open chooser and the callback waiting for it. The first answer wins; a chooser destroyed
// unanswered (its owner went away) counts as closed without a choice.
struct ChooserRun {
  FolderDialogDone done;
  bool answered = false;

  void give(FolderDialogResult result) {
    if (answered) return;
    answered = true;
    done(std::move(result));
  }
};

using webshell::gtk::GCharPtr;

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

// Shows the chooser; main thread only. `owner` is a live GtkWindow* or null.
void show_chooser(void* owner, const std::string& title, FolderDialogDone done) {
  auto run = std::make_shared<ChooserRun>(ChooserRun{std::move(done)});
  GtkWidget* dialog = gtk_file_chooser_dialog_new(
      title.c_str(), static_cast<GtkWindow*>(owner), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER,
      "_Cancelar", GTK_RESPONSE_CANCEL, "_Seleccionar", GTK_RESPONSE_ACCEPT, nullptr);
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

ShowFolderDialog system_folder_dialog(const webshell::AppHandle&) { return show_chooser; }

}  // namespace zevo
