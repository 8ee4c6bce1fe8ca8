// The build-time context as the program receives it, and the generator's refusal of bad input.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>

#include "acl_resolver.hpp"
#include "app/generated_context.hpp"
#include "product.hpp"
#include "temp_dir.hpp"

namespace fs = std::filesystem;

namespace {

const webshell::Context& context() {
  static const webshell::Context ctx = zevo::generated_context();
  return ctx;
}

// Reads in binary mode so the bytes compare exactly with the decompressed asset; a file that
// cannot be opened yields an empty string.
std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The version must be exactly 0.1.0, with no pre-release or build part.
TEST(GeneratedContext, PackageInformationAndConfiguration) {
  const auto& p = context().package_info;
  EXPECT_EQ(p.name, "ZEVO Veda");
  EXPECT_EQ(p.version.major, 0u);
  EXPECT_EQ(p.version.minor, 1u);
  EXPECT_EQ(p.version.patch, 0u);
  EXPECT_TRUE(p.version.pre.empty() && p.version.build.empty());

  const auto& c = context().config;
  EXPECT_EQ(c.identifier, "dev.arudizuz.evevede");
  EXPECT_TRUE(c.with_global_bridge);
  EXPECT_EQ(c.bridge_global, "__ZEVO__");
  EXPECT_EQ(c.bridge_message_handler, "zevo");
  EXPECT_EQ(c.asset_scheme, "zevo");
  EXPECT_EQ(c.log_prefix, "[zevo] ");
}

// The product facts the program uses before the context exists are read from the same file.
TEST(GeneratedContext, ProductFactsAgreeWithTheContext) {
  const auto& c = context().config;
  const auto& p = context().package_info;
  EXPECT_EQ(p.name, zevo::product::kProductName);
  // The version constant is compared as major.minor.patch text, e.g. "0.1.0", so a constant
  // carrying a pre-release or build suffix would fail here.
  EXPECT_EQ(std::to_string(p.version.major) + "." + std::to_string(p.version.minor) + "." +
                std::to_string(p.version.patch),
            zevo::product::kVersion);
  EXPECT_EQ(c.identifier, zevo::product::kIdentifier);
  EXPECT_EQ(c.bridge_global, zevo::product::kBridgeGlobal);
  EXPECT_EQ(c.asset_scheme, zevo::product::kAssetScheme);
}

// There is exactly one entry, found only by its exact absolute path: a different case, a missing
// leading slash, the source-folder prefix, the bare root and a .htm name all miss. The stored form
// must be smaller than the source file and must decompress back to it byte for byte.
TEST(GeneratedContext, LoginPageIsTheOnlyAssetServedDecompressed) {
  const auto& assets = context().assets;
  ASSERT_EQ(assets.entries.size(), 1u);
  const webshell::Asset* page = assets.find("/index.html");
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->mime, "text/html");
  EXPECT_LT(page->brotli.size(), read_file(fs::path(ZEVO_SOURCE_DIR) / "ui/index.html").size());
  EXPECT_EQ(webshell::AssetTable::decompress(*page),
            read_file(fs::path(ZEVO_SOURCE_DIR) / "ui/index.html"));
  for (const char* other : {"index.html", "/index.htm", "/", "", "/INDEX.HTML", "/ui/index.html"})
    EXPECT_EQ(assets.find(other), nullptr) << other;
}

