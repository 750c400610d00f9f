// Hostile input at the service's doors, through the real client where it can
// send it and raw HTTP or websocket frames where it cannot: documents nested
// deep enough to overflow a recursive walk, SQL smuggled through a cast,
// requests that would hold every database connection, and names that are not
// UTF-8. Each case checks the answer, that nothing was stored or changed, and
// that the service still answers afterwards.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { randomUUID } from 'node:crypto';
import WebSocket from 'ws';
import { createClient } from '@supabase/supabase-js';
import {
  skip, available, client, sql, waitForTable, waitForFunction, signedInClient, keys, BACKEND,
  DATA_DIR, jwtSecret, backendBinary, uniqueEmail,
} from './support/backend-harness.mjs';

const SCHEMA = `
drop table if exists public.sec_items, public.sec_marks, public.sec_e, public.sec_d, public.sec_c,
  public.sec_b, public.sec_a cascade;
create table public.sec_items (
  id uuid primary key default gen_random_uuid(),
  name text not null,
  doc jsonb not null default '{}'
);
create table public.sec_marks (mark text not null);
create table public.sec_a (id int primary key);
create table public.sec_b (id int primary key, a_id int references public.sec_a (id));
create table public.sec_c (id int primary key, b_id int references public.sec_b (id));
create table public.sec_d (id int primary key, c_id int references public.sec_c (id));
create table public.sec_e (id int primary key, d_id int references public.sec_d (id));
insert into public.sec_a values (1);
insert into public.sec_b values (1, 1);
insert into public.sec_c values (1, 1);
insert into public.sec_d values (1, 1);
insert into public.sec_e values (1, 1);
create or replace function public.sec_echo(p_doc jsonb) returns jsonb
  language sql as $$ insert into public.sec_marks values ('echo') returning p_doc $$;
-- Leaves a mark, then takes its time: a mark that survives is a statement
-- that was not cut off.
create or replace function public.sec_slow(p_mark text, p_seconds float8) returns int
  language plpgsql as $$ begin
    insert into public.sec_marks values (p_mark);
    perform pg_sleep(p_seconds);
    return 1;
  end $$;
create or replace function public.sec_missing() returns int
  language plpgsql as $$ begin raise exception 'Capital account not found' using errcode = 'P0002'; end $$;
create or replace function public.sec_chosen() returns int
  language plpgsql as $$ begin
    raise sqlstate 'PGRST' using
      message = json_build_object('code', 'P0002', 'message', 'Capital account not found', 'details', 'no such id', 'hint', null)::text,
      detail = json_build_object('status', 404, 'headers', json_build_object())::text;
  end $$;
grant select, insert, update, delete on public.sec_items, public.sec_a, public.sec_b, public.sec_c,
  public.sec_d, public.sec_e to anon, authenticated, service_role;
grant insert on public.sec_marks to anon, authenticated, service_role;
notify pgrst, 'reload schema';
`;

const DEPTH = 100000; // about 200 KB of brackets: far past any stack's recursion
const deep = '['.repeat(DEPTH) + ']'.repeat(DEPTH);
const ITEM = '5ec00000-0000-4000-8000-000000000001';

const anonKey = () => keys().anon_key;
const restHeaders = (token = anonKey(), extra = {}) => ({
  apikey: anonKey(), Authorization: `Bearer ${token}`, 'Content-Type': 'application/json', ...extra,
});
const marks = (mark) => Number(sql(`select count(*) from public.sec_marks where mark = '${mark}'`));
const itemState = () => sql(`select name || ' ' || doc::text from public.sec_items where id = '${ITEM}'`);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function healthy(base = BACKEND) {
  const res = await fetch(`${base}/health`);
  assert.equal(res.status, 200, 'the service still answers');
}

// The platform's error shape of the REST interface.
function assertRestError(body, code) {
  assert.deepEqual(Object.keys(body).sort(), ['code', 'details', 'hint', 'message']);
  if (code) assert.equal(body.code, code);
  assert.equal(typeof body.message, 'string');
}

let user;

