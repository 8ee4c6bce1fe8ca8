#!/usr/bin/env node
// Development session server: answers the shell's sign-in on 127.0.0.1.
//
//   node dev/session-server.mjs [--port N]
//
// POST /api/session with {"email": …, "password": …} answers {"token": …} for the development
// account and 401 for anything else. The account is a setting:
//   ZEVO_DEV_EMAIL     the e-mail (default dev@zevo.local)
//   ZEVO_DEV_PASSWORD  the password (default: a random one, made at each start)
//   ZEVO_DEV_TOKEN     the token handed out (default: a fresh random one per sign-in)
// On start it prints "session server: http://127.0.0.1:<port>" and the account; point the shell
// at it with ZEVO_BASE_URL set to that address.
import { createServer } from 'node:http';
import { createHash, randomBytes, timingSafeEqual } from 'node:crypto';

const MAX_BODY = 64 * 1024;

function parsePort(argv) {
  const i = argv.indexOf('--port');
  if (i < 0) return 0;
  const text = argv[i + 1] ?? '';
  const port = Number(text);
  if (!/^\d+$/.test(text) || port > 65535) {
    console.error(`--port needs a number from 0 to 65535, not "${text}"`);
    process.exit(2);
  }
  return port;
}

// Compares without leaking, through timing, how much of a secret matched.
function sameSecret(a, b) {
  const digest = (s) => createHash('sha256').update(String(s), 'utf8').digest();
  return timingSafeEqual(digest(a), digest(b));
}

const email = process.env.ZEVO_DEV_EMAIL || 'dev@zevo.local';
const password = process.env.ZEVO_DEV_PASSWORD || randomBytes(9).toString('base64url');
const fixedToken = process.env.ZEVO_DEV_TOKEN;

function send(res, status, value) {
  const body = JSON.stringify(value);
  res.writeHead(status, { 'content-type': 'application/json', 'content-length': Buffer.byteLength(body) });
  res.end(body);
}

function readBody(req) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    let size = 0;
    // An oversized body is read to its end and dropped, so that the 413 can still be sent.
    req.on('data', (chunk) => {
      size += chunk.length;
      if (size <= MAX_BODY) chunks.push(chunk);
    });
    req.on('end', () => {
      if (size > MAX_BODY) reject(Object.assign(new Error('body too large'), { status: 413 }));
      else resolve(Buffer.concat(chunks).toString('utf8'));
    });
    req.on('error', reject);
  });
}

async function handle(req, res) {
  const path = new URL(req.url, 'http://127.0.0.1').pathname;
  if (path !== '/api/session') return send(res, 404, { error: 'not found' });
  if (req.method !== 'POST') {
    res.setHeader('allow', 'POST');
    return send(res, 405, { error: 'method not allowed' });
  }
  let credentials;
  try {
    credentials = JSON.parse(await readBody(req));
  } catch (err) {
    return send(res, err.status ?? 400, { error: err.status ? err.message : 'body is not JSON' });
  }
  if (typeof credentials?.email !== 'string' || typeof credentials?.password !== 'string') {
    return send(res, 400, { error: 'email and password must be strings' });
  }
  const emailOk = sameSecret(credentials.email.toLowerCase(), email.toLowerCase());
  const passwordOk = sameSecret(credentials.password, password);
  if (!(emailOk && passwordOk)) return send(res, 401, { error: 'invalid credentials' });
  send(res, 200, { token: fixedToken || `dev-${randomBytes(24).toString('hex')}` });
}

const server = createServer((req, res) => {
  handle(req, res)
    .catch(() => send(res, 500, { error: 'internal error' }))
    .finally(() => console.log(`${req.method} ${req.url} -> ${res.statusCode}`));
});

server.on('error', (err) => {
  console.error(`session server: ${err.message}`);
  process.exit(1);
});

server.listen(parsePort(process.argv.slice(2)), '127.0.0.1', () => {
  const { port } = server.address();
  console.log(`session server: http://127.0.0.1:${port}`);
  console.log(`account: ${email}`);
  console.log(`password: ${password}`);
});

for (const signal of ['SIGINT', 'SIGTERM']) {
  process.on(signal, () => {
    server.close(() => process.exit(0));
    server.closeAllConnections();
  });
}
