// webshell-gen: turns the program's build-time inputs (configuration, front-end folder, icons,
// capability files, permission manifests) into one C++ source defining its context function.
//
//   webshell-gen --config shell.json --core core_permissions.json --capabilities <folder>
//                --function zevo::generated_context --output <file.cpp> [--app-command <name>]...
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>

#include "acl_resolver.hpp"
#include "asset_packer.hpp"
#include "config_reader.hpp"
#include "cpp_writer.hpp"
#include "png_icon.hpp"

namespace fs = std::filesystem;
using namespace webshell::gen;

namespace {

struct Options {
  fs::path config, core, capabilities, output;
  std::string function;
  std::vector<std::string> app_commands;
};

Options parse_args(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (i + 1 >= argc) throw InputError("option " + std::string(arg) + " needs a value");
    std::string value = argv[++i];
    if (arg == "--config")
      o.config = value;
    else if (arg == "--core")
      o.core = value;
    else if (arg == "--capabilities")
      o.capabilities = value;
    else if (arg == "--output")
      o.output = value;
    else if (arg == "--function")
      o.function = value;
    else if (arg == "--app-command")
      o.app_commands.push_back(value);
    else
      throw InputError("unknown option " + std::string(arg));
  }
  if (o.config.empty() || o.core.empty() || o.capabilities.empty() || o.output.empty() ||
      o.function.empty())
    throw InputError(
        "usage: webshell-gen --config <file> --core <file> --capabilities <folder> "
        "--function <name> --output <file> [--app-command <name>]...");
  return o;
}

// The default window icon: the first bundle PNG of 32 x 32 pixels, the size of a window icon.
// Without one the program starts with no default icon. Every listed icon must exist.
std::optional<Icon> window_icon(const Config& c, const fs::path& package_dir) {
  std::optional<Icon> chosen;
  for (const auto& name : c.bundle_icons) {
    fs::path file = package_dir / name;
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) throw InputError(file.string() + ": bundle icon missing");
    if (chosen || file.extension() != ".png") continue;
    Icon icon = read_png_rgba(file);
    if (icon.width == 32 && icon.height == 32) chosen = std::move(icon);
  }
  return chosen;
}

// Written beside and renamed into place, so a failed run never leaves a half-written source.
void write_output(const fs::path& file, const std::string& text) {
  fs::path tmp = file;
  tmp += ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) throw InputError(tmp.string() + ": cannot be written");
  }
  fs::rename(tmp, file);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    Options o = parse_args(argc, argv);
    Generated g;
    g.function = o.function;
    g.config = read_config(o.config);
    const fs::path package_dir = o.config.parent_path();
    g.assets = pack_assets((package_dir / g.config.frontend_dist).lexically_normal());
    g.icon = window_icon(g.config, package_dir);

    auto manifests = read_core_manifests(o.core);
    if (!o.app_commands.empty()) manifests.emplace(kAppManifestKey, app_manifest(o.app_commands));
    g.acl = resolve_acl(manifests, capability_files(o.capabilities));

    write_output(o.output, write_context_source(g));
    return 0;
  } catch (const std::exception& e) {  // InputError and every other failure alike
    std::cerr << "webshell-gen: " << e.what() << "\n";
  }
  return 1;
}