before(async () => {
  if (!available) return;
  sql(SCHEMA);
  await waitForTable('sec_e');
  await waitForFunction('sec_slow', { p_mark: 'warm-up', p_seconds: 0 });
  await waitForFunction('sec_echo', { p_doc: {} });
  sql(`insert into public.sec_items (id, name, doc) values ('${ITEM}', 'kept', '{"v":1}');
       delete from public.sec_marks;`);
  user = await signedInClient('sec');
});

// --- C1: deeply nested JSON ------------------------------------------------

test('documents nested 100000 deep are refused at every entry point and the service lives on', { skip, timeout: 60000 }, async () => {
  const supportBefore = sql('select count(*) from public.support_requests');
  const usersBefore = sql('select count(*) from auth.users');
  const itemsBefore = sql('select count(*) from public.sec_items');
  const token = user.session.access_token;
  const topic = `orv-tenant-${user.user.id}`;
  const cases = [
    { what: 'support form, public key only', method: 'POST', path: '/rest/v1/support_requests',
      headers: restHeaders(), body: `{"name":"x","message":${deep}}`, shape: 'rest' },
    { what: 'sign-up data, no key', method: 'POST', path: '/auth/v1/signup', headers: { 'Content-Type': 'application/json' },
      body: `{"email":"${uniqueEmail('deep')}","password":"Deep-pass-1","data":{"x":${deep}}}`, shape: 'auth' },
    { what: 'insert into a table', method: 'POST', path: '/rest/v1/sec_items',
      headers: restHeaders(token), body: `{"name":"deep","doc":${deep}}`, shape: 'rest' },
    { what: 'insert of many rows', method: 'POST', path: '/rest/v1/sec_items',
      headers: restHeaders(token), body: `[{"name":"deep"},${deep}]`, shape: 'rest' },
    { what: 'update of a table', method: 'PATCH', path: `/rest/v1/sec_items?id=eq.${ITEM}`,
      headers: restHeaders(token), body: `{"doc":${deep}}`, shape: 'rest' },
    { what: 'procedure arguments', method: 'POST', path: '/rest/v1/rpc/sec_echo',
      headers: restHeaders(token), body: `{"p_doc":${deep}}`, shape: 'rest' },
    { what: 'broadcast over HTTP', method: 'POST', path: '/realtime/v1/api/broadcast',
      headers: restHeaders(token), body: `{"messages":[{"topic":"${topic}","event":"deep","payload":{"d":${deep}}}]}`, shape: 'rest' },
  ];
  for (const c of cases) {
    const res = await fetch(`${BACKEND}${c.path}`, { method: c.method, headers: c.headers, body: c.body });
    assert.equal(res.status, 400, c.what);
    const body = await res.json();
    if (c.shape === 'rest') assertRestError(body);
    else assert.equal(typeof body.msg, 'string', c.what);
    await healthy();
  }
  assert.equal(sql('select count(*) from public.support_requests'), supportBefore);
  assert.equal(sql('select count(*) from auth.users'), usersBefore);
  assert.equal(sql('select count(*) from public.sec_items'), itemsBefore);
  assert.equal(itemState(), 'kept {"v": 1}');
  assert.equal(marks('echo'), 0);
});

test('a deeply nested websocket broadcast is dropped; other broadcasts still arrive', { skip, timeout: 30000 }, async () => {
  const topic = `realtime:orv-tenant-${user.user.id}`;
  const url = BACKEND.replace(/^http/, 'ws') + `/realtime/v1/websocket?apikey=${anonKey()}&vsn=2.0.0`;
  const open = async () => {
    const ws = new WebSocket(url);
    const frames = [];
    ws.on('message', (d) => frames.push(d.toString()));
    ws.on('error', () => {});
    await new Promise((r, j) => { ws.on('open', r); ws.on('error', j); });
    ws.send(JSON.stringify(['1', '1', topic, 'phx_join',
      { config: { broadcast: { self: false } }, access_token: user.session.access_token }]));
    for (let i = 0; i < 100 && !frames.some((f) => f.includes('phx_reply')); i++) await sleep(20);
    assert.match(frames.find((f) => f.includes('phx_reply')), /"ok"/);
    return { ws, frames };
  };
  const listener = await open();
  const sender = await open();
  let senderClosed = false;
  sender.ws.on('close', () => { senderClosed = true; });
  sender.ws.send(`["1","2","${topic}","broadcast",{"type":"broadcast","event":"deep","payload":{"d":${deep}}}]`);
  await sleep(500);
  await healthy();
  assert.ok(!listener.frames.some((f) => f.includes('"deep"')), 'the deep frame reached nobody');
  // The service (and the listener's socket) carry on: a plain broadcast
  // from a fresh socket arrives.
  const again = senderClosed ? await open() : sender;
  again.ws.send(JSON.stringify(['1', '3', topic, 'broadcast', { type: 'broadcast', event: 'plain', payload: { ok: 1 } }]));
  for (let i = 0; i < 100 && !listener.frames.some((f) => f.includes('"plain"')); i++) await sleep(20);
  assert.ok(listener.frames.some((f) => f.includes('"plain"')), 'a plain broadcast still arrives');
  for (const s of [listener, sender, again]) s.ws.close();
});

