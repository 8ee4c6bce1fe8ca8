/*
 * Turns the capability JSON files into per-command grant tables for the generator. A manifest maps
 * a key to named permission sets and to "allow-"/"deny-" permissions per command;
 * read_core_manifests and app_manifest build them, and capability_files lists the inputs in name
 * order. resolve_acl reads each capability, expands its permission identifiers through Expander
 * into qualified command names, and adds one Grant per page origin to the allowed or denied table.
 * Remote patterns are checked with the same split_url_pattern the run-time matcher uses, and every
 * error is an InputError naming the file.
 */
#include "acl_resolver.hpp"

#include <algorithm>
#include <set>

#include "json_input.hpp"
#include "url_pattern_text.hpp"

namespace webshell::gen {
namespace fs = std::filesystem;
namespace {

// For example, "open_file" becomes "open-file"; only the permission identifier is hyphenated,
// never the command itself.
std::string hyphenated(std::string name) {
  std::replace(name.begin(), name.end(), '_', '-');
  return name;
}

// Each command yields two permissions, e.g. "read_text" gives "allow-read-text" allowing
// {"read_text"} and "deny-read-text" denying it; a repeated command overwrites its earlier
// entries.
void add_command_permissions(Manifest& m, const std::vector<std::string>& commands) {
  for (const auto& command : commands) {
    Permission allow{"allow-" + hyphenated(command), {command}, {}};
    Permission deny{"deny-" + hyphenated(command), {}, {command}};
    m.permissions[allow.identifier] = allow;
    m.permissions[deny.identifier] = deny;
  }
}

// windows and webviews scope every grant of the capability; local defaults to true, and remote
// holds origin patterns already checked by split_url_pattern.
struct Capability {
  std::string identifier;
  std::vector<std::string> windows, webviews, permissions, remote;
  bool local = true;
};

// Rejects unknown keys, then requires at least one window or webview and at least local or remote
// pages, so a capability that could grant nothing fails here instead of silently resolving to no
// grants; "description" is accepted but not read.
Capability read_capability(const fs::path& file) {
  const std::string where = file.filename().string();
  const auto root = load_json(file);
  check_keys(root,
             {"identifier", "description", "windows", "webviews", "local", "remote", "permissions"},
             where);
  Capability c;
  c.identifier = require_string(root, "identifier", where);
  if (auto it = root.find("windows"); it != root.end())
    c.windows = as_string_list(*it, where + ": windows");
  if (auto it = root.find("webviews"); it != root.end())
    c.webviews = as_string_list(*it, where + ": webviews");
  if (c.windows.empty() && c.webviews.empty())
    throw InputError(where + ": names no window and no webview, so it would grant nothing");
  if (auto it = root.find("local"); it != root.end()) c.local = as_bool(*it, where + ": local");
  if (auto it = root.find("remote"); it != root.end()) {
    c.remote = as_string_list(*it, where + ": remote");
    for (const auto& pattern : c.remote)
      if (!acl::detail::split_url_pattern(pattern))
        throw InputError(where + ": \"" + pattern +
                         "\" is not a URL pattern of the form scheme://host[:port|:*]");
  }
  if (!c.local && c.remote.empty())
    throw InputError(where + ": neither local nor remote pages, so it would grant nothing");
  c.permissions = as_string_list(require(root, "permissions", where), where + ": permissions");
  return c;
}

// The commands an identifier allows and denies, qualified with their manifest.
class Expander {
 public:
  // Only a reference to the manifests is kept, so the map must outlive the expander; stack_ holds
  // the identifiers currently being expanded.
  explicit Expander(const std::map<std::string, Manifest>& manifests) : manifests_(manifests) {}

  // An identifier is "<key>:<name>", or a bare name of the app manifest; the last colon splits it.
  // The name is tried as a set, then "default" falls back to the default set, then as a
  // permission. For example "fs:allow-read" whose permission allows "read" appends "fs|read",
  // while app commands stay bare. Reaching an identifier already on the stack means sets include
  // each other, which throws instead of recursing forever.
  void expand(const std::string& identifier, std::vector<std::string>& allow,
              std::vector<std::string>& deny, const std::string& where) {
    if (std::find(stack_.begin(), stack_.end(), identifier) != stack_.end())
      throw InputError(where + ": permission sets include each other through \"" + identifier +
                       "\"");
    stack_.push_back(identifier);
    auto colon = identifier.rfind(':');
    std::string key = colon == std::string::npos ? kAppManifestKey : identifier.substr(0, colon);
    std::string name = colon == std::string::npos ? identifier : identifier.substr(colon + 1);
    auto m = manifests_.find(key);
    if (m == manifests_.end())
      throw InputError(where + ": unknown permission \"" + identifier + "\" (no manifest \"" + key +
                       "\")");
    const Manifest& manifest = m->second;
    const PermissionSet* set = nullptr;
    if (auto s = manifest.sets.find(name); s != manifest.sets.end()) set = &s->second;
    if (!set && name == "default" && manifest.default_set) set = &*manifest.default_set;
    if (set) {
      for (const auto& member : set->permissions) {
        // Members name permissions of the same manifest, or qualified ones of another.
        bool qualified = member.find(':') != std::string::npos;
        // In manifest "window", member "allow-close" becomes "window:allow-close"; members of the
        // app manifest stay bare, since a bare name already means that manifest.
        expand(qualified || key == kAppManifestKey ? member : key + ":" + member, allow, deny,
               where);
      }
    } else if (auto p = manifest.permissions.find(name); p != manifest.permissions.end()) {
      auto qualify = [&](const std::string& command) {
        return key == kAppManifestKey ? command : key + "|" + command;
      };
      for (const auto& c : p->second.allow) allow.push_back(qualify(c));
      for (const auto& c : p->second.deny) deny.push_back(qualify(c));
    } else {
      throw InputError(where + ": unknown permission \"" + identifier + "\"");
    }
    stack_.pop_back();
  }

