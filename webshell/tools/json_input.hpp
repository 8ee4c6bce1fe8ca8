#pragma once
// Loading JSON input files with errors that name the file and the key.
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace webshell::gen {

nlohmann::json load_json(const std::filesystem::path& file);

// Refuses keys of `object` that are not in `known`, so that a misspelt setting is not silently
// ignored. `where` names the object in messages ("shell.json: app.security").
void check_keys(const nlohmann::json& object, std::initializer_list<std::string_view> known,
                const std::string& where);

const nlohmann::json& require(const nlohmann::json& object, std::string_view key,
                              const std::string& where);
std::string require_string(const nlohmann::json& object, std::string_view key,
                           const std::string& where);
std::string as_string(const nlohmann::json& value, const std::string& where);
std::vector<std::string> as_string_list(const nlohmann::json& value, const std::string& where);
bool as_bool(const nlohmann::json& value, const std::string& where);

}  // namespace webshell::gen
