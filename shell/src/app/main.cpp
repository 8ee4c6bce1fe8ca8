// ZEVO Veda: the program's entry. Installs the panic log, builds the window shell's application
// with the set-up hook, the command dispatcher and the display-loss hook, and hands the main
// thread to its event loop.
// The program takes no command-line options.
#include <pthread.h>

#include <csignal>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>

#include "app/dispatch.hpp"
#include "app/generated_context.hpp"
#include "app/panic_log.hpp"
#include "app/run_event.hpp"
#include "app/setup.hpp"
#include "platform/error.hpp"
#include "platform/stderr_line.hpp"
#include "webshell/app.hpp"

namespace {

constexpr std::size_t kContextThreadStack = 8 * 1024 * 1024;

// The generated context is large (embedded assets, the permission table): it is built on a
// thread of its own with an 8 MiB stack, and the main thread waits for it.
webshell::Context build_context_on_own_thread() {
  struct Job {
    std::optional<webshell::Context> context;
  } job;

  auto run = [](void* arg) -> void* {
    pthread_setname_np(pthread_self(), "zevo-context");
    static_cast<Job*>(arg)->context = zevo::generated_context();
    return nullptr;
  };

  pthread_attr_t attr;
  int rc = pthread_attr_init(&attr);
  if (rc == 0) {
    rc = pthread_attr_setstacksize(&attr, kContextThreadStack);
    pthread_t thread;
    if (rc == 0) rc = pthread_create(&thread, &attr, run, &job);
    pthread_attr_destroy(&attr);
    if (rc == 0) rc = pthread_join(thread, nullptr);
  }
  if (rc != 0)
    zevo::panic("unable to create thread with 8MiB stack: " +
                platform::SysError::from_code(rc).display());
  return std::move(*job.context);
}

}  // namespace

int main() {
  // A launcher may start the program with a standard stream closed: before anything opens a
  // file or a socket (the display connection would otherwise become standard error).
  platform::open_closed_std_streams();
  zevo::install_panic_hook();  // before anything else of the program runs
  // A write to a closed pipe (standard error, an engine's pipe) fails with an error instead of
  // ending the program; children start with the default action again.
  std::signal(SIGPIPE, SIG_IGN);

  webshell::Builder builder;
  builder.setup(zevo::setup_app);
  builder.invoke_handler(zevo::dispatch_command);
  builder.on_display_lost(zevo::on_display_lost);

  auto app = builder.build(build_context_on_own_thread());
  if (!app) zevo::panic("error al construir ZEVO Veda: " + app.error().message);

  app->run(zevo::on_run_event);
}
