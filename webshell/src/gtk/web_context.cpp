// Browser profiles (one web context per user-data folder, persistent, cookies in SQLite under
// Default/Cookies) and the embedded assets served under the program's scheme
// (<asset_scheme>://localhost/).
#include "app_core.hpp"
#include "downloads.hpp"
#include "platform/private_dir.hpp"
#include "webshell/gtk/gobject_ptr.hpp"
#include "window_core.hpp"

namespace webshell::gtk {
namespace {

void finish_with(WebKitURISchemeRequest* request, int status, const char* mime, std::string body) {
  auto* heap = new std::string(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(
      heap->data(), heap->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, heap);
  auto stream = adopt(g_memory_input_stream_new_from_bytes(bytes));
  g_bytes_unref(bytes);
  auto response = adopt(webkit_uri_scheme_response_new(stream.get(), gint64(heap->size())));
  webkit_uri_scheme_response_set_status(response.get(), status, nullptr);
  webkit_uri_scheme_response_set_content_type(response.get(), mime);
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void serve_asset(WebKitURISchemeRequest* request, gpointer data) noexcept {
  const auto& assets = static_cast<const AppCore*>(data)->context().assets;
  const char* raw = webkit_uri_scheme_request_get_path(request);
  std::string path = raw && *raw ? raw : "/";
  if (path == "/") path = "/index.html";
  const Asset* asset = assets.find(path);
  if (!asset) {
    finish_with(request, 404, "text/plain", "not found: " + path);
    return;
  }
  auto body = AssetTable::decompress(*asset);
  if (!body) {
    finish_with(request, 500, "text/plain", "corrupt asset: " + path);
    return;
  }
  finish_with(request, 200, asset->mime.empty() ? "application/octet-stream" : asset->mime.c_str(),
              std::move(*body));
}

}  // namespace

std::expected<WebKitWebContext*, Error> AppCore::web_context(
    const std::optional<std::filesystem::path>& data_directory) {
  std::string key = data_directory ? data_directory->string() : std::string();
  if (auto it = web_contexts_.find(key); it != web_contexts_.end()) return it->second.get();

  GObjectPtr<WebKitWebContext> context;
  if (data_directory) {
    // WebKit opens its cookie database only when the folder holding it exists. The profile
    // holds the session's cookies: the folders made for it are the user's alone.
    if (auto made = platform::make_private_dirs(*data_directory / "Default"); !made) {
      return std::unexpected(Error{"cannot create the browser data folder " +
                                   (*data_directory / "Default").string() + ": " +
                                   made.error().message});
    }
    std::string base = data_directory->string();
    std::string cache = (*data_directory / "Cache").string();
    auto manager = adopt(webkit_website_data_manager_new(
        "base-data-directory", base.c_str(), "base-cache-directory", cache.c_str(), nullptr));
    context = adopt(webkit_web_context_new_with_website_data_manager(manager.get()));
    std::string cookies = (*data_directory / "Default" / "Cookies").string();
    webkit_cookie_manager_set_persistent_storage(
        webkit_web_context_get_cookie_manager(context.get()), cookies.c_str(),
        WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  } else {
    context = adopt(webkit_web_context_new());
  }
  save_downloads_in_user_folder(context.get(), context_.config.log_prefix);
  const char* scheme = context_.config.asset_scheme.c_str();
  webkit_web_context_register_uri_scheme(context.get(), scheme, serve_asset, this, nullptr);
  // Embedded pages are a secure context (as the shell's origin is on Windows). They are also
  // local: a web page can neither link to nor load them, so no other page can bring them, with
  // their wider rights, into the window (a call still in flight from the page being left would
  // otherwise be judged by the embedded page's origin).
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context.get());
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
  webkit_security_manager_register_uri_scheme_as_local(security, scheme);

  WebKitWebContext* raw = context.get();
  web_contexts_.emplace(key, std::move(context));
  return raw;
}

}  // namespace webshell::gtk
