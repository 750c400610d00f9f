// A backend of its own: the embedded database is created on first start,
// kept on the next, stopped with the service; secrets are private files;
// with mail confirmation switched on, sign-up waits for the mailed link.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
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

// A minimal SMTP sink: records each message's envelope and data.
function smtpSink() {
  const messages = [];
  const server = net.createServer((sock) => {
    let buf = '';
    let inData = false;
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
        const cmd = line.slice(0, 4).toUpperCase();
        if (cmd === 'MAIL') { current.from = line; sock.write('250 ok\r\n'); }
        else if (cmd === 'RCPT') { current.to.push(line); sock.write('250 ok\r\n'); }
        else if (cmd === 'DATA') { inData = true; sock.write('354 go on\r\n'); }
        else if (cmd === 'QUIT') { sock.end('221 bye\r\n'); }
        else sock.write('250 ok\r\n');
      }
    });
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve({ server, messages, port: server.address().port })));
}

test('mail goes through SMTP when one is configured, and stays in the outbox', { skip, timeout: 120000 }, async () => {
  const dir = mkdtempSync(join(tmpdir(), 'orvanta-smtp-'));
  const sink = await smtpSink();
  try {
    const b = await start(dir, { ORVANTA_SMTP_URL: `smtp://127.0.0.1:${sink.port}` });
    const db = clientFor(b);
    await db.auth.signUp({ email: 'smtp@life.test', password: 'smtp-pass-1' });
    assert.equal((await db.auth.resetPasswordForEmail('smtp@life.test')).error, null);
    assert.equal(sink.messages.length, 1);
    assert.match(sink.messages[0].to[0], /<smtp@life\.test>/);
    assert.match(sink.messages[0].data, /Subject: Reset your password/);
    assert.match(sink.messages[0].data, /\/auth\/v1\/verify\?token=/);
    assert.equal(readdirSync(join(dir, 'outbox')).length, 1);
    assert.equal(await b.stop(), 0);
  } finally {
    sink.server.close();
    rmSync(dir, { recursive: true, force: true });
  }
});
