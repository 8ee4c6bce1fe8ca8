// The folder-picker script, run by a real JavaScript engine (Node.js) in fresh global scopes.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "app/folder_picker_script.hpp"
#include "node_checks.hpp"
#include "temp_dir.hpp"

namespace fs = std::filesystem;

namespace {

// Each check runs the script in a new context whose global object is `window`, with or without
// the page bridge, and fails with a message naming the check (the runner of node_checks.hpp).
constexpr const char* kChecks = R"js(
const vm = require("vm");
const assert = require("assert");
const src = require("fs").readFileSync(process.argv[2], "utf8");
const calls = [];
function bridge() {
  return { core: { invoke(cmd, args) { calls.push([cmd, args]); return Promise.resolve("/ruta/elegida"); } } };
}
function page(globals) {
  const ctx = vm.createContext(Object.assign({}, globals));
  vm.runInContext("var window = this;", ctx);
  return ctx;
}
const run = (ctx) => vm.runInContext(src, ctx);
const checks = {
  "starts with a line feed": () => assert.strictEqual(src[0], "\n"),
  "defines pick and calls zevo_elegir_carpeta with the caption": async () => {
    const ctx = page({ __ZEVO__: bridge() });
    run(ctx);
    assert.strictEqual(JSON.stringify(Object.keys(ctx.__DSH_DIRECTORY_PICKER__)), "[\"pick\"]");
    const answer = await ctx.__DSH_DIRECTORY_PICKER__.pick("ignored");
    assert.strictEqual(answer, "/ruta/elegida");
    assert.strictEqual(calls.length, 1);
    assert.strictEqual(calls[0][0], "zevo_elegir_carpeta");
    assert.strictEqual(JSON.stringify(calls[0][1]), JSON.stringify({ titulo: "Elegí la carpeta de trabajo" }));
  },
  "without the bridge pick throws at once, and works once the bridge appears": () => {
    const ctx = page({});
    run(ctx);
    let thrown = null;
    try { ctx.__DSH_DIRECTORY_PICKER__.pick(); } catch (e) { thrown = e; }
    assert.ok(thrown, "pick must throw synchronously");
    assert.strictEqual(thrown.message, "La ventana no tiene el puente de la app.");
    for (const broken of [{}, { core: {} }, { core: { invoke: "no" } }, null]) {
      ctx.__ZEVO__ = broken;
      assert.throws(() => ctx.__DSH_DIRECTORY_PICKER__.pick(), /La ventana no tiene el puente de la app\./);
    }
    ctx.__ZEVO__ = bridge();
    assert.ok(ctx.__DSH_DIRECTORY_PICKER__.pick() instanceof Promise);
  },
  "running twice keeps the first object": () => {
    const ctx = page({});
    run(ctx);
    const first = ctx.__DSH_DIRECTORY_PICKER__;
    run(ctx);
    assert.strictEqual(ctx.__DSH_DIRECTORY_PICKER__, first);
  },
  "a page's own picker is kept": () => {
    for (const own of [{ mine: true }, "texto", 0, null, false]) {
      const ctx = page({ __DSH_DIRECTORY_PICKER__: own });
      run(ctx);
      assert.strictEqual(ctx.__DSH_DIRECTORY_PICKER__, own);
    }
  },
  "without window nothing happens": () => {
    const ctx = vm.createContext({});
    vm.runInContext(src, ctx);
    assert.strictEqual(typeof ctx.__DSH_DIRECTORY_PICKER__, "undefined");
  },
  "invocar stays private": () => {
    const ctx = page({});
    run(ctx);
    assert.strictEqual(typeof ctx.invocar, "undefined");
  },
};
)js";

// Writes folder_picker_script() to a temporary picker.js and hands kChecks to run_node_checks,
// which runs the checks under Node with that file's path as an argument. The checks build isolated
// vm contexts whose global is also window, and they verify several things. The script must start
// with a line feed and define __DSH_DIRECTORY_PICKER__ with a single pick method, which sends
// zevo_elegir_carpeta through __ZEVO__.core.invoke with a fixed titulo and ignores its own
// argument. pick must throw synchronously while the bridge is missing or malformed. The script
// must leave any existing picker untouched, even a falsy one, do nothing without window, and keep
// invocar out of the global scope.
TEST(FolderPickerScript, BehavesInARealJavaScriptEngine) {
  const test_support::TempDir dir("zevo-picker");
  // The temporary stream is flushed and closed at the end of this statement, so the file is
  // complete before Node reads it.
  std::ofstream(dir.path() / "picker.js") << zevo::folder_picker_script();

  // The script's path is the extra argument that the checks read as process.argv[2].
  auto out =
      test_support::run_node_checks(dir.path(), kChecks, {(dir.path() / "picker.js").string()});
  // An empty result means Node itself could not be run, which is kept apart from a check that
  // fails.
  ASSERT_TRUE(out.has_value()) << "node could not run: " << out.error().display();
  // Failing checks show up as a non-zero exit code; stdout and stderr are printed so the named
  // check is visible.
  EXPECT_EQ(out->exit_code, 0) << out->out << out->err;
}

}  // namespace
