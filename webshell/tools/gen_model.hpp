#pragma once
// What the generator reads and resolves, before it is written out as C++. What the context
// carries as is uses the context's own types (webshell/context.hpp); the types here are the
// generator's inputs and its forms that differ from the run-time ones.
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "webshell/context.hpp"

namespace webshell::gen {

using webshell::Icon;
using webshell::SemVer;

// Any input the generator refuses; the message names the file and what is wrong.
struct InputError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The configuration file (shell.json) as the generator uses it.
struct Config {
  webshell::Config runtime;               // carried into the context as is
  webshell::PackageInfo package;          // likewise
  std::string frontend_dist;              // the folder packed as the asset table
  std::vector<std::string> bundle_icons;  // the first 32 x 32 PNG is the default window icon
};

// An asset with its stored bytes (the context refers to them in a generated array).
struct Asset {
  std::string key;  // "/" + path from the front-end folder
  std::string mime;
  std::vector<std::uint8_t> brotli;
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

// A grant before its URL pattern is compiled (the context compiles it when built).
struct Grant {
  std::vector<std::string> windows, webviews;
  std::optional<std::string> remote;  // URL pattern; nullopt for local pages
  bool operator==(const Grant&) const = default;
};

// The resolved tables. The manifests they were resolved from stay in the generator.
struct Acl {
  std::map<std::string, std::vector<Grant>> allowed, denied;
  bool app_acl = false;
};

}  // namespace webshell::gen
