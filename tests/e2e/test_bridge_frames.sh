#!/usr/bin/env bash
# The page bridge seen from pages that are not the program's own: a page on 127.0.0.1 is admitted
# for zevo_abrir only (core commands are refused), its answers arrive as plain strings, and a
# cross-origin sub-frame gets no bridge and cannot borrow the page's rights by posting to the
# message handler itself; the page cannot bring the program's own pages into the window; and
# closing the window while calls are in flight ends the program cleanly.
source "$(dirname "$0")/lib.sh"

e2e_engine_layout
e2e_save_token
export ZEVO_BASE_URL="http://127.0.0.1:9"

# An engine of our own: it serves the test page on 127.0.0.1 and a frame on localhost (another
# origin), announces the page, and relays what the pages report on its standard error.
cat >"$E2E_TMP/app/launcher.mjs" <<'JS'
import http from 'node:http';
const top = (frameUrl) => `<!doctype html><meta charset="utf-8"><title>bridge</title><body><script>
const report = (t) => fetch('/log', {method: 'POST', body: t});
const show = (v) => typeof v === 'string' ? 'string:' + v : JSON.stringify(v);
async function call(name, args) {
  try { await report('top ' + name + ' ok ' + show(await window.__ZEVO__.core.invoke(name, args))); }
  catch (e) { await report('top ' + name + ' rejected ' + show(e)); }
}
(async () => {
  await report('top bridge writable=' + Object.getOwnPropertyDescriptor(window, '__ZEVO__').writable);
  await call('zevo_abrir', {url: 'ftp://example.com/'});
  await call('core:window|title', {});
  await call('core:app|name', {});
  try {
    const a = await window.webkit.messageHandlers.zevo.postMessage({cmd: 'zevo_abrir', args: {url: 'ftp://x/'}, key: 'guess'});
    await report('top forged answered ok=' + a.ok + ' value=' + a.value);
  } catch (e) { await report('top forged threw ' + show(String(e))); }
  const f = document.createElement('iframe');
  f.src = '${frameUrl}';
  f.onload = () => {
    // The program's own pages cannot be reached from this page: they hold more rights.
    location.href = 'zevo://localhost/index.html';
    setTimeout(async () => {
      await report('top stayed on ' + location.protocol);
      // Keep calls in flight, so that the window closes while answers are on their way to it.
      setInterval(() => {
        for (let i = 0; i < 50; i++) window.__ZEVO__.core.invoke('zevo_abrir', {url: 'ftp://x/'}).catch(() => {});
      }, 0);
      await report('top flooding');
    }, 1000);
  };
  document.body.appendChild(f);
})();
</script>`;
const frame = `<!doctype html><meta charset="utf-8"><script>
const report = (t) => fetch('/log', {method: 'POST', body: t});
(async () => {
  await report('frame bridge=' + typeof window.__ZEVO__);
  try {
    const a = await window.webkit.messageHandlers.zevo.postMessage({cmd: 'zevo_abrir', args: {url: 'ftp://x/'}, key: ''});
    await report('frame forged answered ok=' + a.ok + ' value=' + a.value);
  } catch (e) { await report('frame forged threw ' + String(e)); }
})();
</script>`;
let frameUrl = '';
const handle = (req, res) => {
  if (req.method === 'POST' && req.url === '/log') {
    let body = '';
    req.on('data', (c) => (body += c));
    req.on('end', () => { process.stderr.write('page: ' + body.replace(/\s+/g, ' ') + '\n'); res.end(); });
    return;
  }
  res.setHeader('content-type', 'text/html; charset=utf-8');
  res.end(req.url.startsWith('/frame') ? frame : top(frameUrl));
};
// The frame comes from another port: another origin.
const frameServer = http.createServer(handle);
const server = http.createServer(handle);
frameServer.listen(0, '127.0.0.1', () => {
  frameUrl = `http://127.0.0.1:${frameServer.address().port}/frame`;
  server.listen(0, '127.0.0.1', () => {
    process.stdout.write(`ZEVO_READY http://127.0.0.1:${server.address().port}/\n`);
  });
});
JS

e2e_start_x
e2e_start_app
e2e_wait_window
e2e_wait_log '[motor] page: top bridge writable=false' 40
e2e_wait_log '[motor] page: top zevo_abrir rejected string:Solo se pueden abrir direcciones http o https.'
e2e_wait_log '[motor] page: top core:window|title rejected string:Command core:window|title not allowed by ACL'
e2e_wait_log '[motor] page: top core:app|name rejected string:Command core:app|name not allowed by ACL'
e2e_wait_log '[motor] page: top forged answered ok=false value=Command zevo_abrir not allowed by ACL'
e2e_wait_log '[motor] page: frame bridge=undefined'
e2e_wait_log '[motor] page: frame forged answered ok=false value=Command zevo_abrir not allowed by ACL'
e2e_wait_log '[motor] page: top stayed on http:'
e2e_wait_log '[motor] page: top flooding'
sleep 0.3

e2e_close
e2e_wait_exit
[ "$E2E_EXIT_CODE" = 0 ] || e2e_fail "exit code $E2E_EXIT_CODE"
# The browser profile keeps its cookies in SQLite where the program's clean-up looks for them.
[ -f "$E2E_DATA_DIR/webview2/Default/Cookies" ] || e2e_fail "no cookie database in webview2/Default"
e2e_pass
