/*
 * Loads JSON input files and reads typed values from them, turning each failure it checks into an
 * InputError whose message names the file and the key path. load_json reads the whole file and
 * parses it; callers then walk the tree with check_keys, require and the as_* readers. The `where`
 * they pass grows with depth, so "shell.json: app" becomes "shell.json: app.title" in
 * require_string and gains "[]" for list items.
 */
#include "json_input.hpp"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "gen_model.hpp"

namespace webshell::gen {

nlohmann::json load_json(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw InputError(file.string() + ": cannot be read");
  std::stringstream text;
  text << in.rdbuf();
  try {
    // Only parse errors are rewrapped with the file name; other exceptions from the parser pass
    // through unchanged.
    return nlohmann::json::parse(text.str());
  } catch (const nlohmann::json::parse_error& e) {
    throw InputError(file.string() + ": not valid JSON: " + e.what());
  }
}

void check_keys(const nlohmann::json& object, std::initializer_list<std::string_view> known,
                const std::string& where) {
  if (!object.is_object()) throw InputError(where + ": must be an object");
  for (const auto& [key, value] : object.items()) {
    if (std::find(known.begin(), known.end(), key) == known.end())
      throw InputError(where + ": unknown key \"" + key + "\"");
  }
}

const nlohmann::json& require(const nlohmann::json& object, std::string_view key,
                              const std::string& where) {
  auto it = object.find(key);
  if (it == object.end()) throw InputError(where + ": missing \"" + std::string(key) + "\"");
  return *it;
}

std::string as_string(const nlohmann::json& value, const std::string& where) {
  if (!value.is_string()) throw InputError(where + ": must be a string");
  return value.get<std::string>();
}

std::string require_string(const nlohmann::json& object, std::string_view key,
                           const std::string& where) {
  // A wrong type is reported under the full key path, while a missing key names only the enclosing
  // object.
  return as_string(require(object, key, where), where + "." + std::string(key));
}

std::vector<std::string> as_string_list(const nlohmann::json& value, const std::string& where) {
  if (!value.is_array()) throw InputError(where + ": must be a list of strings");
  std::vector<std::string> out;
  // Item errors name the list as "where[]" without an index, so a bad third item reads the same as
  // a bad first one.
  for (const auto& item : value) out.push_back(as_string(item, where + "[]"));
  return out;
}

bool as_bool(const nlohmann::json& value, const std::string& where) {
  if (!value.is_boolean()) throw InputError(where + ": must be true or false");
  return value.get<bool>();
}

}  // namespace webshell::gen