// --- M1: casts in select ---------------------------------------------------

test('a cast names a known type and nothing more', { skip }, async () => {
  const anon = client();
  const smuggled = await anon.from('sys_settings').select('value::text from sys_settings t0 union select current_user');
  assert.equal(smuggled.status, 400);
  assert.equal(smuggled.data, null);
  assertRestError(smuggled.error, 'PGRST100');

  // The client strips spaces from a select list; raw requests keep them.
  const hostile = [
    ['sys_settings', 'value::text from sys_settings t0 union select current_user'],
    ['sec_items', 'name::text from sec_items t0 union select current_user'],
    ['sec_items', 'name::text;select current_user'],
    ['sec_items', 'name::text--'],
    ['sec_items', 'name::text)from pg_authid--'],
    ['sec_items', 'name::pg_catalog.text'],
    ['sec_items', 'name::regclass'],
    ['sec_items', 'name::text[][]'],
    ['sec_a', 'id,x:sec_b(id::text union select 1)'],
  ];
  for (const [table, select] of hostile) {
    const res = await fetch(`${BACKEND}/rest/v1/${table}?select=${encodeURIComponent(select)}`, { headers: restHeaders() });
    assert.equal(res.status, 400, select);
    assertRestError(await res.json(), 'PGRST100');
  }
  // Known names still work, whatever their case and with array brackets.
  const fine = await anon.from('sec_items').select('name::TEXT, doc::jsonb, id::uuid, n:name::varchar').eq('id', ITEM).single();
  assert.equal(fine.error, null, JSON.stringify(fine.error));
  assert.deepEqual(fine.data, { name: 'kept', doc: { v: 1 }, id: ITEM, n: 'kept' });
});

// --- M2: one caller cannot hold the database -------------------------------

test('embedding stops three levels down', { skip }, async () => {
  const anon = client();
  const three = await anon.from('sec_a').select('id, sec_b(id, sec_c(id, sec_d(id)))');
  assert.equal(three.error, null);
  assert.deepEqual(three.data, [{ id: 1, sec_b: [{ id: 1, sec_c: [{ id: 1, sec_d: [{ id: 1 }] }] }] }]);
  const four = await anon.from('sec_a').select('id, sec_b(id, sec_c(id, sec_d(id, sec_e(id))))');
  assert.equal(four.status, 400);
  assertRestError(four.error, 'PGRST100');
  assert.equal(four.data, null);
});

// A second service on the same database with tight limits, so the limits
// show within a few seconds.
async function startLimited(env) {
  const dir = mkdtempSync(join(tmpdir(), 'orvanta-limits-'));
  const proc = spawn(backendBinary(), ['serve', '--data-dir', dir, '--port', '0',
    '--database-url', `host=${join(DATA_DIR, 'pg')} user=orvanta dbname=postgres`], {
    env: { ...process.env, ORVANTA_JWT_SECRET: jwtSecret(), ...env }, stdio: ['ignore', 'pipe', 'pipe'],
  });
  let log = '';
  proc.stdout.on('data', (d) => { log += d; });
  proc.stderr.on('data', (d) => { log += d; });
  let url = null;
  for (let i = 0; i < 300 && !url; i++) {
    if (proc.exitCode !== null) throw new Error(`backend exited: ${log}`);
    url = log.match(/listening on (http:\/\/127\.0\.0\.1:\d+)/)?.[1] ?? null;
    if (!url) await sleep(100);
  }
  if (!url) throw new Error(`backend did not start: ${log}`);
  const stop = async () => {
    if (proc.exitCode === null) {
      const exited = new Promise((r) => proc.once('exit', r));
      proc.kill('SIGTERM');
      await exited;
    }
    rmSync(dir, { recursive: true, force: true });
  };
  return { url, stop, pid: proc.pid, anonKey: JSON.parse(readFileSync(join(dir, 'keys.json'), 'utf8')).anon_key };
}

