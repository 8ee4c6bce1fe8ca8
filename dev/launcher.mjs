// Sample agent engine for development and the end-to-end tests (Node.js, no dependencies).
//
// Reads ZEVO_DATA_DIR and ZEVO_BASE_URL, serves one page on 127.0.0.1 and announces it on
// standard output with "ZEVO_READY <url>". Everything else it says goes to standard error,
// which the shell relays as "[motor] …" lines:
//   engine: base url <ZEVO_BASE_URL>    (without a user name and password)
//   engine: token present | absent        (the token itself is never shown nor logged)
//   page: <what the page did>             (the page reports to POST /log)
//
// Development aids:
//   ZEVO_ENGINE_PORT   the port to listen on (default: a free one)
//   ZEVO_ENGINE_TRACE  when set, logs "engine: ready at <epoch ms>" and
//                      "engine: request <method> <path> at <epoch ms>" (scripts/bench)
//   ZEVO_ENGINE_PAGE   the path (and query) of the announced address, default "/"
//   ZEVO_ENGINE_QUERY  a query added to the announced address (e.g. "call=zevo_abrir&args=…")
//   /?call=<command>&args=<url-encoded JSON>   the page runs that bridge call on load and logs
//                      "page: <command> -> ok[: <JSON answer>]" or
//                      "page: <command> -> rejected: <message>"; several call/args pairs run
//                      in order; call=pick runs window.__DSH_DIRECTORY_PICKER__.pick() instead.
import http from 'node:http';
import fs from 'node:fs';
import path from 'node:path';

