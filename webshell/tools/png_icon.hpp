#pragma once
// Decoding the PNG that becomes the default window icon.
#include <filesystem>

#include "gen_model.hpp"

namespace webshell::gen {

// The image as 8-bit RGBA rows, top row first. Throws InputError when it is not a readable PNG.
Icon read_png_rgba(const std::filesystem::path& file);

}  // namespace webshell::gen