// Each copy of the page changes only its compressed bytes: a stream cut in half, a complete stream
// followed by one extra byte, and 64 bytes of 0xFF. decompress must report failure for every one
// of them.
TEST(GeneratedContext, CorruptStoredFormIsNotServed) {
  const webshell::Asset* page = context().assets.find("/index.html");
  ASSERT_NE(page, nullptr);
  std::vector<std::uint8_t> bytes(page->brotli.begin(), page->brotli.end());

  webshell::Asset cut = *page;
  // cut and extra point into the local vectors bytes and trailing, which outlive every use below.
  cut.brotli = std::span(bytes.data(), bytes.size() / 2);
  EXPECT_FALSE(webshell::AssetTable::decompress(cut));

  std::vector<std::uint8_t> trailing = bytes;
  trailing.push_back(0x42);
  webshell::Asset extra = *page;
  extra.brotli = trailing;
  EXPECT_FALSE(webshell::AssetTable::decompress(extra));

  std::vector<std::uint8_t> garbage(64, 0xFF);
  webshell::Asset junk = *page;
  junk.brotli = garbage;
  EXPECT_FALSE(webshell::AssetTable::decompress(junk));
}

TEST(GeneratedContext, DefaultWindowIconIs32PixelRgba) {
  const auto& icon = context().default_window_icon;
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->width, 32u);
  EXPECT_EQ(icon->height, 32u);
  ASSERT_EQ(icon->rgba.size(), 32u * 32u * 4u);
  // Pixels are stored row by row as RGBA, so pixel (x, y) starts at byte (y*32 + x)*4 and its
  // alpha is the fourth byte.
  auto alpha = [&](int x, int y) { return icon->rgba[(y * 32 + x) * 4 + 3]; };
  // The badge's rounded corners are transparent, its body opaque and wine-red (red dominant).
  EXPECT_EQ(alpha(0, 0), 0);
  EXPECT_EQ(alpha(31, 31), 0);
  // Pixel (2, 16) starts at byte (16*32 + 2)*4 = 2056, on the badge body near its left edge.
  const std::uint8_t* edge = &icon->rgba[(16 * 32 + 2) * 4];
  EXPECT_EQ(edge[3], 255);
  // Red must exceed green by more than 40.
  EXPECT_GT(edge[0], edge[1] + 40);
}

TEST(GeneratedContext, PermissionTable) {
  const auto& acl = context().acl;
  EXPECT_TRUE(acl.app_acl);
  EXPECT_TRUE(acl.denied.empty());
  EXPECT_EQ(acl.allowed.size(), 95u);

  // Every grant targets only the main window and no webview, and an origin is either local or
  // carries a remote pattern, never both. The first grant of each command must be the local one.
  std::size_t grants = 0;
  for (const auto& [command, list] : acl.allowed) {
    grants += list.size();
    ASSERT_FALSE(list.empty()) << command;
    EXPECT_TRUE(list.front().origin.local) << command;
    for (const auto& g : list) {
      EXPECT_EQ(g.windows, std::vector<std::string>{"main"}) << command;
      EXPECT_TRUE(g.webviews.empty()) << command;
      EXPECT_EQ(g.origin.local, !g.origin.remote.has_value()) << command;
    }
  }
  // 99 grants for 95 commands leaves four extra. They are exactly the two remote origins each
  // given to zevo_abrir and zevo_elegir_carpeta.
  EXPECT_EQ(grants, 99u);

  // at() throws for an unknown command, which fails the test instead of comparing against an empty
  // list.
  auto origins = [&](const std::string& command) {
    std::vector<std::string> out;
    for (const auto& g : acl.allowed.at(command))
      out.push_back(g.origin.local ? "local" : g.origin.remote->text());
    return out;
  };
  const std::vector<std::string> local_then_remote{"local", "http://127.0.0.1:*",
                                                   "http://localhost:*"};
  EXPECT_EQ(origins("iniciar_sesion"), std::vector<std::string>{"local"});
  EXPECT_EQ(origins("zevo_abrir"), local_then_remote);
  EXPECT_EQ(origins("zevo_elegir_carpeta"), local_then_remote);

  // The 92 core commands, counted per group.
  std::map<std::string, int> per_group;
  // Core commands are keyed as group|command, e.g. core:app|name, and the group is the text before
  // the first bar. App commands have no bar and are skipped, so the counts cover 92 of the 95
  // commands.
  for (const auto& [command, list] : acl.allowed)
    if (auto bar = command.find('|'); bar != std::string::npos) ++per_group[command.substr(0, bar)];
  EXPECT_EQ(per_group, (std::map<std::string, int>{{"core:app", 8},
                                                   {"core:event", 4},
                                                   {"core:image", 5},
                                                   {"core:menu", 22},
                                                   {"core:path", 8},
                                                   {"core:resources", 1},
                                                   {"core:tray", 12},
                                                   {"core:webview", 4},
                                                   {"core:window", 28}}));
}