 private:
  const std::map<std::string, Manifest>& manifests_;
  std::vector<std::string> stack_;
};

// One grant for local pages when cap.local is set, plus one per remote pattern, all sharing the
// capability's windows and webviews. With local pages and two patterns, each command gains three
// grants; an equal grant already in a command's list is not added again, so overlapping
// capabilities do not duplicate entries.
void add_grants(std::map<std::string, std::vector<Grant>>& table,
                const std::vector<std::string>& commands, const Capability& cap) {
  std::vector<Grant> grants;
  if (cap.local) grants.push_back(Grant{cap.windows, cap.webviews, std::nullopt});
  for (const auto& pattern : cap.remote)
    grants.push_back(Grant{cap.windows, cap.webviews, pattern});
  for (const auto& command : commands) {
    auto& list = table[command];
    for (const auto& g : grants)
      if (std::find(list.begin(), list.end(), g) == list.end()) list.push_back(g);
  }
}

}  // namespace

// The root maps each manifest key to an object with an optional defaultSet and optional commands;
// the set's members stay unexpanded here and are resolved later by Expander.
std::map<std::string, Manifest> read_core_manifests(const fs::path& file) {
  const std::string where = file.filename().string();
  const auto root = load_json(file);
  if (!root.is_object()) throw InputError(where + ": must be an object of manifests");
  std::map<std::string, Manifest> out;
  for (const auto& [key, value] : root.items()) {
    const std::string at = where + ": " + key;
    check_keys(value, {"defaultSet", "commands"}, at);
    Manifest m;
    if (auto it = value.find("defaultSet"); it != value.end()) {
      check_keys(*it, {"identifier", "description", "permissions"}, at + ".defaultSet");
      PermissionSet set;
      set.identifier = require_string(*it, "identifier", at + ".defaultSet");
      set.description = require_string(*it, "description", at + ".defaultSet");
      set.permissions =
          as_string_list(require(*it, "permissions", at + ".defaultSet"), at + ".defaultSet");
      m.default_set = std::move(set);
    }
    if (auto it = value.find("commands"); it != value.end())
      add_command_permissions(m, as_string_list(*it, at + ".commands"));
    out.emplace(key, std::move(m));
  }
  return out;
}

// The app manifest has only per-command permissions and no sets, so a bare "default" in a
// capability is an unknown permission.
Manifest app_manifest(const std::vector<std::string>& commands) {
  Manifest m;
  add_command_permissions(m, commands);
  return m;
}

// Lists only the top level of the folder and takes files whose extension is exactly ".json".
// Sorting makes the reading order, and so the grant order and which file reports a duplicate
// identifier, independent of the directory's listing order.
std::vector<fs::path> capability_files(const fs::path& folder) {
  std::error_code ec;
  if (!fs::is_directory(folder, ec))
    throw InputError(folder.string() + ": the capabilities folder does not exist");
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(folder, ec))
    if (entry.path().extension() == ".json") files.push_back(entry.path());
  if (ec) throw InputError(folder.string() + ": cannot be listed: " + ec.message());
  std::sort(files.begin(), files.end());
  return files;
}

// app_acl is true only when the manifests include the app key. A capability identifier seen in an
// earlier file makes the later file throw. The final stable_partition puts local grants before
// remote ones while keeping each group's order, e.g. [remote A, local L1, remote B, local L2]
// becomes [L1, L2, A, B].
Acl resolve_acl(const std::map<std::string, Manifest>& manifests,
                const std::vector<fs::path>& capabilities) {
  Acl acl;
  acl.app_acl = manifests.contains(kAppManifestKey);
  std::set<std::string> seen;
  Expander expander(manifests);
  for (const auto& file : capabilities) {
    Capability cap = read_capability(file);
    if (!seen.insert(cap.identifier).second)
      throw InputError(file.filename().string() + ": capability \"" + cap.identifier +
                       "\" is defined twice");
    std::vector<std::string> allow, deny;
    for (const auto& id : cap.permissions)
      expander.expand(id, allow, deny, file.filename().string());
    add_grants(acl.allowed, allow, cap);
    add_grants(acl.denied, deny, cap);
  }
  for (auto* table : {&acl.allowed, &acl.denied})
    for (auto& [command, grants] : *table)
      std::stable_partition(grants.begin(), grants.end(),
                            [](const Grant& g) { return !g.remote.has_value(); });
  return acl;
}

}  // namespace webshell::gen
