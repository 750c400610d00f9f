// Backends, a page origin and signed-in Chromium pages for the suites and
// benchmarks that need to stop and start the backend themselves (the shared
// stack of scripts/stack.sh keeps its backend running). Every process started
// here is stopped by the caller through the handle it gets.
import { spawn } from 'node:child_process';
import { openSync, closeSync, readFileSync, existsSync } from 'node:fs';
import { join } from 'node:path';
import net from 'node:net';
import { fileURLToPath } from 'node:url';
import { launchBrowser } from './browser.mjs';
import { submitSignIn } from './shell-flows.mjs';

export const BIN = fileURLToPath(new URL('../../build/bin/', import.meta.url));
export const binariesBuilt = () => existsSync(join(BIN, 'orvanta-backend')) && existsSync(join(BIN, 'orvanta'));

export function freePort() {
  return new Promise((resolve, reject) => {
    const srv = net.createServer();
    srv.on('error', reject);
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
  });
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function waitHttp(url, proc, logFile, ms = 90000) {
  const until = Date.now() + ms;
  while (Date.now() < until) {
    if (proc.exitCode !== null || proc.signalCode !== null) throw new Error(`exited before answering ${url}:\n${readFileSync(logFile, 'utf8').slice(-3000)}`);
    try {
      const res = await fetch(url, { signal: AbortSignal.timeout(2000) });
      if (res.ok) return;
    } catch { /* not yet */ }
    await sleep(200);
  }
  throw new Error(`no answer from ${url} within ${ms} ms:\n${readFileSync(logFile, 'utf8').slice(-3000)}`);
}

function started(proc, name) {
  const exited = new Promise((resolve) => proc.once('exit', resolve));
  return {
    proc,
    name,
    /** Stops the process (SIGTERM by default, SIGKILL for a crash) and waits for it. */
    async stop(signal = 'SIGTERM') {
      if (proc.exitCode === null && proc.signalCode === null) proc.kill(signal);
      await Promise.race([exited, sleep(20000)]);
      if (proc.exitCode === null && proc.signalCode === null) { proc.kill('SIGKILL'); await exited; }
    },
  };
}

/** orvanta-backend serving `dir` on `port`; resolves once /health answers. */
export async function startBackend({ dir, port, origin, log = 'backend' }) {
  const logFile = join(dir, `${log}.log`);
  const fd = openSync(logFile, 'a');
  const proc = spawn(join(BIN, 'orvanta-backend'), ['serve', '--data-dir', dir, '--port', String(port), '--page-origins', origin], {
    stdio: ['ignore', fd, fd],
  });
  closeSync(fd);
  const handle = { ...started(proc, log), url: `http://127.0.0.1:${port}` };
  await waitHttp(`${handle.url}/health`, proc, logFile);
  return handle;
}

/** The page origin (`orvanta --serve`) handing the page this backend. */
export async function startHost({ dir, port, backendUrl, anonKey }) {
  const logFile = join(dir, 'host.log');
  const fd = openSync(logFile, 'a');
  const proc = spawn(join(BIN, 'orvanta'), ['--serve', '--port', String(port), '--backend-url', backendUrl, '--anon-key', anonKey], {
    stdio: ['ignore', fd, fd],
  });
  closeSync(fd);
  const handle = { ...started(proc, 'host'), origin: `http://orvanta.localhost:${port}` };
  await waitHttp(`http://127.0.0.1:${port}/app/index.html`, proc, logFile);
  return handle;
}

/**
 * A browser of its own (its own storage, so its own session) with the
 * application signed in on `tab`; resolves once the tenant channel is joined.
 */
export async function signedInPage(appUrl, tab, email, password) {
  const browser = await launchBrowser();
  const page = browser.context.pages()[0] || await browser.context.newPage();
  const log = [];
  page.on('console', (m) => log.push(`${m.type()}: ${m.text()}`));
  page.on('pageerror', (e) => log.push(`pageerror: ${e.message}`));
  await page.goto(appUrl);
  await page.waitForSelector('#mainLoginBtn', { state: 'visible' });
  await submitSignIn(page, tab, email, password);
  await page.waitForFunction(() => !document.getElementById('appArea')?.classList.contains('hidden') && window.state?.role, null, { timeout: 30000 });
  await waitJoined(page);
  return { page, browser, log };
}

/** Waits until the page's tenant channel is joined. */
export function waitJoined(page, timeout = 30000) {
  return page.waitForFunction(() => !!window.realtimeChannel, null, { timeout, polling: 100 });
}