test('REST statements are cut off at the configured time and leave nothing behind', { skip, timeout: 60000 }, async () => {
  const b = await startLimited({ ORVANTA_REST_STATEMENT_TIMEOUT: '1s' });
  try {
    const db = createClient(b.url, b.anonKey, {
      auth: { persistSession: false, autoRefreshToken: false },
      realtime: { transport: WebSocket },
      global: { headers: { Authorization: `Bearer ${user.session.access_token}` } },
    });
    const started = Date.now();
    const slow = await db.rpc('sec_slow', { p_mark: 'timed-out', p_seconds: 5 });
    const took = Date.now() - started;
    assert.equal(slow.error?.code, '57014', JSON.stringify(slow.error));
    assert.ok(took < 3000, `answered after ${took} ms`);
    assert.equal(marks('timed-out'), 0, 'the statement was rolled back');
    // Within the time everything works, on the same connections.
    const quick = await db.rpc('sec_slow', { p_mark: 'in-time', p_seconds: 0.1 });
    assert.equal(quick.error, null);
    assert.equal(marks('in-time'), 1);
    await healthy(b.url);
  } finally {
    await b.stop();
  }
});

test('one caller may not hold every connection: extra requests get 429, others are served', { skip, timeout: 60000 }, async () => {
  const b = await startLimited({ ORVANTA_REST_CALLER_LIMIT: '2', ORVANTA_REST_CALLER_WAIT: '200ms', ORVANTA_THREADS: '6' });
  try {
    const other = await signedInClient('sec-other');
    const call = (token, mark, seconds) => fetch(`${b.url}/rest/v1/rpc/sec_slow`, {
      method: 'POST', headers: { ...restHeaders(token), apikey: b.anonKey },
      body: JSON.stringify({ p_mark: mark, p_seconds: seconds }),
    });
    const mark = `burst-${randomUUID().slice(0, 8)}`;
    const burst = Array.from({ length: 5 }, () => call(user.session.access_token, mark, 1.5));
    await sleep(400); // the burst holds its two places and its extra requests were turned away
    const started = Date.now();
    const otherRes = await call(other.session.access_token, `other-${mark}`, 0);
    const otherTook = Date.now() - started;
    assert.equal(otherRes.status, 200);
    assert.ok(otherTook < 1000, `another caller waited ${otherTook} ms`);

    const answers = await Promise.all(burst);
    const statuses = answers.map((r) => r.status).sort();
    assert.deepEqual(statuses, [200, 200, 429, 429, 429]);
    const refused = answers.find((r) => r.status === 429);
    assert.equal(refused.headers.get('retry-after'), '1');
    assertRestError(await refused.json(), 'PGRST429');
    assert.equal(marks(mark), 2, 'refused calls stored nothing');

    // Anonymous callers count by address; the places come back once done.
    const anonBurst = await Promise.all(Array.from({ length: 3 }, () => call(b.anonKey, `anon-${mark}`, 1)));
    assert.deepEqual(anonBurst.map((r) => r.status).sort(), [200, 200, 429]);
    assert.equal(marks(`anon-${mark}`), 2);
    const after = await call(user.session.access_token, `after-${mark}`, 0);
    assert.equal(after.status, 200);
    await healthy(b.url);
  } finally {
    await b.stop();
  }
});

