#pragma once
// What the generator reads and resolves, before it is written out as C++.
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace webshell::gen {

// Any input the generator refuses; the message names the file and what is wrong.
struct InputError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::string pre, build;
};

struct Package {
  std::string name, authors, description, crate_name;
  SemVer version;
};

struct Config {
  std::string product_name, version, identifier, frontend_dist;
  std::optional<std::string> dev_url;
  std::vector<std::string> bundle_icons;
  bool with_global_bridge = false;
  std::string bridge_global, bridge_message_handler, asset_scheme;
  std::optional<std::string> csp, dev_csp;
  bool freeze_prototype = false;
  bool asset_protocol = false;
  std::map<std::string, std::string> settings;
  Package package;
};

struct Asset {
  std::string key;  // "/" + path from the front-end folder
  std::string mime;
  std::vector<std::uint8_t> brotli;
  std::size_t original_size = 0;
};

struct Icon {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
};

struct Permission {
  std::string identifier;
  std::vector<std::string> allow, deny;
};

struct PermissionSet {
  std::string identifier, description;
  std::vector<std::string> permissions;
};

struct Manifest {
  std::optional<PermissionSet> default_set;
  std::map<std::string, Permission> permissions;
  std::map<std::string, PermissionSet> sets;
};

struct Grant {
  std::vector<std::string> windows, webviews;
  std::optional<std::string> remote;  // URL pattern; nullopt for local pages
  bool operator==(const Grant&) const = default;
};

struct Acl {
  std::map<std::string, Manifest> manifests;
  std::map<std::string, std::vector<Grant>> allowed, denied;
  bool app_acl = false;
};

}  // namespace webshell::gen
