// Builds the kit's test page into a temporary folder and serves it from a
// small HTTP server on a free loopback port.
import { build } from 'esbuild';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync, existsSync, copyFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { dirname, join, resolve, normalize } from 'node:path';
import { fileURLToPath } from 'node:url';

const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), '..', '..', '..');
const PAGE = join(ROOT, 'tests', 'e2e', 'kit-page');
const TYPES = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.css': 'text/css', '.mp3': 'audio/mpeg' };

export async function startKitPage() {
  const dir = mkdtempSync(join(tmpdir(), 'orvanta-kit-page-'));
  await build({
    entryPoints: [join(PAGE, 'main.js')],
    outfile: join(dir, 'kit.js'),
    bundle: true,
    format: 'esm',
    logLevel: 'warning',
  });
  const config = join(dir, 'tailwind.config.cjs');
  writeFileSync(config, `const base = require(${JSON.stringify(join(ROOT, 'page', 'tailwind.config.cjs'))});
module.exports = { ...base, content: [${JSON.stringify(join(ROOT, 'page/shell/**/*.js'))}, ${JSON.stringify(join(PAGE, '**/*.{html,js}'))}] };`);
  execFileSync(join(ROOT, 'node_modules', '.bin', 'tailwindcss'), ['-c', config, '-i', join(ROOT, 'page', 'shell', 'styles.css'), '-o', join(dir, 'kit.css')], { cwd: ROOT, stdio: ['ignore', 'ignore', 'pipe'] });
  copyFileSync(join(PAGE, 'index.html'), join(dir, 'index.html'));
  execFileSync('bash', [join(ROOT, 'scripts', 'gen-sounds.sh'), join(dir, 'audio')], { stdio: ['ignore', 'ignore', 'pipe'] });

  const server = createServer((req, res) => {
    const path = new URL(req.url, 'http://x').pathname;
    const rel = path === '/' ? 'index.html' : normalize(path).replace(/^[/\\]+/, '');
    const file = join(dir, rel);
    if (!file.startsWith(dir) || !existsSync(file)) {
      res.writeHead(404).end();
      return;
    }
    const ext = file.slice(file.lastIndexOf('.'));
    res.writeHead(200, { 'content-type': TYPES[ext] || 'application/octet-stream', 'cache-control': 'no-store' });
    res.end(readFileSync(file));
  });
  await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
  const url = `http://127.0.0.1:${server.address().port}/`;
  const stop = async () => {
    await new Promise((ok) => server.close(ok));
    rmSync(dir, { recursive: true, force: true });
  };
  return { url, stop };
}
