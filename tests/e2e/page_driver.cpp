// A GTK module that end-to-end tests load into the real program (GTK_MODULES=<this file>) to
// run JavaScript in the page its window shows, as that page's own script would: with the page's
// bridge and the page's rights, nothing more.
//
// Requests are files in $ZEVO_E2E_DRIVER_DIR: <name>.js holds the body of an async function.
// Once the program has a web view, each request is taken once (renamed <name>.js.taken) and run
// in the main frame's page world; when its promise settles, the value as JSON is written to
// <name>.out, or the error's text to <name>.err. Other requests run meanwhile.
//
// <name>.end ends the program from inside, as its content says: "x-error" shows a window whose
// 16 MiB title the X server refuses (GTK's own end on an unexpected X error), "exit" calls
// exit(1) (as a library may), "panic" calls std::terminate (the program's fatal-error path).
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>

#include <glib/gstdio.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace {

std::string driver_dir;

void write_file(const std::string& path, const std::string& text) {
  const std::string part = path + ".part";
  if (g_file_set_contents(part.c_str(), text.data(), static_cast<gssize>(text.size()), nullptr))
    g_rename(part.c_str(), path.c_str());  // appears whole
}

void find_view(GtkWidget* widget, gpointer found) {
  auto** view = static_cast<WebKitWebView**>(found);
  if (*view) return;
  if (WEBKIT_IS_WEB_VIEW(widget)) {
    *view = WEBKIT_WEB_VIEW(widget);
  } else if (GTK_IS_CONTAINER(widget)) {
    gtk_container_forall(GTK_CONTAINER(widget), find_view, found);
  }
}

WebKitWebView* program_view() {
  WebKitWebView* view = nullptr;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* l = toplevels; l && !view; l = l->next) find_view(GTK_WIDGET(l->data), &view);
  g_list_free(toplevels);
  return view;
}

void finished(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<std::string> base(static_cast<std::string*>(data));
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source),
                                                                          result, &error);
  if (!value) {
    write_file(*base + ".err", error ? error->message : "unknown error");
    g_clear_error(&error);
    return;
  }
  char* json = jsc_value_to_json(value, 0);
  write_file(*base + ".out", json ? json : "undefined");
  g_free(json);
  g_object_unref(value);
}

// Exits the program, or returns when the request names no known way.
void end_program(const std::string& how) {
  if (how == "exit") std::exit(1);
  if (how == "panic") std::terminate();
  if (how == "x-error") {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), std::string(16 * 1024 * 1024, 't').c_str());
    gtk_widget_show(window);
    gdk_display_sync(gtk_widget_get_display(window));  // the refusal arrives here
  }
}

gboolean poll(gpointer) {
  WebKitWebView* view = program_view();
  if (!view) return G_SOURCE_CONTINUE;  // not yet, or a process of the program with no window
  GDir* dir = g_dir_open(driver_dir.c_str(), 0, nullptr);
  if (!dir) return G_SOURCE_CONTINUE;
  while (const char* name = g_dir_read_name(dir)) {
    if (g_str_has_suffix(name, ".end")) {
      const std::string path = driver_dir + "/" + name, taken = path + ".taken";
      gchar* how = nullptr;
      if (g_rename(path.c_str(), taken.c_str()) == 0 &&
          g_file_get_contents(taken.c_str(), &how, nullptr, nullptr)) {
        end_program(g_strstrip(how));
        g_free(how);
      }
      continue;
    }
    if (!g_str_has_suffix(name, ".js")) continue;
    const std::string base = driver_dir + "/" + std::string(name, std::strlen(name) - 3);
    const std::string taken = base + ".js.taken";
    if (g_rename((base + ".js").c_str(), taken.c_str()) != 0) continue;
    gchar* body = nullptr;
    if (!g_file_get_contents(taken.c_str(), &body, nullptr, nullptr)) continue;
    webkit_web_view_call_async_javascript_function(view, body, -1, nullptr, nullptr, nullptr,
                                                   nullptr, finished, new std::string(base));
    g_free(body);
  }
  g_dir_close(dir);
  return G_SOURCE_CONTINUE;
}

}  // namespace

extern "C" G_MODULE_EXPORT void gtk_module_init(gint*, gchar***) {
  const char* dir = g_getenv("ZEVO_E2E_DRIVER_DIR");
  if (!dir || !*dir) return;
  driver_dir = dir;
  g_timeout_add(50, poll, nullptr);
}
