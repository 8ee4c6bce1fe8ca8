#pragma once
// The front-end folder as the embedded asset table: every file, brotli-compressed.
#include <filesystem>
#include <string_view>
#include <vector>

#include "gen_model.hpp"

namespace webshell::gen {

// Every regular file under `folder`, keyed "/<relative path>" with '/' separators, sorted by
// key. Throws InputError when the folder is missing or a file cannot be read.
std::vector<Asset> pack_assets(const std::filesystem::path& folder);

// Content type served for a file name, by its extension.
std::string_view mime_for(std::string_view file_name);

}  // namespace webshell::gen
