// Shared pieces of the realtime contract tests: the running backend's keys
// and database, accounts of two businesses, access tokens, and clients of
// the real supabase-js library talking to the realtime websocket.
import { createClient } from '@supabase/supabase-js';
import WebSocket from 'ws';
import { readFileSync, readdirSync, statSync } from 'node:fs';
import { spawn } from 'node:child_process';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { createHmac, randomUUID } from 'node:crypto';
import { backendPostgres } from './datamodel-harness.mjs';

// Timers of the client that nothing clears held every test file open for
// 10 s after its last test: the reply timer of a push the server never
// answers (a broadcast without ack) and the fallback timer of each
// disconnect (also fired by the client itself once its last channel is
// gone). They are made unreferenced here: they still fire while a test
// runs, they just no longer keep a finished process alive.
{
  const unreferenced = (plain) => (...args) => {
    const t = plain(...args);
    t.unref?.();
    return t;
  };
  const require = createRequire(import.meta.url);
  const realtime = require.resolve('@supabase/realtime-js');
  const phoenix = createRequire(realtime)('@supabase/phoenix');
  const push = phoenix.Channel.prototype.push;
  phoenix.Channel.prototype.push = function (...args) {
    const p = push.apply(this, args);
    p?.timeoutTimer?.unref?.();
    return p;
  };
  const adapter = require(join(dirname(realtime), 'phoenix', 'socketAdapter.js')).default;
  const disconnect = adapter.prototype.disconnect;
  adapter.prototype.disconnect = function (...args) {
    const plain = globalThis.setTimeout;
    globalThis.setTimeout = unreferenced(plain);
    try {
      return disconnect.apply(this, args);
    } finally {
      globalThis.setTimeout = plain;
    }
  };
}

export const DATA_DIR = process.env.ORVANTA_TEST_DATA_DIR;
export const available = Boolean(DATA_DIR && process.env.ORVANTA_TEST_BACKEND);

export function backendKeys(dir = DATA_DIR) {
  const keys = JSON.parse(readFileSync(join(dir, 'keys.json'), 'utf8'));
  const secret = process.env.ORVANTA_JWT_SECRET || readFileSync(join(dir, 'jwt_secret'), 'utf8').trim();
  return { ...keys, secret };
}

export function database(dir = DATA_DIR) {
  const psql = backendPostgres(dir);
  if (!psql) throw new Error(`no database socket under ${dir}`);
  return psql;
}

// The folder holding the database's Unix socket inside a data folder.
export function socketDir(dir = DATA_DIR, depth = 0) {
  if (depth > 3) return null;
  let entries = [];
  try { entries = readdirSync(dir); } catch { return null; }
  if (entries.includes('.s.PGSQL.5432')) return dir;
  for (const e of entries) {
    const p = join(dir, e);
    try { if (statSync(p).isDirectory()) { const r = socketDir(p, depth + 1); if (r) return r; } } catch { /* skip */ }
  }
  return null;
}

// Runs a psql script without blocking this process (sockets keep reading).
export function psqlAsync(script, dir = DATA_DIR) {
  return new Promise((resolve, reject) => {
    const p = spawn('psql', ['-h', socketDir(dir), '-p', '5432', '-U', 'orvanta', '-d', 'postgres',
      '-X', '-q', '-v', 'ON_ERROR_STOP=1'], { stdio: ['pipe', 'ignore', 'pipe'] });
    let err = '';
    p.stderr.on('data', (d) => { err += d; });
    p.on('close', (code) => (code === 0 ? resolve() : reject(new Error(err))));
    p.stdin.end(script);
  });
}

const b64 = (o) => Buffer.from(JSON.stringify(o)).toString('base64url');

// An access token as the service signs them; `seconds` may be negative.
export function mint(secret, sub, { seconds = 3600, role = 'authenticated' } = {}) {
  const head = b64({ alg: 'HS256', typ: 'JWT' });
  const now = Math.floor(Date.now() / 1000);
  const body = b64({ sub, role, aud: 'authenticated', iat: now, exp: now + seconds, email: `${sub}@probe.test` });
  const sig = createHmac('sha256', secret).update(`${head}.${body}`).digest('base64url');
  return `${head}.${body}.${sig}`;
}

