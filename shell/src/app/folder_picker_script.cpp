#include "app/folder_picker_script.hpp"

namespace zevo {

namespace {

// folder_picker_script.js as a string literal, written by the build: the script is kept as
// JavaScript so that its tests run the very file the program embeds.
constexpr std::string_view kScript =
#include "app/folder_picker_script.js.inc"
    ;

}  // namespace

std::string_view folder_picker_script() { return kScript; }

}  // namespace zevo