test('sign-in and session checks do not queue behind other callers\' statements', { skip, timeout: 60000 }, async () => {
  // Three workers and three connections, all taken by slow calls (and seven
  // more waiting for them): the shape of a flood of slow reads.
  const b = await startLimited({ ORVANTA_THREADS: '3', ORVANTA_REST_CALLER_LIMIT: '0', ORVANTA_REST_PIPE_DEPTH: '0' });
  try {
    const other = await signedInClient('sec-queue');
    const mark = `flood-${randomUUID().slice(0, 8)}`;
    let firstSlowDone = Infinity;
    const flood = Array.from({ length: 10 }, () => fetch(`${b.url}/rest/v1/rpc/sec_slow`, {
      method: 'POST', headers: { ...restHeaders(user.session.access_token), apikey: b.anonKey },
      body: JSON.stringify({ p_mark: mark, p_seconds: 3 }),
    }).then((r) => { firstSlowDone = Math.min(firstSlowDone, Date.now()); return r; }));
    for (let i = 0; i < 100 && Number(sql(`select count(*) from pg_stat_activity where query like '%sec_slow%' and wait_event = 'PgSleep'`)) < 3; i++) await sleep(50);
    assert.ok(Number(sql(`select count(*) from pg_stat_activity where query like '%sec_slow%' and wait_event = 'PgSleep'`)) >= 3, 'every connection is held');

    const signIn = await fetch(`${b.url}/auth/v1/token?grant_type=password`, {
      method: 'POST', headers: { apikey: b.anonKey, 'Content-Type': 'application/json' },
      body: JSON.stringify({ email: other.email, password: other.password }),
    });
    assert.equal(signIn.status, 200);
    const session = await signIn.json();
    // A session this process has never seen is checked on its own connections too.
    const me = await fetch(`${b.url}/auth/v1/user`, { headers: { apikey: b.anonKey, Authorization: `Bearer ${session.access_token}` } });
    assert.equal(me.status, 200);
    assert.equal((await me.json()).id, other.user.id);
    const answeredAt = Date.now();
    assert.ok(answeredAt < firstSlowDone, 'sign-in and the session check answered while the slow calls still ran');
    assert.deepEqual((await Promise.all(flood)).map((r) => r.status), Array(10).fill(200));
    assert.equal(marks(mark), 10);
  } finally {
    await b.stop();
  }
});

test('an answer past the byte bound is refused in the dialect\'s shape, before the service holds it', { skip, timeout: 60000 }, async () => {
  const tag = `big-${randomUUID().slice(0, 8)}`;
  // 1,500 rows of 2,000 characters: about 3 MB as JSON, three times the bound.
  sql(`insert into public.sec_items (name, doc) select '${tag}-' || repeat('x', 2000), jsonb_build_object('n', g)
         from generate_series(1, 1500) g`);
  const b = await startLimited({ ORVANTA_REST_MAX_ANSWER: '1000000' });
  try {
    const rss = () => Number(readFileSync(`/proc/${b.pid}/status`, 'utf8').match(/VmRSS:\s+(\d+) kB/)[1]) * 1024;
    const get = (q, headers = {}) => fetch(`${b.url}/rest/v1/sec_items?${q}`, { headers: { ...restHeaders(b.anonKey), apikey: b.anonKey, ...headers } });
    const filter = `name=like.${tag}*`;
    const cases = {
      'JSON built by the database': `select=name,doc&${filter}`,
      'plain columns, JSON written by the service': `select=id,name&${filter}`,
    };
    for (const [name, q] of Object.entries(cases)) {
      const res = await get(q);
      assert.equal(res.status, 500, name);
      const body = await res.json();
      assertRestError(body, '54000');
      assert.match(body.message, /The answer is too large: \d+ bytes, more than the 1000000 this service sends/, name);
      assert.match(body.hint, /fewer rows/);
    }
    // Within the bound the same read answers.
    const some = await get(`select=name,doc&${filter}&limit=100`);
    assert.equal(some.status, 200);
    assert.equal((await some.json()).length, 100);
    // A write whose answer would be too large is undone with its refusal.
    const patch = await fetch(`${b.url}/rest/v1/sec_items?${filter}`, {
      method: 'PATCH', headers: { ...restHeaders(b.anonKey), apikey: b.anonKey, Prefer: 'return=representation' },
      body: JSON.stringify({ doc: { changed: true } }),
    });
    assert.equal(patch.status, 500);
    assert.equal(Number(sql(`select count(*) from public.sec_items where name like '${tag}%' and doc ? 'changed'`)), 0);

    // Twelve at once leave the service's memory where it was.
    const before = rss();
    const burst = await Promise.all(Array.from({ length: 12 }, () => get(`select=name,doc&${filter}`)));
    assert.deepEqual(burst.map((r) => r.status), Array(12).fill(500));
    await Promise.all(burst.map((r) => r.text()));
    const grown = rss() - before;
    assert.ok(grown < 40 * 1024 * 1024, `memory grew by ${Math.round(grown / 1048576)} MiB`);
    await healthy(b.url);
  } finally {
    await b.stop();
    sql(`delete from public.sec_items where name like '${tag}%'`);
  }
});

