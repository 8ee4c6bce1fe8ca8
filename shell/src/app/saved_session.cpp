#include "app/saved_session.hpp"

#include <system_error>

#include "engine/engine_launch.hpp"
#include "platform/stderr_line.hpp"

namespace zevo {

void start_saved_session(const webshell::AppHandle& app, const std::filesystem::path& data_dir) {
  // Only the presence of token.txt matters (through links; a file of any size or a folder); the
  // engine reads the token itself. A FIFO, device or socket of that name is no token: the engine
  // would wait on it, or read what no sign-in wrote.
  std::error_code ec;
  auto status = std::filesystem::status(data_dir / "token.txt", ec);
  if (ec || !(std::filesystem::is_regular_file(status) || std::filesystem::is_directory(status)))
    return;

  // Without the executable's folder, the current folder stands in.
  std::filesystem::path resource_dir = app.resource_dir().value_or(std::filesystem::path("."));

  if (auto launched = launch_engine(app, resource_dir, data_dir); !launched) {
    platform::stderr_print("[zevo] " + launched.error());
  }
}

}  // namespace zevo
