#pragma once
// The generated context: everything fixed at build time, handed to Builder::build.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "webshell/acl.hpp"

namespace webshell {

struct Asset {
  std::string key;                       // path from the front-end folder with a leading "/"
  std::string mime;                      // content type served with it
  std::span<const std::uint8_t> brotli;  // stored form: brotli-compressed bytes
};

class AssetTable {
 public:
  std::vector<Asset> entries;
  const Asset* find(std::string_view key) const;
  // The asset's bytes, decompressed; nullopt when the stored form is corrupt.
  static std::optional<std::string> decompress(const Asset& asset);
};

struct Icon {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgba;  // width * height * 4 bytes, red, green, blue, alpha
};

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::string pre, build;  // empty when absent
};

// What core:app|name and core:app|version answer.
struct PackageInfo {
  std::string name;
  SemVer version;
};

struct Config {
  std::string identifier;  // names the per-user local data folder
  // Whether pages get the page bridge (window.<bridge_global>); without it no page can call.
  bool with_global_bridge = false;
  // The names pages see, chosen by the program: the page bridge's global object
  // (window.<bridge_global>), the script message handler it posts to, and the URL scheme the
  // embedded assets are served under (<asset_scheme>://localhost/). Required by Builder::build.
  std::string bridge_global;
  std::string bridge_message_handler;
  std::string asset_scheme;
  // The start of each diagnostic line the window shell writes on standard error, so that its
  // lines read as the program's own (for instance "[app] "); empty for none.
  std::string log_prefix;
};

struct Context {
  Config config;
  AssetTable assets;
  std::optional<Icon> default_window_icon;
  PackageInfo package_info;
  acl::Resolved acl;
};

}  // namespace webshell