// The manifests the table was resolved from, as the generator reads them (the context does not
// carry them).
TEST(GeneratedContext, PermissionManifests) {
  // The core manifests come from the checked-in permissions file. The app manifest is built from
  // the three app commands under kAppManifestKey, which the expected key set shows as __app-acl__.
  auto manifests = webshell::gen::read_core_manifests(fs::path(ZEVO_SOURCE_DIR) /
                                                      "webshell/tools/core_permissions.json");
  manifests.emplace(
      webshell::gen::kAppManifestKey,
      webshell::gen::app_manifest({"iniciar_sesion", "zevo_abrir", "zevo_elegir_carpeta"}));
  std::set<std::string> keys;
  for (const auto& [key, m] : manifests) keys.insert(key);
  EXPECT_EQ(keys, (std::set<std::string>{"__app-acl__", "core", "core:app", "core:event",
                                         "core:image", "core:menu", "core:path", "core:resources",
                                         "core:tray", "core:webview", "core:window"}));

  // Each app command gets one allow- and one deny- permission whose identifier writes its
  // underscores as hyphens. The app manifest has no default set and no sets.
  const auto& app = manifests.at("__app-acl__");
  EXPECT_FALSE(app.default_set);
  EXPECT_TRUE(app.sets.empty());
  using Cmds = std::vector<std::string>;
  const std::map<std::string, std::pair<Cmds, Cmds>> expected{
      {"allow-iniciar-sesion", {{"iniciar_sesion"}, {}}},
      {"allow-zevo-abrir", {{"zevo_abrir"}, {}}},
      {"allow-zevo-elegir-carpeta", {{"zevo_elegir_carpeta"}, {}}},
      {"deny-iniciar-sesion", {{}, {"iniciar_sesion"}}},
      {"deny-zevo-abrir", {{}, {"zevo_abrir"}}},
      {"deny-zevo-elegir-carpeta", {{}, {"zevo_elegir_carpeta"}}},
  };
  ASSERT_EQ(app.permissions.size(), expected.size());
  for (const auto& [id, cmds] : expected) {
    const auto& p = app.permissions.at(id);
    EXPECT_EQ(p.identifier, id);
    EXPECT_EQ(p.allow, cmds.first) << id;
    EXPECT_EQ(p.deny, cmds.second) << id;
  }

  // The umbrella core manifest holds only a default set listing each group's default permission,
  // and every core: group must also have its own default set.
  const auto& core = manifests.at("core");
  EXPECT_TRUE(core.permissions.empty());
  EXPECT_TRUE(core.sets.empty());
  ASSERT_TRUE(core.default_set);
  EXPECT_EQ(core.default_set->identifier, "default");
  EXPECT_EQ(core.default_set->description, "");
  EXPECT_EQ(core.default_set->permissions,
            (std::vector<std::string>{
                "core:path:default", "core:event:default", "core:window:default",
                "core:webview:default", "core:app:default", "core:image:default",
                "core:resources:default", "core:menu:default", "core:tray:default"}));
  for (const auto& [key, m] : manifests)
    if (key.starts_with("core:")) {
      ASSERT_TRUE(m.default_set) << key;
      EXPECT_EQ(m.default_set->identifier, "default") << key;
    }
}