// Two businesses: A with branches A1 and A2 (each with a manager), B with
// one branch, and an operator. Rows are written as the database owner, the
// way server procedures write them.
export function makeBusinesses(psql) {
  const id = () => randomUUID();
  const tag = randomUUID().slice(0, 8);
  const U = {
    ownerA: id(), ownerB: id(), m1: id(), m2: id(), mB: id(), op: id(),
    a1: id(), a2: id(), b1: id(),
  };
  const user = (uid, name, manager) => `('${uid}', '${name}-${tag}@probe.test', now(), ${manager
    ? `'{"provider":"email","role":"branch_manager"}'` : `'{"provider":"email"}'`}::jsonb)`;
  psql.run(`
insert into auth.users (id, email, email_confirmed_at, raw_app_meta_data) values
  ${user(U.ownerA, 'owner-a')}, ${user(U.ownerB, 'owner-b')}, ${user(U.op, 'operator')},
  ${user(U.m1, 'manager-a1', true)}, ${user(U.m2, 'manager-a2', true)}, ${user(U.mB, 'manager-b1', true)};
insert into orv.operators (user_id, keyword_hash) values ('${U.op}', crypt('x', gen_salt('bf', 4)));
insert into public.branches (id, owner_id, name, manager_id) values
  ('${U.a1}', '${U.ownerA}', 'A1', '${U.m1}'),
  ('${U.a2}', '${U.ownerA}', 'A2', '${U.m2}'),
  ('${U.b1}', '${U.ownerB}', 'B1', '${U.mB}');
`);
  return U;
}

// A supabase-js client whose realtime socket carries `token`; `setToken`
// swaps the token and hands it to the open socket.
export async function connect(keys, token, { url = keys.url, vsn } = {}) {
  let current = token;
  const client = createClient(url, keys.anon_key, {
    accessToken: async () => current,
    realtime: { transport: WebSocket, ...(vsn ? { vsn } : {}), heartbeatIntervalMs: 5000 },
  });
  await client.realtime.setAuth(token);
  return {
    client,
    async setToken(t) {
      current = t;
      await client.realtime.setAuth(t);
    },
    close: () => closeClient(client),
  };
}

// Leaves every channel and closes the socket; the close itself is not
// waited for, it needs nothing more from the test.
export async function closeClient(client) {
  await Promise.all(client.realtime.getChannels().map((ch) => client.removeChannel(ch).catch(() => {})));
  client.realtime.disconnect().catch(() => {});
}

// Subscribes and settles with the status and error of the first outcome.
export function subscribe(channel, timeout = 20000) {
  return new Promise((resolve) => {
    const timer = setTimeout(() => resolve({ status: 'TEST_TIMEOUT' }), timeout);
    let done = false;
    channel.subscribe((status, err) => {
      if (done) return;
      done = true;
      clearTimeout(timer);
      resolve({ status, error: err?.message });
    });
  });
}

// Collects events; `next(pred, ms)` waits for one matching, `none(pred, ms)`
// proves that none arrives within the time. The wait for an event that must
// come is generous: on a loaded machine the service or this process may
// stall for seconds, and a short deadline then fails a sound run.
export function inbox() {
  const items = [];
  const waiters = [];
  return {
    items,
    push(x) {
      items.push(x);
      for (const w of [...waiters]) {
        if (!w.pred(x)) continue;
        waiters.splice(waiters.indexOf(w), 1);
        clearTimeout(w.timer); // a pending deadline would keep the process alive
        w.resolve(x);
      }
    },
    next(pred = () => true, ms = 15000) {
      const found = items.find(pred);
      if (found) return Promise.resolve(found);
      return new Promise((resolve, reject) => {
        const w = { pred, resolve };
        waiters.push(w);
        w.timer = setTimeout(() => {
          const i = waiters.indexOf(w);
          if (i >= 0) { waiters.splice(i, 1); reject(new Error('no matching event within ' + ms + ' ms')); }
        }, ms);
      });
    },
    async none(pred = () => true, ms = 800) {
      await new Promise((r) => setTimeout(r, ms));
      return !items.some(pred);
    },
  };
}

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
