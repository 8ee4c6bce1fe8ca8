/*
 * The last step setup_app runs, after the window and engine slot exist; it returns at once.
 */
#include "startup/saved_session.hpp"

namespace zevo {

void start_saved_session(const webshell::AppHandle&, const std::filesystem::path&) {}

}  // namespace zevo
