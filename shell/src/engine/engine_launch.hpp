#pragma once
#include <expected>
#include <filesystem>
#include <string>

#include "webshell/app.hpp"

namespace zevo {

// The engine's files under the resource folder: the bundled runtime and its entry script.
std::filesystem::path engine_runtime_path(const std::filesystem::path& resource_dir);
std::filesystem::path engine_script_path(const std::filesystem::path& resource_dir);

// Starts the agent engine unless the engine slot already holds one: the runtime with the script
// as its one argument, the shell's environment plus ZEVO_DATA_DIR and ZEVO_BASE_URL, standard
// input inherited, standard output and error piped to two detached reader threads. The new
// engine is kept in the slot. Success, or "No se pudo lanzar el motor: <system error>".
// The caller must not hold the slot's lock.
std::expected<void, std::string> launch_engine(const webshell::AppHandle& app,
                                               const std::filesystem::path& resource_dir,
                                               const std::filesystem::path& data_dir);

// At the application's exit: waits for a launch under way, closes the slot to later launches,
// takes the engine it holds and kills it without waiting for it. Nothing when no slot is
// registered or it is empty.
void close_engine_slot(const webshell::AppHandle& app);

// As the process ends without an exit event (the display is gone): kills the engine the slot
// holds, at once, without taking the slot's lock, which another thread may hold; the handle
// stays in the slot. Nothing when no slot is registered or it is empty.
void kill_engine_without_waiting(const webshell::AppHandle& app) noexcept;

// From now on an end of the process through exit() (a library's: the shell itself ends through
// the exit event, a signal or _exit) kills the engine that the registered slot holds then, as
// kill_engine_without_waiting() does. A panic ends the process through _exit, which runs no
// exit handler, so its engine keeps running. Registers once per process; nothing when no slot
// is registered.
void kill_engine_on_exit(const webshell::AppHandle& app);

}  // namespace zevo
