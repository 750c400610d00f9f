// The real desktop window (GTK + WebKitGTK) under a virtual X display:
// it opens on the start page of its own origin, the page bridge answers
// confirm through a native OK/Cancel box, and a missing web engine is
// reported in a native "Error" dialog. Screenshots land in test-results/.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { once } from 'node:events';
import { createServer } from 'node:http';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const ROOT = new URL('../..', import.meta.url).pathname;
const HOST = process.env.ORVANTA_HOST_BIN || join(ROOT, 'build', 'bin', 'orvanta');
const RESULTS = join(ROOT, 'test-results');

let xvfb;
let display;
let home;

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function waitFor(what, check, timeoutMs = 30000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(200);
  }
}

function x(cmd, args) {
  try {
    return execFileSync(cmd, args, {
      env: { ...process.env, DISPLAY: display }, encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'],
    }).trim();
  } catch {
    return '';
  }
}

// Visible top-level windows with this exact title, with their X role.
function windows(title) {
  const ids = x('xdotool', ['search', '--onlyvisible', '--name', `^${title}$`]).split('\n').filter(Boolean);
  return ids.map((id) => {
    const role = x('xprop', ['-id', id, 'WM_WINDOW_ROLE']).match(/"(.*)"/);
    return { id, role: role ? role[1] : '' };
  });
}

function press(windowId, key) {
  x('xdotool', ['windowfocus', '--sync', windowId]);
  x('xdotool', ['key', '--clearmodifiers', key]);
}

function screenshot(name) {
  mkdirSync(RESULTS, { recursive: true });
  const file = join(RESULTS, name);
  execFileSync('import', ['-display', display, '-window', 'root', file]);
  return file;
}

// Standard deviation of the pixel values in a region: 0 for a flat colour.
function variation(file, geometry) {
  return Number(execFileSync('convert', [file, '-crop', geometry, '+repage', '-colorspace', 'Gray',
    '-format', '%[fx:standard_deviation]', 'info:'], { encoding: 'utf8' }));
}

