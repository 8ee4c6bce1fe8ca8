/*
 * Reads the program's configuration JSON into a Config for the generator. Each section is checked
 * for unknown keys, then its required values are read and their forms validated: a semantic
 * version, script names for the bridge, a lower-case scheme for assets. An absent section is read
 * as an empty object, so its required keys are reported as missing like any other. Some sections
 * are only validated and carry nothing into the Config; every error is an InputError naming the
 * file and section.
 */
#include "config_reader.hpp"

#include <algorithm>
#include <charconv>

#include "json_input.hpp"

namespace webshell::gen {
namespace {

// An absent key reads as false; a present one must be a boolean.
bool optional_bool(const nlohmann::json& object, std::string_view key, const std::string& where) {
  auto it = object.find(key);
  if (it == object.end()) return false;
  return as_bool(*it, where + "." + std::string(key));
}

// The empty fallback is a static object, so the returned reference stays valid after the call.
const nlohmann::json& section(const nlohmann::json& object, std::string_view key) {
  static const nlohmann::json kEmpty = nlohmann::json::object();
  auto it = object.find(key);
  return it == object.end() ? kEmpty : *it;
}

// A name a page script can use as is: window.<name>, messageHandlers.<name>.
std::string script_name(const nlohmann::json& object, std::string_view key,
                        const std::string& where) {
  // For example "_bridge2" is accepted, while "2bridge" and "my-bridge" are rejected, because each
  // would not work as window.<name>.
  std::string value = require_string(object, key, where);
  auto first = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
  auto rest = [&](char c) { return first(c) || (c >= '0' && c <= '9'); };
  if (value.empty() || !first(value[0]) || !std::all_of(value.begin() + 1, value.end(), rest))
    throw InputError(where + "." + std::string(key) + ": \"" + value +
                     "\" is not a script name (letters, digits and _, not starting with a digit)");
  return value;
}

// A URL scheme in lower case: a letter, then letters, digits, "+", "-" or ".".
std::string scheme_name(const nlohmann::json& object, std::string_view key,
                        const std::string& where) {
  // Unlike split_url_pattern, which lower-cases a scheme, this rejects upper-case letters, e.g.
  // "App" fails while "app+x" passes.
  std::string value = require_string(object, key, where);
  auto lower = [](char c) { return c >= 'a' && c <= 'z'; };
  auto rest = [&](char c) {
    return lower(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
  };
  if (value.empty() || !lower(value[0]) || !std::all_of(value.begin() + 1, value.end(), rest))
    throw InputError(where + "." + std::string(key) + ": \"" + value +
                     "\" is not a lower-case URL scheme");
  return value;
}

bool is_identifier_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// Rejects an empty part, signs and other characters, values beyond 64 bits and leading zeros: "0"
// passes, "01" and "+1" fail.
std::uint64_t parse_number(std::string_view part, std::string_view whole) {
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
  if (part.empty() || ec != std::errc{} || end != part.data() + part.size() ||
      (part.size() > 1 && part[0] == '0'))
    throw InputError("version \"" + std::string(whole) + "\" is not a semantic version");
  return value;
}

// Each dot-separated identifier must be non-empty and use only letters, digits and '-': "rc.1"
// passes, while "rc..1", a trailing dot or an empty string fail.
void check_dotted(std::string_view ids, std::string_view whole) {
  std::size_t start = 0;
  while (true) {
    auto dot = ids.find('.', start);
    auto id =
        ids.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (id.empty())
      throw InputError("version \"" + std::string(whole) + "\" is not a semantic version");
    for (char c : id)
      if (!is_identifier_char(c))
        throw InputError("version \"" + std::string(whole) + "\" is not a semantic version");
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
}

}  // namespace

SemVer parse_semver(std::string_view text) {
  SemVer v;
  std::string_view core = text;
  if (auto plus = core.find('+'); plus != std::string_view::npos) {
    v.build = std::string(core.substr(plus + 1));
    check_dotted(v.build, text);
    core = core.substr(0, plus);
  }
  if (auto dash = core.find('-'); dash != std::string_view::npos) {
    v.pre = std::string(core.substr(dash + 1));
    check_dotted(v.pre, text);
    core = core.substr(0, dash);
  }
  auto d1 = core.find('.');
  auto d2 = d1 == std::string_view::npos ? d1 : core.find('.', d1 + 1);
  if (d2 == std::string_view::npos || core.find('.', d2 + 1) != std::string_view::npos)
    throw InputError("version \"" + std::string(text) + "\" is not a semantic version");
  v.major = parse_number(core.substr(0, d1), text);
  v.minor = parse_number(core.substr(d1 + 1, d2 - d1 - 1), text);
  v.patch = parse_number(core.substr(d2 + 1), text);
  return v;
}

Config read_config(const std::filesystem::path& file) {
  const std::string name = file.filename().string();
  const nlohmann::json root = load_json(file);
  check_keys(root,
             {"$comment", "productName", "version", "identifier", "package", "build", "app",
              "bundle", "settings"},
             name);
  Config c;
  c.package.name = require_string(root, "productName", name);
  const std::string version = require_string(root, "version", name);
  c.runtime.identifier = require_string(root, "identifier", name);
  // parse_semver does not know the file, so its error is rethrown with the file name in front.
  try {
    c.package.version = parse_semver(version);
  } catch (const InputError& e) {
    throw InputError(name + ": " + e.what());
  }

  // Descriptive package metadata: checked, but nothing in the context carries it.
  const auto& package = section(root, "package");
  check_keys(package, {"name", "authors", "description"}, name + ": package");
  for (const char* key : {"name", "authors", "description"})
    (void)require_string(package, key, name + ": package");

  const auto& build = section(root, "build");
  check_keys(build, {"frontendDist"}, name + ": build");
  c.frontend_dist = require_string(build, "frontendDist", name + ": build");

  const auto& app = section(root, "app");
  check_keys(
      app, {"withGlobalBridge", "bridgeGlobal", "bridgeMessageHandler", "assetScheme", "logPrefix"},
      name + ": app");
  // withGlobalBridge defaults to false, and logPrefix keeps Config's default when absent; the
  // other app values are required.
  c.runtime.with_global_bridge = optional_bool(app, "withGlobalBridge", name + ": app");
  c.runtime.bridge_global = script_name(app, "bridgeGlobal", name + ": app");
  c.runtime.bridge_message_handler = script_name(app, "bridgeMessageHandler", name + ": app");
  c.runtime.asset_scheme = scheme_name(app, "assetScheme", name + ": app");
  if (auto it = app.find("logPrefix"); it != app.end())
    c.runtime.log_prefix = as_string(*it, name + ": app.logPrefix");

  const auto& bundle = section(root, "bundle");
  check_keys(bundle, {"icon"}, name + ": bundle");
  if (auto it = bundle.find("icon"); it != bundle.end())
    c.bundle_icons = as_string_list(*it, name + ": bundle.icon");

  // The program's settings reach it as product facts (webshell_product_facts), not through
  // the context; here they are only checked.
  const auto& settings = section(root, "settings");
  // An absent settings section reads as an empty object and passes; a present one must be an
  // object whose values are all strings.
  if (!settings.is_object()) throw InputError(name + ": settings: must be an object");
  for (const auto& [key, value] : settings.items())
    (void)as_string(value, name + ": settings." + key);
  return c;
}

}  // namespace webshell::gen
