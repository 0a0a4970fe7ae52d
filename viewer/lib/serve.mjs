// A small static file server for a report folder, bound to the loopback address only.
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';

const TYPES = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8', '.json': 'application/json; charset=utf-8',
  '.jsonl': 'text/plain; charset=utf-8', '.png': 'image/png', '.txt': 'text/plain; charset=utf-8',
  '.scn': 'text/plain; charset=utf-8',
};

// Serves the files under root on 127.0.0.1:port (0: a free port). Resolves to the server once it
// listens; server.url is its address. Paths outside root, and anything but GET/HEAD, are refused.
export function serveFolder(root, port = 8000) {
  const base = path.resolve(root);
  const server = http.createServer((req, res) => {
    if (req.method !== 'GET' && req.method !== 'HEAD') {
      res.writeHead(405, { Allow: 'GET, HEAD' }).end();
      return;
    }
    const file = fileInside(base, req.url);
    if (typeof file === 'number') {
      res.writeHead(file).end();
      return;
    }
    sendFile(req, res, file);
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', () => {
      server.url = `http://127.0.0.1:${server.address().port}/`;
      resolve(server);
    });
  });
}

// The file a request's URL names inside the folder base (a folder stands for its index.html),
// or an HTTP status: 400 for a URL that does not decode, 403 for a path outside base.
export function fileInside(base, url) {
  let rel;
  try {
    rel = decodeURIComponent(new URL(url, 'http://127.0.0.1').pathname);
  } catch {
    return 400;
  }
  if (rel.includes('\0')) return 400;
  let file = path.resolve(base, `.${rel}`);
  if (file !== base && !file.startsWith(base + path.sep)) return 403;
  if (fs.existsSync(file) && fs.statSync(file).isDirectory()) file = path.join(file, 'index.html');
  return file;
}

// Answers a GET or HEAD request with the file (404 when it is not a file).
export function sendFile(req, res, file) {
  fs.stat(file, (err, st) => {
    if (err || !st.isFile()) {
      res.writeHead(404, { 'Content-Type': 'text/plain' }).end('not found\n');
      return;
    }
    res.writeHead(200, { 'Content-Type': TYPES[path.extname(file)] || 'application/octet-stream', 'Content-Length': st.size, 'Cache-Control': 'no-cache' });
    if (req.method === 'HEAD') res.end();
    else fs.createReadStream(file).pipe(res);
  });
}