function startHost(args, extraEnv = {}) {
  const proc = spawn(HOST, args, {
    env: {
      ...process.env, DISPLAY: display, HOME: home,
      XDG_DATA_HOME: join(home, 'data'), XDG_CACHE_HOME: join(home, 'cache'),
      XDG_CONFIG_HOME: join(home, 'config'), NO_AT_BRIDGE: '1', ...extraEnv,
    },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  proc.log = '';
  proc.stdout.on('data', (d) => { proc.log += d; });
  proc.stderr.on('data', (d) => { proc.log += d; });
  proc.exited = once(proc, 'exit');
  return proc;
}

async function stopHost(proc) {
  if (proc.exitCode === null && proc.signalCode === null) proc.kill('SIGTERM');
  const timer = setTimeout(() => proc.kill('SIGKILL'), 5000);
  const [code, signal] = await proc.exited;
  clearTimeout(timer);
  return { code, signal };
}

function freePort() {
  return new Promise((resolve) => {
    const s = createServer().listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

before(async () => {
  home = mkdtempSync(join(tmpdir(), 'orvanta-window-'));
  xvfb = spawn('Xvfb', ['-displayfd', '1', '-screen', '0', '1024x768x24', '-nolisten', 'tcp'],
    { stdio: ['ignore', 'pipe', 'ignore'] });
  let out = '';
  xvfb.stdout.on('data', (d) => { out += d; });
  const number = await waitFor('Xvfb', () => (out.match(/^(\d+)\s*$/m) || [])[1], 15000);
  display = `:${number}`;
});

after(() => {
  if (xvfb) xvfb.kill('SIGTERM');
  if (home) rmSync(home, { recursive: true, force: true });
});

test('the window opens on the start page of its origin; a second launch is a second window', { timeout: 120000 }, async () => {
  const port = await freePort();
  const first = startHost(['--port', String(port), '--log-requests']);
  try {
    // The web view itself fetched the page, its script, its style and its
    // settings from http://orvanta.localhost:<port>.
    await waitFor('the page, its script and style', () =>
      /GET \/app\/index\.html 200 text\/html/.test(first.log)
      && /GET \/config\.js 200 text\/javascript/.test(first.log)
      && /GET \/assets\/main-[A-Z0-9]+\.js 200 text\/javascript/.test(first.log)
      && /GET \/assets\/styles-[A-Z0-9]+\.css 200 text\/css/.test(first.log), 60000)
      .catch((e) => { throw new Error(`${e.message}\n${first.log}`); });
    const [main] = await waitFor('the window "Orvanta"', () => {
      const w = windows('Orvanta').filter((w) => w.role === 'main');
      return w.length ? w : null;
    });
    assert.match(x('xdotool', ['getwindowgeometry', main.id]), /Geometry: 800x600/);
    // The page has drawn once the window holds more than a flat colour.
    const pos = x('xdotool', ['getwindowgeometry', main.id]).match(/Position: (\d+),(\d+)/);
    const region = `800x600+${pos ? pos[1] : 0}+${pos ? pos[2] : 0}`;
    let shot;
    await waitFor('the page drawn in the window', () => {
      shot = screenshot('host-window.png');
      return variation(shot, region) > 0.05;
    }, 45000).catch((e) => { throw new Error(`${e.message} (${shot})`); });

    // A second launch opens its own window on the same origin, and keeps
    // serving it when the first one closes.
    const second = startHost(['--port', String(port)]);
    try {
      await waitFor('two windows', () => windows('Orvanta').filter((w) => w.role === 'main').length === 2);
      const { code } = await stopHost(first);
      assert.equal(code, 0);
      assert.equal(windows('Orvanta').filter((w) => w.role === 'main').length, 1);
      const r = await fetch(`http://127.0.0.1:${port}/app/index.html`);
      assert.equal(r.status, 200);
    } finally {
      assert.equal((await stopHost(second)).code, 0);
    }
  } finally {
    await stopHost(first);
  }
});

test('confirm, alert and notifications go through the page bridge', { timeout: 120000 }, async () => {
  // A probe page on another .localhost origin reports what the bridge did.
  const reports = [];
  const probe = createServer((req, res) => {
    const url = new URL(req.url, 'http://probe.localhost');
    if (url.pathname === '/report') {
      reports.push([url.searchParams.get('k'), url.searchParams.get('v')]);
      res.end('ok');
      return;
    }
    res.setHeader('content-type', 'text/html');
    res.end(`<!doctype html><title>probe</title><body style="background:#4f46e5"><h1>probe</h1><script>
      const report = (k, v) => fetch('/report?' + new URLSearchParams({ k, v: String(v) }));
      const early = typeof Notification.requestPermission === 'function' && Notification.permission;
      window.addEventListener('load', async () => {
        await report('early', early);
        await report('permission', Notification.permission);
        try { Notification.permission = 'denied'; await report('write', 'allowed'); }
        catch (e) { await report('write', e.message); }
        const answer = await Notification.requestPermission();
        await report('requested', answer + '/' + Notification.permission);
        new Notification('Low stock', { body: 'Sugar 1kg: 2 left', icon: '/icon-192x192.png' });
        await report('confirm-ok', confirm('Delete asset "Van"?'));
        await report('confirm-cancel', confirm({ toString: () => 'Delete capital account?' }));
        alert('Saved');
        await report('after-alert', 'ran');
      });
    </script></body>`);
  });
  await new Promise((r) => probe.listen(0, '127.0.0.1', r));
  const probeUrl = `http://probe.localhost:${probe.address().port}/`;

  // A private session bus with the desktop's notification service on it,
  // watched for the notification the bridge sends.
  const bus = spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1'], { stdio: ['ignore', 'pipe', 'ignore'] });
  let busOut = '';
  bus.stdout.on('data', (d) => { busOut += d; });
  const address = await waitFor('the session bus', () => (busOut.match(/^(unix:\S+)$/m) || [])[1], 10000);
  const monitor = spawn('dbus-monitor', ['--address', address, "interface='org.freedesktop.Notifications'"],
    { stdio: ['ignore', 'pipe', 'ignore'] });
  let calls = '';
  monitor.stdout.on('data', (d) => { calls += d; });
  const daemon = spawn('/usr/lib/notification-daemon/notification-daemon', [], {
    env: { ...process.env, DISPLAY: display, DBUS_SESSION_BUS_ADDRESS: address }, stdio: 'ignore',
  });
  await waitFor('the notification service', () => x('dbus-send', ['--bus=' + address, '--print-reply',
    '--dest=org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus.NameHasOwner',
    'string:org.freedesktop.Notifications']).includes('boolean true'), 10000);

  const port = await freePort();
  const host = startHost(['--port', String(port), '--start-url', probeUrl], { DBUS_SESSION_BUS_ADDRESS: address });
  const got = (k) => (reports.find(([key]) => key === k) || [])[1];
  const dialog = () => windows('Orvanta').find((w) => w.role !== 'main');
  try {
    await waitFor('the first confirm box', () => got('requested') && dialog(), 60000)
      .catch((e) => { throw new Error(`${e.message}; reports ${JSON.stringify(reports)}\n${host.log}`); });
    screenshot('host-confirm.png');
    assert.equal(got('confirm-ok'), undefined, 'the page waits for the answer');
    press(dialog().id, 'Return');
    await waitFor('the answer OK', () => got('confirm-ok'));
    await waitFor('the second confirm box', () => dialog());
    press(dialog().id, 'Escape');
    await waitFor('the page after the alert', () => got('after-alert'));
    // The alert's box is still open: the page went on without waiting.
    assert.ok(dialog(), 'alert box shown');
    screenshot('host-alert.png');

    assert.equal(got('early'), 'granted', 'the bridge is in place before the first page script');
    assert.equal(got('permission'), 'granted');
    assert.equal(got('write'), 'Readonly property');
    assert.equal(got('requested'), 'granted/granted');
    assert.equal(got('confirm-ok'), 'true');
    assert.equal(got('confirm-cancel'), 'false');
    await waitFor('the desktop notification', () => /member=Notify/.test(calls), 10000)
      .catch((e) => { throw new Error(`${e.message}\n${calls}\n${host.log}`); });
    assert.match(calls, /string "Low stock"/);
    assert.match(calls, /string "Sugar 1kg: 2 left"/);
  } finally {
    await stopHost(host);
    probe.close();
    monitor.kill('SIGTERM');
    daemon.kill('SIGTERM');
    bus.kill('SIGTERM');
  }
});

test('without the web engine a native "Error" dialog explains what to install', { timeout: 60000 }, async () => {
  const port = await freePort();
  const host = startHost(['--port', String(port)], { ORVANTA_WEBKIT_LIBRARY: '/nonexistent/libwebkit2gtk-4.1.so.0' });
  try {
    const [box] = await waitFor('the Error dialog', () => {
      const w = windows('Error');
      return w.length ? w : null;
    });
    screenshot('host-error.png');
    assert.equal(windows('Orvanta').length, 0, 'no application window opens');
    press(box.id, 'Return');
    const [code] = await Promise.race([host.exited, sleep(10000).then(() => ['still running'])]);
    assert.equal(code, 1);
    assert.match(host.log, /web engine unavailable/);
  } finally {
    await stopHost(host);
  }
});
