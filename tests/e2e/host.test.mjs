// The page's origin as a browser sees it: `orvanta --serve`, reached at
// http://orvanta.localhost:<port> by Debian's Chromium.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { connect } from 'node:net';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { launchBrowser } from '../support/browser.mjs';

const ROOT = new URL('../..', import.meta.url).pathname;
const HOST = process.env.ORVANTA_HOST_BIN || join(ROOT, 'build', 'bin', 'orvanta');

// Starts `orvanta --serve` on a free port; resolves with its origin once it
// has printed the address it serves.
async function serve(args = []) {
  const proc = spawn(HOST, ['--serve', '--port', '0', ...args], { stdio: ['ignore', 'pipe', 'pipe'] });
  let out = '';
  proc.stdout.on('data', (d) => { out += d; });
  const origin = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`no address printed: ${out}`)), 10000);
    proc.stdout.on('data', () => {
      const m = out.match(/http:\/\/orvanta\.localhost:(\d+)\//);
      if (m) { clearTimeout(timer); resolve(`http://orvanta.localhost:${m[1]}`); }
    });
    proc.on('exit', (code) => reject(new Error(`host exited with ${code}: ${out}`)));
  });
  return { proc, origin, output: () => out };
}

test('the application page loads with its script and style', { timeout: 90000 }, async () => {
  const own = process.env.ORVANTA_TEST_PAGE ? null : await serve();
  const origin = process.env.ORVANTA_TEST_PAGE || own.origin;
  const { context, close } = await launchBrowser();
  try {
    const page = await context.newPage();
    const answers = new Map();
    page.on('response', (r) => answers.set(new URL(r.url()).pathname, r));

    const res = await page.goto(`${origin}/app/`, { waitUntil: 'load' });
    assert.equal(res.status(), 200);
    assert.equal(res.headers()['content-type'], 'text/html');

    const scripts = [...answers.keys()].filter((p) => /^\/assets\/main-[A-Z0-9]+\.js$/.test(p));
    const styles = [...answers.keys()].filter((p) => /^\/assets\/styles-[A-Z0-9]+\.css$/.test(p));
    assert.equal(scripts.length, 1, `main bundle requested: ${[...answers.keys()]}`);
    assert.equal(styles.length, 1, 'style sheet requested');
    assert.equal(answers.get(scripts[0]).status(), 200);
    assert.equal(answers.get(scripts[0]).headers()['content-type'], 'text/javascript');
    assert.equal(answers.get(styles[0]).headers()['content-type'], 'text/css');
    for (const [path, r] of answers) {
      if (path.startsWith('/assets/')) assert.equal(r.status(), 200, path);
    }
    // The sheet was applied, not only fetched.
    const rules = await page.evaluate(() =>
      [...document.styleSheets].reduce((n, s) => n + (s.href && s.href.includes('/assets/styles-') ? s.cssRules.length : 0), 0));
    assert.ok(rules > 10, `style rules applied: ${rules}`);
    // The deployment settings came from the generated /config.js.
    const config = await page.evaluate(() => window.ORVANTA_CONFIG);
    assert.equal(typeof config.backendUrl, 'string');
    assert.equal(typeof config.anonKey, 'string');
    if (process.env.ORVANTA_TEST_BACKEND) assert.ok(config.backendUrl.length > 0, 'backend address handed over');
  } finally {
    await close();
    if (own) own.proc.kill('SIGTERM');
  }
});

test('serve prints its address, answers like the asset table and stops on SIGTERM', { timeout: 30000 }, async () => {
  assert.ok(existsSync(HOST), 'build/bin/orvanta is built');
  const { proc, origin } = await serve(['--backend-url', 'http://127.0.0.1:1', '--anon-key', 'public-key']);
  try {
    const local = origin.replace('orvanta.localhost', '127.0.0.1');
    const cases = [
      ['/manifest.json?v=2.9.32', 200, 'application/json'],
      ['/sw.js', 200, 'text/javascript'],
      ['/logo.png', 200, 'image/png'],
      ['/chatbot.svg', 200, 'image/svg+xml'],
      ['/terms', 200, 'text/html'],
      ['/assets/not-built-ABCDEFGH.js', 200, 'text/html'],
      ['/config.js', 200, 'text/javascript'],
    ];
    for (const [path, status, type] of cases) {
      const r = await fetch(local + path);
      assert.equal(r.status, status, path);
      assert.equal(r.headers.get('content-type'), type, path);
      await r.arrayBuffer();
    }
    const landing = await (await fetch(local + '/')).text();
    assert.equal(await (await fetch(local + '/assets/not-built-ABCDEFGH.js')).text(), landing);
    // Revalidation by entity tag answers 304 without a body.
    const first = await fetch(local + '/sw.js');
    const tag = first.headers.get('etag');
    assert.match(tag, /^"[0-9a-f]{16}"$/);
    const again = await fetch(local + '/sw.js', { headers: { 'If-None-Match': tag } });
    assert.equal(again.status, 304);
    assert.equal(await again.text(), '');
    const config = await (await fetch(local + '/config.js')).text();
    assert.equal(config, 'window.ORVANTA_CONFIG = {"anonKey":"public-key","backendUrl":"http://127.0.0.1:1"};\n');
  } finally {
    proc.kill('SIGTERM');
  }
  const [code, signal] = await Promise.race([
    once(proc, 'exit'),
    new Promise((_, reject) => setTimeout(() => reject(new Error('still running after SIGTERM')), 5000)),
  ]);
  assert.equal(signal, null);
  assert.equal(code, 0);
});

