#pragma once
#include <cstdint>
#include <filesystem>

namespace zevo {

// Deletes the cookie files ("Cookies", "Cookies-journal", "Cookies-wal", "Cookies-shm") left
// anywhere under `webview2` in the data folder by earlier runs, so that each start begins signed
// out of every site the engine's page visited. Links to folders met inside the profile are not
// followed and folders are never deleted. Logs a failed deletion and, when any file went, the
// count; never fails. Returns the number of files deleted.
std::uint64_t clear_webview_cookies(const std::filesystem::path& data_dir);

}  // namespace zevo
