// A backend of its own: the embedded database is created on first start,
// kept on the next, stopped with the service; secrets are private files;
// with mail confirmation switched on, sign-up waits for the mailed link.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import net from 'node:net';
import { mkdtempSync, rmSync, statSync, readFileSync, existsSync, readdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createClient } from '@supabase/supabase-js';
import WebSocket from 'ws';
import { backendBinary } from './support/backend-harness.mjs';

const BIN = backendBinary();
const skip = BIN ? false : 'no orvanta-backend binary built';

async function start(dir, env = {}) {
  // Port 0: the service takes a free port and names it in its log.
  const proc = spawn(BIN, ['serve', '--data-dir', dir, '--port', '0', '--page-origins', 'http://orvanta.localhost:8790'], {
    env: { ...process.env, ...env }, stdio: ['ignore', 'pipe', 'pipe'],
  });
  let log = '';
  proc.stdout.on('data', (d) => { log += d; });
  proc.stderr.on('data', (d) => { log += d; });
  let url = null;
  for (let i = 0; i < 300 && !url; i++) {
    if (proc.exitCode !== null) throw new Error(`backend exited: ${log}`);
    url = log.match(/listening on (http:\/\/127\.0\.0\.1:\d+)/)?.[1] ?? null;
    if (!url) await new Promise((r) => setTimeout(r, 100));
  }
  if (!url) throw new Error(`backend did not start: ${log}`);
  for (let i = 0; i < 100; i++) {
    try { if ((await fetch(`${url}/health`)).ok) break; } catch { /* not yet */ }
    await new Promise((r) => setTimeout(r, 100));
  }
  const stop = () => new Promise((resolve) => {
    if (proc.exitCode !== null) return resolve(proc.exitCode);
    proc.once('exit', (code) => resolve(code));
    proc.kill('SIGTERM');
  });
  return { url, stop, log: () => log, keys: () => JSON.parse(readFileSync(join(dir, 'keys.json'), 'utf8')) };
}

const clientFor = (b) => createClient(b.url, b.keys().anon_key, {
  auth: { persistSession: false, autoRefreshToken: false, detectSessionInUrl: false },
  realtime: { transport: WebSocket },
});

const postmasterRunning = (dir) => existsSync(join(dir, 'pg', 'postmaster.pid'));

