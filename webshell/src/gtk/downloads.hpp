#pragma once
// Downloads of a browser profile: saved in the user's Downloads folder, never over a file.
#include <webkit2/webkit2.h>

#include <string>

namespace webshell::gtk {

// Makes every download that starts in `context` go to the user's Downloads folder (GLib's
// download folder, when detail::usable_downloads_folder takes it), under the server's name
// reduced to its last component, numbered before the extension ("notes (1).txt") while the
// name is taken. The file is created new, never over an existing file or link, before the
// browser writes into it, and nothing outside the folder is written. A download that fails or
// is cancelled removes that file again, as long as it is still the empty one made here.
// Without a usable folder, or when no file can be made there, the download is cancelled with
// one line on standard error that begins with `log_prefix`. Main thread.
void save_downloads_in_user_folder(WebKitWebContext* context, std::string log_prefix);

}  // namespace webshell::gtk
