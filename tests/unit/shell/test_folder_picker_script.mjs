// The folder-picker script (shell/src/app/folder_picker_script.js, the file the build embeds),
// run by a real JavaScript engine in fresh global scopes: each check runs it in a new context
// whose global object is `window`, with or without the page bridge. Run by ctest, which names
// the script in ZEVO_FOLDER_PICKER_SCRIPT.
import { test } from "node:test";
import assert from "node:assert";
import vm from "node:vm";
import { readFileSync } from "node:fs";

const src = readFileSync(process.env.ZEVO_FOLDER_PICKER_SCRIPT, "utf8");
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
test("starts with a line feed", () => assert.strictEqual(src[0], "\n"));
test("defines pick and calls zevo_elegir_carpeta with the caption", async () => {
  const ctx = page({ __ZEVO__: bridge() });
  run(ctx);
  assert.strictEqual(JSON.stringify(Object.keys(ctx.__DSH_DIRECTORY_PICKER__)), "[\"pick\"]");
  const answer = await ctx.__DSH_DIRECTORY_PICKER__.pick("ignored");
  assert.strictEqual(answer, "/ruta/elegida");
  assert.strictEqual(calls.length, 1);
  assert.strictEqual(calls[0][0], "zevo_elegir_carpeta");
  assert.strictEqual(JSON.stringify(calls[0][1]), JSON.stringify({ titulo: "Elegí la carpeta de trabajo" }));
});
test("without the bridge pick throws at once, and works once the bridge appears", () => {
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
});
test("running twice keeps the first object", () => {
  const ctx = page({});
  run(ctx);
  const first = ctx.__DSH_DIRECTORY_PICKER__;
  run(ctx);
  assert.strictEqual(ctx.__DSH_DIRECTORY_PICKER__, first);
});
test("a page's own picker is kept", () => {
  for (const own of [{ mine: true }, "texto", 0, null, false]) {
    const ctx = page({ __DSH_DIRECTORY_PICKER__: own });
    run(ctx);
    assert.strictEqual(ctx.__DSH_DIRECTORY_PICKER__, own);
  }
});
test("without window nothing happens", () => {
  const ctx = vm.createContext({});
  vm.runInContext(src, ctx);
  assert.strictEqual(typeof ctx.__DSH_DIRECTORY_PICKER__, "undefined");
});
test("invocar stays private", () => {
  const ctx = page({});
  run(ctx);
  assert.strictEqual(typeof ctx.invocar, "undefined");
});
