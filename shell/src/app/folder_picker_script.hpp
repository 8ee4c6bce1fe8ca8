#pragma once
#include <string_view>

namespace zevo {

// The script that the main window runs at the start of every document in its main frame: it
// offers the page `window.__DSH_DIRECTORY_PICKER__.pick()`, which asks the shell for a working
// folder through the command `zevo_elegir_carpeta`.
std::string_view folder_picker_script();

}  // namespace zevo