// The generator run on small broken inputs: a clear message and no output file.
class Generator : public ::testing::Test {
 protected:
  // Builds the smallest valid package. frontendDist points to ../ui relative to pkg, the
  // capabilities folder starts empty, and the core manifest has only core:app with its name
  // command and a default set allowing it.
  void SetUp() override {
    fs::create_directories(dir_ / "pkg/capabilities");
    fs::create_directories(dir_ / "ui");
    std::ofstream(dir_ / "ui/index.html") << "<p>hola</p>";
    write("pkg/shell.json", R"({"productName": "P", "version": "1.2.3", "identifier": "x.y",
      "package": {"name": "p", "authors": "A", "description": "D"},
      "build": {"frontendDist": "../ui"},
      "app": {"bridgeGlobal": "__P__", "bridgeMessageHandler": "p", "assetScheme": "p"}})");
    write("core.json", R"({"core:app": {"defaultSet": {"identifier": "default",
      "description": "", "permissions": ["allow-name"]}, "commands": ["name"]}})");
  }
  // Binary mode writes the text byte for byte, with no line-ending translation.
  void write(const std::string& name, const std::string& text) {
    std::ofstream(dir_ / name, std::ios::binary) << text;
  }

  // Runs the generator; its exit code, with its standard error in `err_`.
  int run() {
    // Each path is wrapped in single quotes so a temporary path with spaces stays one shell
    // argument, and standard error is redirected to err.txt so it can be read afterwards. do_it is
    // the only app command, and it is the one the allow-do-it permission refers to.
    std::string cmd = std::string(ZEVO_BINARY_DIR) + "/webshell/webshell-gen --config '" +
                      (dir_ / "pkg/shell.json").string() + "' --core '" +
                      (dir_ / "core.json").string() + "' --capabilities '" +
                      (dir_ / "pkg/capabilities").string() + "' --function ns::ctx --output '" +
                      (dir_ / "out.cpp").string() + "' --app-command do_it 2> '" +
                      (dir_ / "err.txt").string() + "'";
    int status = std::system(cmd.c_str());
    err_ = read_file(dir_ / "err.txt");
    // WIFEXITED and WEXITSTATUS decode the wait status that std::system returns on POSIX. A run
    // ended by a signal gives -1, which never matches the expected 0 or 1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // tmp_ is declared before dir_, so the folder exists when dir_ is initialised from its path.
  test_support::TempDir tmp_{"zevo-gen"};
  const fs::path dir_ = tmp_.path();
  std::string err_;
};

// The capability grants core:app's default set and the app's allow-do-it. The output must open the
// namespace taken from --function ns::ctx and list both core:app|name and do_it as allowed.
TEST_F(Generator, AcceptsAWellFormedPackage) {
  write("pkg/capabilities/a.json",
        R"({"identifier": "a", "windows": ["main"], "permissions": ["core:app:default",
           "allow-do-it"]})");
  ASSERT_EQ(run(), 0) << err_;
  const std::string out = read_file(dir_ / "out.cpp");
  EXPECT_NE(out.find("namespace ns {"), std::string::npos);
  EXPECT_NE(out.find("acl.allowed[\"core:app|name\"]"), std::string::npos);
  EXPECT_NE(out.find("acl.allowed[\"do_it\"]"), std::string::npos);
}