test('embedded database: created, kept across restarts, stopped with the service', { skip, timeout: 120000 }, async () => {
  const dir = mkdtempSync(join(tmpdir(), 'orvanta-life-'));
  try {
    let b = await start(dir);
    const keys1 = b.keys();
    for (const f of ['keys.json', 'jwt_secret']) assert.equal(statSync(join(dir, f)).mode & 0o777, 0o600, f);
    assert.ok(keys1.url && keys1.anon_key && keys1.service_role_key);
    const { error } = await clientFor(b).auth.signUp({ email: 'keep@life.test', password: 'kept-pass-1' });
    assert.equal(error, null);
    assert.doesNotMatch(b.log(), /kept-pass-1|eyJ/, 'no passwords or tokens in the log');
    assert.equal(await b.stop(), 0);
    assert.equal(postmasterRunning(dir), false, 'the database stops with the service');

    b = await start(dir);
    assert.equal(b.keys().anon_key, keys1.anon_key, 'keys survive a restart');
    const again = await clientFor(b).auth.signInWithPassword({ email: 'keep@life.test', password: 'kept-pass-1' });
    assert.equal(again.error, null, 'data survives a restart');
    assert.doesNotMatch(b.log(), /applied migration/, 'migrations run once');
    assert.equal(await b.stop(), 0);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

test('with mail confirmation on, sign-up waits for the confirmation link', { skip, timeout: 120000 }, async () => {
  const dir = mkdtempSync(join(tmpdir(), 'orvanta-confirm-'));
  try {
    const b = await start(dir, { ORVANTA_MAILER_AUTOCONFIRM: 'false' });
    const db = clientFor(b);
    const email = 'confirm@life.test';
    const up = await db.auth.signUp({ email, password: 'confirm-pass-1', options: { emailRedirectTo: 'http://orvanta.localhost:8790/app/' } });
    assert.equal(up.error, null);
    assert.equal(up.data.session, null);
    const refused = await db.auth.signInWithPassword({ email, password: 'confirm-pass-1' });
    assert.equal(refused.error.code, 'email_not_confirmed');
    const mails = readdirSync(join(dir, 'outbox')).map((f) => readFileSync(join(dir, 'outbox', f), 'utf8'));
    const link = mails.join('\n').match(/http:\/\/\S+\/auth\/v1\/verify\?\S+type=signup\S*/)[0];
    const res = await fetch(link, { redirect: 'manual' });
    assert.match(res.headers.get('location'), /^http:\/\/orvanta\.localhost:8790\/app\/#access_token=.*type=signup/);
    assert.equal((await db.auth.signInWithPassword({ email, password: 'confirm-pass-1' })).error, null);
    assert.equal(await b.stop(), 0);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

// A minimal SMTP sink: records each message's envelope and data, and the
// login a client gives with AUTH PLAIN (offered in its EHLO answer).
function smtpSink() {
  const messages = [];
  const logins = [];
  const server = net.createServer((sock) => {
    let buf = '';
    let inData = false;
    let awaitingLogin = false;
    let current = { from: '', to: [], data: '' };
    sock.write('220 sink ready\r\n');
    sock.on('data', (chunk) => {
      buf += chunk.toString('utf8');
      let i;
      while ((i = buf.indexOf('\r\n')) >= 0) {
        const line = buf.slice(0, i);
        buf = buf.slice(i + 2);
        if (inData) {
          if (line === '.') {
            inData = false;
            messages.push(current);
            current = { from: '', to: [], data: '' };
            sock.write('250 queued\r\n');
          } else current.data += `${line.startsWith('..') ? line.slice(1) : line}\n`;
          continue;
        }
        if (awaitingLogin) {
          awaitingLogin = false;
          logins.push(Buffer.from(line, 'base64').toString('utf8'));
          sock.write('235 accepted\r\n');
          continue;
        }
        const cmd = line.slice(0, 4).toUpperCase();
        if (cmd === 'MAIL') { current.from = line; sock.write('250 ok\r\n'); }
        else if (cmd === 'RCPT') { current.to.push(line); sock.write('250 ok\r\n'); }
        else if (cmd === 'DATA') { inData = true; sock.write('354 go on\r\n'); }
        else if (cmd === 'QUIT') { sock.end('221 bye\r\n'); }
        else if (cmd === 'EHLO') { sock.write('250-sink\r\n250 AUTH PLAIN\r\n'); }
        else if (cmd === 'AUTH') {
          // The credentials come on the command line or after a 334.
          const initial = line.split(' ')[2];
          if (initial) {
            logins.push(Buffer.from(initial, 'base64').toString('utf8'));
            sock.write('235 accepted\r\n');
          } else {
            awaitingLogin = true;
            sock.write('334 \r\n');
          }
        }
        else sock.write('250 ok\r\n');
      }
    });
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve({ server, messages, logins, port: server.address().port })));
}

test('mail goes through SMTP when one is configured, and stays in the outbox', { skip, timeout: 120000 }, async () => {
  const dir = mkdtempSync(join(tmpdir(), 'orvanta-smtp-'));
  const sink = await smtpSink();
  let b;
  try {
    // The login travels in the address, percent-encoded.
    b = await start(dir, { ORVANTA_SMTP_URL: `smtp://mailer:s%40cret@127.0.0.1:${sink.port}` });
    const db = clientFor(b);
    await db.auth.signUp({ email: 'smtp@life.test', password: 'smtp-pass-1' });
    assert.equal((await db.auth.resetPasswordForEmail('smtp@life.test')).error, null);
    assert.equal(sink.messages.length, 1);
    assert.match(sink.messages[0].to[0], /<smtp@life\.test>/);
    assert.match(sink.messages[0].data, /Subject: Reset your password/);
    assert.match(sink.messages[0].data, /\/auth\/v1\/verify\?token=/);
    assert.deepEqual(sink.logins, ['\0mailer\0s@cret']);
    assert.equal(readdirSync(join(dir, 'outbox')).length, 1);
    assert.equal(await b.stop(), 0);
  } finally {
    await b?.stop();
    sink.server.close();
    rmSync(dir, { recursive: true, force: true });
  }
});

// SQL as the database owner of a backend started here.
function psqlIn(dir, text) {
  const r = spawnSync('psql', ['-h', join(dir, 'pg'), '-U', 'orvanta', '-d', 'postgres', '-X', '-q', '-At', '-v', 'ON_ERROR_STOP=1'],
    { input: text, encoding: 'utf8' });
  if (r.status !== 0) throw new Error(`psql failed: ${r.stderr}`);
  return r.stdout.trim();
}

test('REST settings: further exposed schemas, aggregates turned off, internal schemas never exposed', { skip, timeout: 120000 }, async () => {
  const dir = mkdtempSync(join(tmpdir(), 'orvanta-schemas-'));
  let b;
  try {
    b = await start(dir, { ORVANTA_REST_SCHEMAS: 'public,shop_b', ORVANTA_REST_AGGREGATES: 'off' });
    psqlIn(dir, `create schema shop_b;
      grant usage on schema shop_b to anon, authenticated, service_role;
      create table shop_b.lines (id int primary key, label text not null);
      create table public.lines (id int primary key, label text not null);
      grant select, insert on shop_b.lines, public.lines to anon;
      insert into shop_b.lines values (1, 'from b');
      insert into public.lines values (1, 'from public');
      notify pgrst, 'reload schema';`);
    const anon = b.keys().anon_key;
    const rest = (path, headers = {}, init = {}) => fetch(`${b.url}/rest/v1/${path}`, { ...init, headers: { apikey: anon, ...headers } });
    // Each exposed schema's cache reloads on its own: wait until both know
    // their table (a busy machine takes more than ten seconds for both).
    let res;
    for (let i = 0; i < 300; i++) {
      res = await rest('lines?select=label', { 'Accept-Profile': 'shop_b' });
      if (res.status === 200 && (await rest('lines?select=label')).status === 200) break;
      await new Promise((r) => setTimeout(r, 100));
    }
    assert.equal(res.status, 200);
    assert.equal(res.headers.get('content-profile'), 'shop_b');
    assert.deepEqual(await res.json(), [{ label: 'from b' }]);
    assert.deepEqual(await (await rest('lines?select=label')).json(), [{ label: 'from public' }]);

    // The client library names the schema the same way, for reads and writes.
    const db = createClient(b.url, anon, { db: { schema: 'shop_b' }, auth: { persistSession: false }, realtime: { transport: WebSocket } });
    assert.equal((await db.from('lines').insert({ id: 2, label: 'written to b' })).error, null);
    assert.equal(psqlIn(dir, 'select count(*) from shop_b.lines'), '2');
    assert.equal(psqlIn(dir, 'select count(*) from public.lines'), '1');

    for (const [headers, init] of [[{ 'Accept-Profile': 'auth' }, {}], [{ 'Content-Profile': 'orv', 'Content-Type': 'application/json' }, { method: 'POST', body: '{"id":3,"label":"x"}' }]]) {
      const refused = await rest('lines', headers, init);
      assert.equal(refused.status, 406);
      const body = await refused.json();
      assert.equal(body.code, 'PGRST106');
      assert.equal(body.hint, 'Only the following schemas are exposed: public, shop_b');
    }
    const agg = await rest('lines?select=count()');
    assert.equal(agg.status, 400);
    assert.equal((await agg.json()).code, 'PGRST123');
    assert.equal(await b.stop(), 0);
  } finally {
    await b?.stop();
    rmSync(dir, { recursive: true, force: true });
  }
  // The service's own schemas are refused at start.
  const bad = mkdtempSync(join(tmpdir(), 'orvanta-schemas-bad-'));
  try {
    const proc = spawnSync(BIN, ['serve', '--data-dir', bad, '--port', '0'], {
      env: { ...process.env, ORVANTA_REST_SCHEMAS: 'public,auth' }, encoding: 'utf8', timeout: 60000,
    });
    assert.equal(proc.status, 2);
    assert.match(proc.stdout + proc.stderr, /'auth' cannot be exposed/);
  } finally {
    rmSync(bad, { recursive: true, force: true });
  }
});
