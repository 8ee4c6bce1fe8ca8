#pragma once
// Resolves the capability files against the permission manifests into the command tables.
#include <filesystem>
#include <string>
#include <vector>

#include "gen_model.hpp"

namespace webshell::gen {

// Key of the program's own manifest, made from its command names.
inline constexpr const char* kAppManifestKey = "__app-acl__";

// The window shell's core manifests (core_permissions.json): per key, a default set and the
// commands for which "allow-<command>" and "deny-<command>" permissions exist.
std::map<std::string, Manifest> read_core_manifests(const std::filesystem::path& file);

// "allow-<name>" and "deny-<name>" for each command, underscores turned into hyphens.
Manifest app_manifest(const std::vector<std::string>& commands);

// The capability files of `folder` (*.json, read in name order).
std::vector<std::filesystem::path> capability_files(const std::filesystem::path& folder);

// The tables that the capabilities grant: per command, its grants with local pages' grants
// first. Throws InputError for an unknown permission, a bad pattern or a malformed file.
Acl resolve_acl(const std::map<std::string, Manifest>& manifests,
                const std::vector<std::filesystem::path>& capabilities);

}  // namespace webshell::gen
