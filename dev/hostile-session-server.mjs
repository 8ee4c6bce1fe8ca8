#!/usr/bin/env node
// A session server that misbehaves on purpose, on 127.0.0.1, for trying the shell's sign-in
// against it. It writes its answers byte for byte on a bare TCP connection.
//
//   node dev/hostile-session-server.mjs [--mode M] [--port N] [--inflated-mb N] [--pause-ms N]
//
// Modes (every request gets the same answer, whatever it asks):
//   gzip-transfer  (default) 200 with "Transfer-Encoding: gzip, chunked": {"token":"hostile"}
//                  followed by --inflated-mb MiB of blanks (default 1024), compressed, so about
//                  a thousandth of that travels.
//   slow-head      200 with {"token":"hostile"}, its status line sent one byte every --pause-ms
//                  milliseconds (default 5000).
// On start it prints "hostile session server: http://127.0.0.1:<port>"; then a line per answer.
import { createServer } from 'node:net';
import { createGzip } from 'node:zlib';

function option(name, fallback) {
  const i = process.argv.indexOf(`--${name}`);
  return i < 0 ? fallback : (process.argv[i + 1] ?? '');
}
function numberOption(name, fallback) {
  const text = option(name, String(fallback));
  if (!/^\d+$/.test(text)) {
    console.error(`--${name} needs a whole number, not "${text}"`);
    process.exit(2);
  }
  return Number(text);
}

const mode = option('mode', 'gzip-transfer');
const port = numberOption('port', 0);
const inflatedMiB = numberOption('inflated-mb', 1024);
const pauseMs = numberOption('pause-ms', 5000);
const json = '{"token":"hostile"}';
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Resolves with the request line once a request's head and body (by its Content-Length) have
// arrived; with null when the client goes away first.
function readRequest(socket) {
  return new Promise((resolve) => {
    socket.once('close', () => resolve(null));
    let data = Buffer.alloc(0);
    const onData = (chunk) => {
      data = Buffer.concat([data, chunk]);
      const end = data.indexOf('\r\n\r\n');
      if (end < 0) return;
      const head = data.subarray(0, end).toString('latin1');
      const length = Number(/\r\ncontent-length:\s*(\d+)/i.exec(head)?.[1] ?? 0);
      if (data.length < end + 4 + length) return;
      socket.off('data', onData);
      resolve(head.split('\r\n')[0]);
    };
    socket.on('data', onData);
  });
}

// Writes and waits until the socket takes more; false once the client has gone.
function write(socket, bytes) {
  if (socket.destroyed) return Promise.resolve(false);
  return new Promise((resolve) => {
    if (socket.write(bytes)) resolve(!socket.destroyed);
    else socket.once('drain', () => resolve(true)).once('close', () => resolve(false));
  });
}

async function gzipTransfer(socket) {
  await write(socket, 'HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n' +
    'Transfer-Encoding: gzip, chunked\r\nConnection: close\r\n\r\n');
  const gzip = createGzip({ level: 9 });
  let sent = 0;
  gzip.on('data', (chunk) => {
    sent += chunk.length;
    socket.write(`${chunk.length.toString(16)}\r\n`);
    socket.write(chunk);
    socket.write('\r\n');
  });
  const finished = new Promise((resolve) => gzip.on('end', resolve));
  const blanks = Buffer.alloc(1024 * 1024, ' ');
  gzip.write(json);
  for (let i = 0; i < inflatedMiB && !socket.destroyed; i++) {
    if (!gzip.write(blanks)) await new Promise((resolve) => gzip.once('drain', resolve));
  }
  gzip.end();
  await finished;
  if (!(await write(socket, '0\r\n\r\n'))) return `the client went away (${sent} bytes made)`;
  return `${sent} bytes for ${inflatedMiB} MiB of blanks`;
}

async function slowHead(socket) {
  const head = `HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: ${json.length}\r\n` +
    'Connection: close\r\n\r\n';
  const statusLine = head.slice(0, head.indexOf('\n') + 1);
  for (const byte of statusLine) {
    if (!(await write(socket, byte))) return 'the client went away during the status line';
    await sleep(pauseMs);
  }
  await write(socket, head.slice(statusLine.length) + json);
  return 'answered';
}

const modes = { 'gzip-transfer': gzipTransfer, 'slow-head': slowHead };
if (!modes[mode]) {
  console.error(`--mode is one of ${Object.keys(modes).join(', ')}, not "${mode}"`);
  process.exit(2);
}

const server = createServer(async (socket) => {
  socket.on('error', () => {});
  const requestLine = await readRequest(socket);
  if (!requestLine) return;
  const outcome = await modes[mode](socket);
  socket.end();
  console.log(`${requestLine} -> ${mode}: ${outcome}`);
});

server.listen(port, '127.0.0.1', () => {
  console.log(`hostile session server: http://127.0.0.1:${server.address().port}`);
});

for (const signal of ['SIGINT', 'SIGTERM']) process.on(signal, () => process.exit(0));