test('the support page stores a request in support_requests through the backend', { timeout: 90000 }, async (t) => {
  const backend = process.env.ORVANTA_TEST_BACKEND;
  const dataDir = process.env.ORVANTA_TEST_DATA_DIR;
  if (!backend || !dataDir || !process.env.ORVANTA_TEST_PAGE) {
    t.skip('needs the test stack (backend and page)');
    return;
  }
  const keys = JSON.parse(readFileSync(join(dataDir, 'keys.json'), 'utf8'));
  const email = `support-${Date.now()}@example.test`;
  const { context, close } = await launchBrowser();
  try {
    const page = await context.newPage();
    const logs = [];
    page.on('console', (m) => logs.push(m.text()));
    await page.goto(`${process.env.ORVANTA_TEST_PAGE}/support/`, { waitUntil: 'load' });
    await page.fill('#support-name', 'Amina Juma');
    await page.fill('#support-email', email);
    await page.fill('#support-phone', '+255 700 000 001');
    await page.fill('#support-subject', 'Receipt printer');
    await page.fill('#support-message', 'The receipt comes out blank <b>twice</b>.');
    await page.click('button[type="submit"]');
    await page.waitForFunction(() => /Thank you/.test(document.getElementById('support-status').textContent),
      null, { timeout: 15000 })
      .catch(async (e) => {
        const status = await page.textContent('#support-status');
        throw new Error(`${e.message}: "${status}" ${logs.join(' | ')}`);
      });
  } finally {
    await close();
  }
  const r = await fetch(`${backend}/rest/v1/support_requests?email=eq.${encodeURIComponent(email)}&select=name,phone,subject,message,status`, {
    headers: { apikey: keys.service_role_key, Authorization: `Bearer ${keys.service_role_key}` },
  });
  assert.equal(r.status, 200);
  assert.deepEqual(await r.json(), [{
    name: 'Amina Juma', phone: '+255 700 000 001', subject: 'Receipt printer',
    message: 'The receipt comes out blank <b>twice</b>.', status: 'new',
  }]);
});

test('a visit to the landing page is counted once in sys_page_views', { timeout: 90000 }, async (t) => {
  const backend = process.env.ORVANTA_TEST_BACKEND;
  const dataDir = process.env.ORVANTA_TEST_DATA_DIR;
  if (!backend || !dataDir || !process.env.ORVANTA_TEST_PAGE) {
    t.skip('needs the test stack (backend and page)');
    return;
  }
  const keys = JSON.parse(readFileSync(join(dataDir, 'keys.json'), 'utf8'));
  const views = async () => {
    const r = await fetch(`${backend}/rest/v1/sys_page_views?path=eq./&select=referrer,user_agent`, {
      headers: { apikey: keys.service_role_key, Authorization: `Bearer ${keys.service_role_key}` },
    });
    assert.equal(r.status, 200);
    return r.json();
  };
  const before = (await views()).length;
  const { context, close } = await launchBrowser();
  try {
    const page = await context.newPage();
    await page.goto(`${process.env.ORVANTA_TEST_PAGE}/`, { waitUntil: 'load' });
    let rows = [];
    for (let i = 0; i < 50 && rows.length <= before; i++) {
      await new Promise((r) => setTimeout(r, 200));
      rows = await views();
    }
    assert.equal(rows.length, before + 1);
    assert.ok(rows.some((row) => row.referrer === 'direct' && /Chrome/.test(row.user_agent)), JSON.stringify(rows));
  } finally {
    await close();
  }
});

test('without a configured backend the support page says the request cannot be sent', { timeout: 60000 }, async () => {
  const own = await serve();
  const { context, close } = await launchBrowser();
  try {
    const page = await context.newPage();
    const posts = [];
    page.on('request', (req) => { if (req.method() === 'POST') posts.push(req.url()); });
    await page.goto(`${own.origin}/support/`, { waitUntil: 'load' });
    await page.fill('#support-name', 'A');
    await page.fill('#support-email', 'a@example.test');
    await page.fill('#support-subject', 'S');
    await page.fill('#support-message', 'M');
    await page.click('button[type="submit"]');
    await page.waitForFunction(() => /cannot be sent/.test(document.getElementById('support-status').textContent));
    assert.deepEqual(posts, []);
  } finally {
    await close();
    own.proc.kill('SIGTERM');
  }
});

test('the origin keeps serving after running out of descriptors', { timeout: 30000 }, async () => {
  // A low descriptor limit and more open connections than it allows.
  const proc = spawn('bash', ['-c', `ulimit -n 32 && exec "${HOST}" --serve --port 0`], { stdio: ['ignore', 'pipe', 'pipe'] });
  let out = '';
  proc.stdout.on('data', (d) => { out += d; });
  proc.stderr.on('data', (d) => { out += d; });
  try {
    const port = await new Promise((resolve, reject) => {
      const timer = setInterval(() => {
        const m = out.match(/127\.0\.0\.1:(\d+)/);
        if (m) { clearInterval(timer); resolve(Number(m[1])); }
      }, 50);
      proc.on('exit', (code) => { clearInterval(timer); reject(new Error(`exited ${code}: ${out}`)); });
    });
    const sockets = [];
    for (let i = 0; i < 60; i++) {
      const s = connect(port, '127.0.0.1');
      s.on('error', () => {});
      sockets.push(s);
    }
    await new Promise((r) => setTimeout(r, 1000));
    assert.match(out, /\[Host\] accept: Too many open files/);
    for (const s of sockets) s.destroy();
    await new Promise((r) => setTimeout(r, 500));
    const r = await fetch(`http://127.0.0.1:${port}/sw.js`, { signal: AbortSignal.timeout(5000) });
    assert.equal(r.status, 200);
  } finally {
    proc.kill('SIGTERM');
  }
});
