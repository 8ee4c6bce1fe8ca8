#pragma once
// Writes the resolved build-time data as one C++ source defining the context function.
#include <string>
#include <vector>

#include "gen_model.hpp"

namespace webshell::gen {

struct Generated {
  std::string function;  // qualified name, e.g. "zevo::generated_context"
  Config config;
  std::vector<Asset> assets;
  std::optional<Icon> icon;
  Acl acl;
};

std::string write_context_source(const Generated& g);

// A C++ string literal holding exactly `bytes` (octal escapes outside printable ASCII).
std::string cpp_string(std::string_view bytes);

}  // namespace webshell::gen
