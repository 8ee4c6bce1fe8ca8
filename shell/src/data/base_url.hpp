#pragma once
#include <filesystem>
#include <string>

namespace zevo {

// The server base URL: ZEVO_BASE_URL from the environment, else servidor.txt in the data folder,
// else the built-in default; each source trimmed of Unicode white space and skipped when blank.
// Read afresh at every call, never validated as a URL, never fails.
std::string resolve_base_url(const std::filesystem::path& data_dir);

// "https://" + the build-time default server host + "/anthropic".
std::string default_base_url();

}  // namespace zevo
