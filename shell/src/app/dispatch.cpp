#include "app/dispatch.hpp"

#include <memory>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "folder/folder_command.hpp"
#include "links/open_link.hpp"
#include "signin/login.hpp"
#include "webshell/app.hpp"

namespace zevo {

namespace {

// The application handle of the calling page; the shell always sets it.
const webshell::AppHandle* caller_app(webshell::Invoke& call) {
  if (call.app) return call.app.get();
  call.responder.reject("Command " + call.command + " has no application to run in");
  return nullptr;
}

void run_abrir(webshell::Invoke& call) {
  auto url = call.arg_text("url");
  if (!url) return call.responder.reject(url.error());
  if (auto opened = zevo_abrir(*url); !opened) return call.responder.reject(opened.error());
  call.responder.resolve(nullptr);
}

void start_iniciar_sesion(webshell::Invoke& call) {
  auto usuario = call.arg_text("usuario");
  if (!usuario) return call.responder.reject(usuario.error());
  auto contrasena = call.arg_text("contrasena");
  if (!contrasena) return call.responder.reject(contrasena.error());
  const webshell::AppHandle* app = caller_app(call);
  if (!app) return;
  app->spawn([app = *app, responder = call.responder, usuario = std::move(*usuario),
              contrasena = std::move(*contrasena)] {
    auto signed_in = iniciar_sesion(app, usuario, contrasena);
    if (signed_in)
      responder.resolve(nullptr);
    else
      responder.reject(signed_in.error());
  });
}

void start_elegir_carpeta(webshell::Invoke& call) {
  const webshell::AppHandle* app = caller_app(call);
  if (!app) return;
  // The task mostly waits (for the dialog, then for icacls), so it runs on the blocking pool,
  // which grows as needed: open dialogs never take the workers that sign-ins run on.
  (void)app->spawn_blocking(
      [app = *app, call = std::make_shared<webshell::Invoke>(std::move(call))] {
        auto titulo = call->arg_optional_text("titulo");
        if (!titulo) return call->responder.reject(titulo.error());
        auto chosen = zevo_elegir_carpeta(app, *titulo);
        if (chosen)
          call->responder.resolve(*chosen);
        else
          call->responder.reject(chosen.error());
      });
}

}  // namespace

bool dispatch_command(webshell::Invoke& call) {
  // Exact, case-sensitive names: anything else is the shell's to reject.
  if (call.command == "zevo_abrir") {
    run_abrir(call);
    return true;
  }
  if (call.command == "iniciar_sesion") {
    start_iniciar_sesion(call);
    return true;
  }
  if (call.command == "zevo_elegir_carpeta") {
    start_elegir_carpeta(call);
    return true;
  }
  return false;
}

}  // namespace zevo
