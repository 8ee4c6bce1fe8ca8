// The login page's script, taken from ui/index.html and run by a real JavaScript engine over a
// small stand-in for the page's elements and the page bridge. The browser's own form validation
// is covered end to end (tests/e2e/test_startup_window.sh). Run by ctest, which names the page
// in ZEVO_LOGIN_PAGE.
import { test } from "node:test";
import assert from "node:assert";
import vm from "node:vm";
import { readFileSync } from "node:fs";

const html = readFileSync(process.env.ZEVO_LOGIN_PAGE, "utf8");
const scripts = [...html.matchAll(/<script>([\s\S]*?)<\/script>/g)].map((m) => m[1]);
assert.strictEqual(scripts.length, 1, "one inline script");

function element(id) {
  return {
    id, value: "", disabled: false, textContent: "", className: id === "aviso" ? "aviso" : "",
    focused: false, listeners: {},
    addEventListener(type, fn) { this.listeners[type] = fn; },
    focus() { this.focused = true; },
    set innerHTML(v) { throw new Error("the status must be set as text, not markup"); },
  };
}
// Loads the page with `bridge` as window.__ZEVO__ (undefined: no bridge).
function load(bridge) {
  const els = {};
  for (const id of ["formulario", "aviso", "entrar", "usuario", "clave"]) els[id] = element(id);
  const ctx = { document: { getElementById: (id) => els[id] || null } };
  if (bridge !== undefined) ctx.__ZEVO__ = bridge;
  vm.createContext(ctx);
  vm.runInContext("var window = this;", ctx);
  vm.runInContext(scripts[0], ctx);
  const submit = async () => {
    let prevented = false;
    await els.formulario.listeners.submit({ preventDefault() { prevented = true; } });
    return prevented;
  };
  return { els, ctx, submit };
}
const bridgeAnswering = (answer, calls) => ({
  core: { invoke(cmd, args) { calls.push([cmd, JSON.parse(JSON.stringify(args))]); return answer(); } },
});

test("focus starts in the e-mail field", () => {
  const { els } = load(undefined);
  assert.ok(els.usuario.focused);
  assert.ok(els.formulario.listeners.submit);
});
test("success sends both fields and keeps the button disabled", async () => {
  const calls = [];
  const page = load(bridgeAnswering(() => Promise.resolve(null), calls));
  page.els.usuario.value = " ana@ejemplo.com ";
  page.els.clave.value = " clave con blancos ";
  assert.strictEqual(await page.submit(), true, "default submission cancelled");
  assert.deepStrictEqual(calls, [["iniciar_sesion", { usuario: " ana@ejemplo.com ", contrasena: " clave con blancos " }]]);
  assert.strictEqual(page.els.aviso.textContent, "Sesión iniciada. Preparando el entorno…");
  assert.strictEqual(page.els.aviso.className, "aviso trabajando");
  assert.strictEqual(page.els.entrar.disabled, true);
});
test("while waiting: working text, button disabled, a second submit sends nothing", async () => {
  const calls = [];
  let settle;
  const page = load(bridgeAnswering(() => new Promise((resolve, reject) => (settle = reject)), calls));
  page.els.usuario.value = "a@b.c";
  page.els.clave.value = "x";
  const first = page.submit();
  assert.strictEqual(page.els.aviso.textContent, "Entrando…");
  assert.strictEqual(page.els.aviso.className, "aviso trabajando");
  assert.strictEqual(page.els.entrar.disabled, true);
  await page.submit();
  assert.strictEqual(calls.length, 1);
  settle("Correo o contraseña incorrectos.");
  await first;
  assert.strictEqual(page.els.entrar.disabled, false);
});
test("a string rejection is shown unchanged, as text, in the error colour", async () => {
  const message = "No pudimos contactar el servidor: <b>error</b> & más";
  const page = load(bridgeAnswering(() => Promise.reject(message), []));
  page.els.usuario.value = "a@b.c";
  page.els.clave.value = "x";
  await page.submit();
  assert.strictEqual(page.els.aviso.textContent, message);
  assert.strictEqual(page.els.aviso.className, "aviso");
  assert.strictEqual(page.els.entrar.disabled, false);
  assert.strictEqual(page.els.usuario.value, "a@b.c", "fields keep what was typed");
  assert.strictEqual(page.els.clave.value, "x");
});
test("a thrown string is shown; any other failure shows the page's own text", async () => {
  const fallback = "No se pudo iniciar sesión.";
  const cases = [
    [bridgeAnswering(() => Promise.reject({ message: "objeto" }), []), fallback],
    [bridgeAnswering(() => Promise.reject(new Error("error")), []), fallback],
    [bridgeAnswering(() => Promise.reject(undefined), []), fallback],
    [bridgeAnswering(() => { throw "lanzado"; }, []), "lanzado"],
    [undefined, fallback], [null, fallback], [{}, fallback], [{ core: {} }, fallback],
    [{ core: { invoke: 1 } }, fallback],
  ];
  for (const [bridge, expected] of cases) {
    const page = load(bridge);
    await page.submit();
    assert.strictEqual(page.els.aviso.textContent, expected);
    assert.strictEqual(page.els.aviso.className, "aviso");
    assert.strictEqual(page.els.entrar.disabled, false);
  }
});
test("the bridge is looked up at each submit", async () => {
  const calls = [];
  const page = load(undefined);
  await page.submit();
  assert.strictEqual(page.els.aviso.textContent, "No se pudo iniciar sesión.");
  page.ctx.__ZEVO__ = bridgeAnswering(() => Promise.resolve(null), calls);
  await page.submit();
  assert.strictEqual(calls.length, 1);
});
