// A server of attachments for the download tests, on 127.0.0.1 (a free port). It prints
// "download server: http://127.0.0.1:<port>" once listening and one line per request it
// answers ("GET <path and query>").
//   /file?name=N&body=B    200, the body B, sent as an attachment named N
//   /missing?name=N        404, an attachment named N
//   /broken?name=N         200, an attachment named N that promises more than it sends: the
//                          connection is cut after the first bytes ("cut <path and query>")
import http from 'node:http';

const server = http.createServer((req, res) => {
  const url = new URL(req.url, 'http://127.0.0.1');
  const name = url.searchParams.get('name') ?? '';
  const headers = {
    'Content-Type': 'application/octet-stream',
    'Content-Disposition': `attachment; filename="${name}"`,
  };
  console.log(`${req.method} ${req.url}`);
  if (url.pathname === '/file') {
    const body = Buffer.from(url.searchParams.get('body') ?? '');
    res.writeHead(200, {...headers, 'Content-Length': body.length});
    res.end(body);
  } else if (url.pathname === '/missing') {
    res.writeHead(404, {...headers, 'Content-Length': 9});
    res.end('not found');
  } else if (url.pathname === '/broken') {
    res.writeHead(200, {...headers, 'Content-Length': 100000});
    res.write('only the start', () =>
      setTimeout(() => {
        req.socket.destroy();
        console.log(`cut ${req.url}`);
      }, 200));
  } else {
    res.writeHead(404);
    res.end();
  }
});
server.listen(0, '127.0.0.1', () => {
  console.log(`download server: http://127.0.0.1:${server.address().port}`);
});
