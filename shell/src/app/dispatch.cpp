#include "app/dispatch.hpp"

#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "folder/folder_command.hpp"
#include "links/open_link.hpp"
#include "signin/login.hpp"
#include "webshell/app.hpp"

namespace zevo {

namespace {

void run_open_link(webshell::Invoke& call) {
  auto url = call.arg_text("url");
  if (!url) return call.responder.reject(url.error());
  if (auto opened = open_link(*url); !opened) return call.responder.reject(opened.error());
  call.responder.resolve(nullptr);
}

void start_sign_in(webshell::Invoke& call) {
  auto user = call.arg_text("usuario");
  if (!user) return call.responder.reject(user.error());
  auto password = call.arg_text("contrasena");
  if (!password) return call.responder.reject(password.error());
  const webshell::AppHandle app = *call.app;
  app.spawn(
      [app, responder = call.responder, user = std::move(*user), password = std::move(*password)] {
        auto signed_in = sign_in(app, user, password);
        if (signed_in)
          responder.resolve(nullptr);
        else
          responder.reject(signed_in.error());
      });
}

void start_choose_folder(webshell::Invoke& call) {
  auto title = call.arg_optional_text("titulo");
  if (!title) return call.responder.reject(title.error());
  // Returns at once: the dialog waits its turn on the main thread and the call is answered
  // when it has closed (and the chosen folder was checked).
  run_folder_command(*call.app, *title, call.responder);
}

}  // namespace

bool dispatch_command(webshell::Invoke& call) {
  // Exact, case-sensitive names: anything else is the shell's to reject.
  if (call.command == "zevo_abrir") {
    run_open_link(call);
    return true;
  }
  if (call.command == "iniciar_sesion") {
    start_sign_in(call);
    return true;
  }
  if (call.command == "zevo_elegir_carpeta") {
    start_choose_folder(call);
    return true;
  }
  return false;
}

}  // namespace zevo
