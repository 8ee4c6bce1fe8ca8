#include "signin/login.hpp"

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "data/data_dir.hpp"
#include "engine/engine_launch.hpp"
#include "engine/engine_slot.hpp"
#include "platform/fs.hpp"
#include "platform/text.hpp"
#include "signin/session_exchange.hpp"

namespace zevo {

namespace {

// The old engine is given this long to let go of its files and port before the new one starts.
constexpr auto kEngineStopPause = std::chrono::milliseconds(600);

void stop_running_engine(const webshell::AppHandle& app) {
  auto slot = app.find_state<EngineSlot>();
  if (!slot) return;
  std::lock_guard lock(slot->mu);
  std::optional<platform::Child> engine = slot->take();
  if (!engine) return;
  (void)engine->kill();  // an engine that has already ended counts as stopped
  std::this_thread::sleep_for(kEngineStopPause);
  engine.reset();  // its handles go before the lock does
}

}  // namespace

std::expected<void, std::string> sign_in(const webshell::AppHandle& app, const std::string& user,
                                         const std::string& password) {
  const std::string email(platform::text_trim(user));
  if (email.empty() || password.empty())
    return std::unexpected(std::string("Escribí tu correo y tu contraseña."));

  const std::filesystem::path data_dir = resolve_data_dir(app, DataDirReport::quiet);

  auto token = request_token(data_dir, email, password);
  if (!token) return std::unexpected(std::move(token.error()));

  // Replaced whole (written beside it, then renamed): a failed write never leaves a shortened
  // token that the next start would take for a session. Readable by its owner only.
  if (auto saved = platform::replace_file_atomically(data_dir / "token.txt", *token,
                                                     platform::FileAccess::owner_only);
      !saved)
    return std::unexpected("No se pudo guardar la sesión: " + saved.error().display());

  stop_running_engine(app);

  std::filesystem::path resource_dir = app.resource_dir().value_or(std::filesystem::path("."));
  return launch_engine(app, resource_dir, data_dir);
}

}  // namespace zevo
