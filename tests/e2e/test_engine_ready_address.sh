#!/usr/bin/env bash
# An engine that announces its page with a blank, a non-ASCII letter and a fragment in the
# address, as a browser would take it: the window goes to the page, whose first request is the
# percent-encoded path and query, and the page sees the fragment.
source "$(dirname "$0")/lib.sh"

e2e_engine_layout
e2e_save_token
export ZEVO_BASE_URL="http://127.0.0.1:9"

# An engine of our own: it relays every request target it receives, serves a page that reports
# where it is, and announces an address that only a WHATWG parser takes as it stands.
cat >"$E2E_TMP/app/launcher.mjs" <<'JS'
import http from 'node:http';
const page = `<!doctype html><meta charset="utf-8"><script>
fetch('/log', {method: 'POST', body: 'page at ' + location.pathname + location.search + location.hash});
</script>`;
const server = http.createServer((req, res) => {
  process.stderr.write(`request ${req.method} ${req.url}\n`);
  if (req.method === 'POST' && req.url === '/log') {
    let body = '';
    req.on('data', (c) => (body += c));
    req.on('end', () => { process.stderr.write(`page: ${body}\n`); res.end(); });
    return;
  }
  res.setHeader('content-type', 'text/html; charset=utf-8');
  res.end(page);
});
server.listen(0, '127.0.0.1', () => {
  process.stdout.write(`ZEVO_READY http://127.0.0.1:${server.address().port}/mi carpeta/ä?q=a b#f\n`);
});
JS

e2e_start_x
e2e_start_app
e2e_wait_window
e2e_wait_log '[motor] page: page at /mi%20carpeta/%C3%A4?q=a%20b#f' 40

first=$(grep -m1 -F '[motor] request ' "$E2E_LOG")
[ "$first" = '[motor] request GET /mi%20carpeta/%C3%A4?q=a%20b' ] ||
  e2e_fail "the engine's first request was: $first"
if e2e_log_has '[zevo] URL del motor'; then e2e_fail "the ready line was refused"; fi

e2e_close
e2e_wait_exit
[ "$E2E_EXIT_CODE" = 0 ] || e2e_fail "exit code $E2E_EXIT_CODE"
e2e_pass