// Each row writes one broken file and expects exit code 1, its message on standard error and no
// out.cpp. Messages are matched as substrings, so the row without an app block only needs
// bridgeGlobal to be named.
TEST_F(Generator, RefusesBrokenInput) {
  struct Row {
    const char* file;
    const char* text;
    const char* message;
  };
  for (const Row& r : {
           Row{"pkg/capabilities/a.json",
               R"({"identifier": "a", "windows": ["main"], "permissions": ["allow-do-that"]})",
               "unknown permission \"allow-do-that\""},
           Row{"pkg/capabilities/a.json",
               R"({"identifier": "a", "windows": ["main"], "permissions": ["fs:default"]})",
               "no manifest \"fs\""},
           Row{"pkg/capabilities/a.json",
               R"({"identifier": "a", "windows": ["main"], "local": false,
                   "remote": ["https://*.example.com"], "permissions": ["allow-do-it"]})",
               "\"https://*.example.com\" is not a URL pattern"},
           Row{"pkg/capabilities/a.json", R"({"identifier": "a", "permissions": ["allow-do-it"]})",
               "names no window and no webview"},
           Row{"pkg/capabilities/a.json", R"({"identifier": "a", "windows": ["main"],)",
               "a.json: not valid JSON"},
           Row{"pkg/shell.json",
               R"({"productName": "P", "version": "1.2", "identifier": "x.y",
                   "package": {"name": "p", "authors": "A", "description": "D"},
                   "build": {"frontendDist": "../ui"}})",
               "version \"1.2\" is not a semantic version"},
           Row{"pkg/shell.json",
               R"({"productName": "P", "version": "1.2.3", "identifier": "x.y",
                   "package": {"name": "p", "authors": "A", "description": "D"},
                   "build": {"frontendDist": "../ui"}, "bundle": {"icon": ["icons/none.png"]},
                   "app": {"bridgeGlobal": "__P__", "bridgeMessageHandler": "p", "assetScheme": "p"}})",
               "bundle icon missing"},
           Row{"pkg/shell.json",
               R"({"productName": "P", "version": "1.2.3", "identifier": "x.y",
                   "package": {"name": "p", "authors": "A", "description": "D"},
                   "build": {"frontendDist": "../nowhere"},
                   "app": {"bridgeGlobal": "__P__", "bridgeMessageHandler": "p", "assetScheme": "p"}})",
               "the front-end folder does not exist"},
           Row{"pkg/shell.json",
               R"({"productName": "P", "version": "1.2.3", "identifier": "x.y",
                   "package": {"name": "p", "authors": "A", "description": "D"},
                   "build": {"frontendDist": "../ui"},
                   "app": {"bridgeGlobal": "a.b", "bridgeMessageHandler": "p", "assetScheme": "p"}})",
               "\"a.b\" is not a script name"},
           Row{"pkg/shell.json",
               R"({"productName": "P", "version": "1.2.3", "identifier": "x.y",
                   "package": {"name": "p", "authors": "A", "description": "D"},
                   "build": {"frontendDist": "../ui"},
                   "app": {"bridgeGlobal": "__P__", "bridgeMessageHandler": "p", "assetScheme": "P"}})",
               "\"P\" is not a lower-case URL scheme"},
           Row{"pkg/shell.json",
               R"({"productName": "P", "version": "1.2.3", "identifier": "x.y",
                   "package": {"name": "p", "authors": "A", "description": "D"},
                   "build": {"frontendDist": "../ui"},
                   "app": {"bridgeGlobal": "__P__", "bridgeMessageHandler": "p", "assetScheme": "p",
                           "logPrefix": 7}})",
               "app.logPrefix: must be a string"},
           Row{"pkg/shell.json",
               R"({"productName": "P", "version": "1.2.3", "identifier": "x.y",
                   "package": {"name": "p", "authors": "A", "description": "D"},
                   "build": {"frontendDist": "../ui"}})",
               "bridgeGlobal"},
           Row{"pkg/shell.json",
               R"({"productName": "P", "version": "1.2.3", "identifier": "x.y", "idenitfier": "",
                   "package": {"name": "p", "authors": "A", "description": "D"},
                   "build": {"frontendDist": "../ui"}})",
               "unknown key \"idenitfier\""},
       }) {
    TearDown();
    SetUp();  // a fresh, valid package that this row then breaks
    write(r.file, r.text);
    EXPECT_EQ(run(), 1) << r.message;
    EXPECT_NE(err_.find(r.message), std::string::npos) << err_;
    // A failed run must leave no output file behind, not even a partial one.
    EXPECT_FALSE(fs::exists(dir_ / "out.cpp")) << r.message;
  }
}

}  // namespace
