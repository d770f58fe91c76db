// serve.mjs: a static file server on a free port of 127.0.0.1, for the browser tests and benchmarks: folders by URL prefix.
import { createReadStream, statSync } from "node:fs";
import { createServer } from "node:http";
import { extname, join, normalize } from "node:path";

const TYPES = { ".html": "text/html", ".js": "text/javascript", ".mjs": "text/javascript", ".wasm": "application/wasm",
  ".png": "image/png", ".jpg": "image/jpeg", ".json": "application/json" };

/** Serves `folders`, {"/prefix/": folder}; resolves to {origin, close()}. */
export function serve(folders) {
  const server = createServer((request, response) => {
    const path = decodeURIComponent(new URL(request.url, "http://localhost").pathname);
    const prefix = Object.keys(folders).filter((key) => path.startsWith(key)).sort((a, b) => b.length - a.length)[0];
    const file = prefix === undefined ? null : join(folders[prefix], normalize(path.slice(prefix.length)).replace(/^(\.\.[/\\])+/, ""));
    let size = -1;
    try { size = file && statSync(file).isFile() ? statSync(file).size : -1; } catch { size = -1; }
    if (size < 0) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { "content-type": TYPES[extname(file)] || "application/octet-stream", "content-length": size });
    createReadStream(file).pipe(response);
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve({
    origin: `http://127.0.0.1:${server.address().port}`,
    close: () => new Promise((done) => server.close(done)),
  })));
}