const dataDir = process.env.ZEVO_DATA_DIR ?? '';
// The base URL may carry the server's user name and password before its host; they are never
// shown nor logged (what is logged reaches the shell's standard error).
const shownBaseUrl = (process.env.ZEVO_BASE_URL ?? '').replace(/^([A-Za-z][A-Za-z0-9+.-]*:\/\/)[^/?#]*@/, '$1');
const trace = Boolean(process.env.ZEVO_ENGINE_TRACE);
const port = Number.parseInt(process.env.ZEVO_ENGINE_PORT ?? '0', 10) || 0;
const pagePath = (process.env.ZEVO_ENGINE_PAGE ?? '').startsWith('/') ? process.env.ZEVO_ENGINE_PAGE : '/';

// The shell stops reading our standard output after the ready line; later writes must not
// bring the engine down.
process.stdout.on('error', () => {});
process.stderr.on('error', () => {});

const log = (text) => process.stderr.write(`${text}\n`);
const oneLine = (text) => String(text).replace(/[\r\n]+/g, ' ').slice(0, 4000);

function tokenPresent() {
  if (!dataDir) return false;
  try {
    fs.statSync(path.join(dataDir, 'token.txt'));
    return true;
  } catch {
    return false;
  }
}

const escapeHtml = (s) =>
  String(s).replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' })[c]);

function page() {
  const session = tokenPresent() ? 'Sesión guardada: sí' : 'Sesión guardada: no';
  return `<!doctype html>
<html lang="es">
<head>
<meta charset="utf-8">
<title>ZEVO Veda — motor local</title>
<style>
  body { font-family: system-ui, sans-serif; margin: 2rem; background: #101418; color: #e8eaed; }
  button { margin: .25rem .5rem .25rem 0; padding: .4rem .9rem; }
  #salida { white-space: pre-wrap; margin-top: 1rem; font-family: monospace; }
  .rechazo { color: #ff8a80; }
</style>
</head>
<body>
<h1>Motor local</h1>
<p id="sesion">${escapeHtml(session)}</p>
<p>Servidor: <code>${escapeHtml(shownBaseUrl)}</code></p>
<button id="carpeta">Elegir carpeta</button>
<button id="enlace">Abrir enlace</button>
<div id="salida"></div>
<script>
(() => {
  const output = document.getElementById('salida');
  const report = (text) =>
    fetch('/log', { method: 'POST', body: String(text) }).catch(() => {});
  const show = (text, rejected) => {
    const line = document.createElement('div');
    line.textContent = text;
    if (rejected) line.className = 'rechazo';
    output.appendChild(line);
  };
  const invoke = (cmd, args) => {
    const bridge = window.__ZEVO__ && window.__ZEVO__.core;
    if (!bridge || typeof bridge.invoke !== 'function') {
      throw new Error('La ventana no tiene el puente de la app.');
    }
    return bridge.invoke(cmd, args);
  };
  // Runs one call, shows its answer or rejection and reports it; returns the report's promise.
  const run = async (label, call) => {
    try {
      const value = await call();
      const text = value === null || value === undefined ? 'ok' : 'ok: ' + JSON.stringify(value);
      show(label + ' -> ' + text, false);
      return report(label + ' -> ' + text);
    } catch (e) {
      const message = e && typeof e === 'object' && 'message' in e ? e.message : String(e);
      show(label + ' -> rejected: ' + message, true);
      return report(label + ' -> rejected: ' + message);
    }
  };
  const pick = () => window.__DSH_DIRECTORY_PICKER__.pick();

  document.getElementById('carpeta').addEventListener('click', () => run('pick', pick));
  document.getElementById('enlace').addEventListener('click', () =>
    run('zevo_abrir', () => invoke('zevo_abrir', { url: 'https://example.com/' })));

  (async () => {
    await report('loaded');
    await report(window.__DSH_DIRECTORY_PICKER__ ? 'picker present' : 'picker absent');
    const params = new URLSearchParams(location.search);
    const calls = params.getAll('call');
    const argsList = params.getAll('args');
    for (let i = 0; i < calls.length; i++) {
      const cmd = calls[i];
      let args = {};
      try {
        args = JSON.parse(argsList[i] || '{}');
      } catch (e) {
        await report(cmd + ' -> bad args: ' + e.message);
        continue;
      }
      await run(cmd, cmd === 'pick' ? pick : () => invoke(cmd, args));
    }
  })();
})();
</script>
</body>
</html>
`;
}

const server = http.createServer((req, res) => {
  if (trace) log(`engine: request ${req.method} ${req.url.split('?')[0]} at ${Date.now()}`);
  const url = new URL(req.url, 'http://127.0.0.1');
  if (req.method === 'GET' && url.pathname === '/') {
    res.writeHead(200, { 'content-type': 'text/html; charset=utf-8', 'cache-control': 'no-store' });
    res.end(page());
    return;
  }
  if (req.method === 'POST' && url.pathname === '/log') {
    let body = '';
    let size = 0;
    req.setEncoding('utf8');
    req.on('data', (chunk) => {
      size += chunk.length;
      if (size <= 65536) body += chunk;
    });
    req.on('end', () => {
      log(`page: ${oneLine(body)}`);
      res.writeHead(204);
      res.end();
    });
    return;
  }
  res.writeHead(404, { 'content-type': 'text/plain; charset=utf-8' });
  res.end('no encontrado\n');
});

server.on('error', (e) => {
  log(`engine: cannot listen: ${e.message}`);
  process.stdout.write(`ZEVO_ERROR ${oneLine(e.message)}\n`);
  process.exit(1);
});

server.listen(port, '127.0.0.1', () => {
  const query = process.env.ZEVO_ENGINE_QUERY ?? '';
  const extra = query ? `${pagePath.includes('?') ? '&' : '?'}${query}` : '';
  const url = `http://127.0.0.1:${server.address().port}${pagePath}${extra}`;
  log(`engine: base url ${shownBaseUrl}`);
  log(`engine: token ${tokenPresent() ? 'present' : 'absent'}`);
  if (trace) log(`engine: ready at ${Date.now()}`);
  process.stdout.write(`ZEVO_READY ${url}\n`);
});

// The shell kills the engine without warning; a terminal interrupt ends it cleanly too.
for (const sig of ['SIGINT', 'SIGTERM']) process.on(sig, () => process.exit(0));