test('a missing row and a time-out are answered as the dialect answers them; a procedure may choose its status', { skip, timeout: 30000 }, async () => {
  await waitForFunction('sec_chosen');
  const call = (fn, body = {}, base = BACKEND, key = anonKey()) => fetch(`${base}/rest/v1/rpc/${fn}`, {
    method: 'POST', headers: { ...restHeaders(key), apikey: key }, body: JSON.stringify(body),
  });
  // The dialect answers P0* other than P0001, and 57*, with 500 and the code.
  const missing = await call('sec_missing');
  assert.equal(missing.status, 500);
  assert.deepEqual(await missing.json(), { code: 'P0002', message: 'Capital account not found', details: null, hint: null });
  // RAISE SQLSTATE 'PGRST' names the status and the whole error.
  const chosen = await call('sec_chosen');
  assert.equal(chosen.status, 404);
  assert.deepEqual(await chosen.json(), { code: 'P0002', message: 'Capital account not found', details: 'no such id', hint: null });
  const b = await startLimited({ ORVANTA_REST_STATEMENT_TIMEOUT: '300ms' });
  try {
    const slow = await call('sec_slow', { p_mark: `late-${randomUUID().slice(0, 8)}`, p_seconds: 3 }, b.url, b.anonKey);
    assert.equal(slow.status, 500);
    const body = await slow.json();
    assert.equal(body.code, '57014');
    assert.match(body.message, /statement timeout/);
  } finally {
    await b.stop();
  }
});

// --- L12: names that are not UTF-8 ------------------------------------------

test('names that are not UTF-8 are refused with 400, not a failure of the service', { skip }, async () => {
  const token = user.session.access_token;
  const cases = [
    ['GET', '/rest/v1/%FF'],
    ['GET', '/rest/v1/sec_items?select=%C3%28'],
    ['GET', '/rest/v1/sec_items?select=name,x%FF:name'],
    ['GET', '/rest/v1/sec_items?%FF=eq.1'],
    ['GET', '/rest/v1/sec_items?order=%ED%A0%80.desc'],
    ['GET', '/rest/v1/sec_items?name=eq.%C0%AF'],
    ['POST', '/rest/v1/rpc/sec_echo%E2%82'],
    ['PATCH', `/rest/v1/sec_items?id=eq.${ITEM}&columns=%FFname`],
    ['DELETE', `/rest/v1/sec_items?id=eq.${ITEM}&%FE.name=eq.kept`],
    ['GET', '/storage/v1/object/public/chat-attachments/%FF%FE.png'],
  ];
  for (const [method, path] of cases) {
    const res = await fetch(`${BACKEND}${path}`, { method, headers: restHeaders(token), body: method === 'GET' || method === 'DELETE' ? undefined : '{"name":"changed"}' });
    assert.equal(res.status, 400, `${method} ${path}`);
    assertRestError(await res.json(), 'PGRST100');
  }
  // A column name that is not UTF-8 inside a body is not JSON at all.
  const body = Buffer.concat([Buffer.from('{"'), Buffer.from([0xff, 0xfe]), Buffer.from('":"changed"}')]);
  const patch = await fetch(`${BACKEND}/rest/v1/sec_items?id=eq.${ITEM}`, { method: 'PATCH', headers: restHeaders(token), body });
  assert.equal(patch.status, 400);
  assertRestError(await patch.json(), 'PGRST102');
  assert.equal(itemState(), 'kept {"v": 1}');
  await healthy();
});
