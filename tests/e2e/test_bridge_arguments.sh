#!/usr/bin/env bash
# Page calls always settle: arguments that JSON cannot carry (a function, a Symbol, a cycle, a
# BigInt, an object nested 40,000 deep) get an answer within a second, a rejection wherever the
# call cannot be made as written, and the page can still call afterwards. A message nested that
# deep that a page posts to the handler itself is refused by the native side.
source "$(dirname "$0")/lib.sh"

e2e_fake_xdg_open
e2e_page_driver
e2e_start_x
e2e_start_app
e2e_wait_window
e2e_wait_login_page

answers=$(e2e_page_run arguments "
const invoke = window.__ZEVO__.core.invoke;
const settle = async (args) => {
  const started = performance.now();
  const outcome = await Promise.race([
    invoke('zevo_abrir', args).then((v) => 'resolved ' + JSON.stringify(v), (e) => 'rejected ' + String(e)),
    new Promise((r) => setTimeout(() => r('pending'), 1000)),
  ]);
  const ms = performance.now() - started;
  return outcome + (ms < 1000 ? '' : ' (late: ' + Math.round(ms) + ' ms)');
};
let deep = {};
for (let i = 0; i < 40000; i++) deep = {d: deep};
const cycle = {url: 'https://example.com/'};
cycle.self = cycle;
const out = {};
out.function = await settle(() => 1);
out.symbol = await settle(Symbol('s'));
out.functionInside = await settle({url: () => 'https://example.com/'});
out.symbolInside = await settle({url: Symbol('https://example.com/')});
out.deep = await settle({url: 'https://example.com/', deep});
// The call is the first level and its arguments the second: 126 more levels still go through,
// one more is refused.
const nested = (levels) => { let v = {}; for (let i = 1; i < levels; i++) v = {d: v}; return v; };
out.deepest = await settle({url: 'ftp://example.com/', d: nested(126)});
out.tooDeep = await settle({url: 'https://example.com/', d: nested(127)});
out.cycle = await settle(cycle);
out.bigint = await settle({url: 'https://example.com/', n: 10n});
out.after = await settle({url: 'ftp://example.com/'});
const forged = '{\"cmd\":\"zevo_abrir\",\"args\":' + '['.repeat(40000) + ']'.repeat(40000) + '}';
out.forgedDeep = await window.webkit.messageHandlers.zevo.postMessage(forged)
  .then((a) => 'answered ok=' + a.ok + ' value=' + a.value, (e) => 'threw ' + String(e));
return out;
")
e2e_log "answers: $answers"
field() { node -e 'console.log(JSON.parse(process.argv[1])[process.argv[2]])' "$answers" "$1"; }
missing='rejected invalid argument `url` for command `zevo_abrir`: missing required key url'
for name in function symbol functionInside symbolInside; do
  [ "$(field "$name")" = "$missing" ] || e2e_fail "$name: $(field "$name")"
done
[ "$(field deep)" = 'rejected invalid arguments for command `zevo_abrir`: RangeError: nested deeper than 128 levels' ] ||
  e2e_fail "deep: $(field deep)"
[ "$(field deepest)" = 'rejected Solo se pueden abrir direcciones http o https.' ] || e2e_fail "deepest: $(field deepest)"
[ "$(field tooDeep)" = 'rejected invalid arguments for command `zevo_abrir`: RangeError: nested deeper than 128 levels' ] ||
  e2e_fail "one level too deep: $(field tooDeep)"
[ "$(field cycle)" = 'rejected invalid arguments for command `zevo_abrir`: TypeError: JSON.stringify cannot serialize cyclic structures.' ] ||
  e2e_fail "cycle: $(field cycle)"
case "$(field bigint)" in 'rejected invalid arguments for command `zevo_abrir`: TypeError: '*) ;; *) e2e_fail "bigint: $(field bigint)" ;; esac
[ "$(field after)" = 'rejected Solo se pueden abrir direcciones http o https.' ] || e2e_fail "after: $(field after)"
[ "$(field forgedDeep)" = 'answered ok=false value=invalid page bridge message: nested deeper than 128 levels' ] ||
  e2e_fail "forged deep message: $(field forgedDeep)"
[ ! -e "$E2E_TMP/xdg-open.0" ] || e2e_fail "an address was opened: $(cat "$E2E_TMP/xdg-open.0")"

e2e_close
e2e_wait_exit
[ "$E2E_EXIT_CODE" = 0 ] || e2e_fail "exit code $E2E_EXIT_CODE"
e2e_pass
