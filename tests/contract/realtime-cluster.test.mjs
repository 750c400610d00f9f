import { once } from 'node:events';
// Two backend processes on one database: broadcasts, presence and row
// changes reach subscribers whichever process their socket is on.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { randomUUID } from 'node:crypto';
import net from 'node:net';
import {
  available, DATA_DIR, backendKeys, socketDir, database, makeBusinesses, mint, connect, subscribe, inbox,
} from './realtime-support.mjs';

const ROOT = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
const BIN = process.env.ORVANTA_BACKEND_BIN || join(ROOT, 'build', 'bin', 'orvanta-backend');
const skip = available && existsSync(BIN) ? false : 'needs a running backend and build/bin/orvanta-backend';

let keys, psql, U, second, secondDir, secondUrl;
const open = [];

const freePort = () => new Promise((resolve) => {
  const s = net.createServer();
  s.listen(0, '127.0.0.1', () => { const { port } = s.address(); s.close(() => resolve(port)); });
});

async function startSecond() {
  secondDir = mkdtempSync(join(tmpdir(), 'orvanta-rt2-'));
  const port = await freePort();
  const socket = socketDir(DATA_DIR);
  const url = `postgresql://orvanta@/postgres?host=${encodeURIComponent(socket)}`;
  second = spawn(BIN, ['serve', '--data-dir', secondDir, '--port', String(port), '--database-url', url], {
    env: { ...process.env, ORVANTA_JWT_SECRET: keys.secret }, stdio: ['ignore', 'ignore', 'pipe'],
  });
  let log = '';
  second.stderr.on('data', (d) => { log += d; });
  secondUrl = `http://127.0.0.1:${port}`;
  for (let i = 0; i < 100; i++) {
    try { if ((await fetch(`${secondUrl}/health`)).ok) return; } catch { /* not yet */ }
    await new Promise((r) => setTimeout(r, 200));
  }
  throw new Error('second backend did not start: ' + log);
}

before(async () => {
  if (skip) return;
  keys = backendKeys();
  psql = database();
  U = makeBusinesses(psql);
  await startSecond();
});

after(async () => {
  for (const c of open) await c.close();
  if (second && second.exitCode === null) {
    second.kill('SIGTERM');
    await once(second, 'exit');
  }
  if (secondDir) rmSync(secondDir, { recursive: true, force: true });
  // A client whose server went away mid-test keeps retrying its socket on
  // timers of the client library that nothing here can clear; once every
  // result is reported, they must not hold this file open.
  setTimeout(() => process.exit(), 5000).unref();
});

test('broadcast, presence and row changes cross processes', { skip }, async () => {
  const name = `orv-tenant-${U.ownerA}`;
  const one = await connect(keys, mint(keys.secret, U.ownerA));
  const two = await connect(keys, mint(keys.secret, U.m1), { url: secondUrl });
  open.push(one, two);
  const boxOne = inbox();
  const boxTwo = inbox();
  const chOne = one.client.channel(name, { config: { presence: { key: U.ownerA } } })
    .on('broadcast', { event: '*' }, (m) => boxOne.push({ kind: 'b', ...m }))
    .on('presence', { event: 'join' }, (p) => boxOne.push({ kind: 'join', ...p }))
    .on('presence', { event: 'leave' }, (p) => boxOne.push({ kind: 'leave', ...p }))
    .on('postgres_changes', { event: 'INSERT', schema: 'public', table: 'sales' }, (p) => boxOne.push({ kind: 'row', ...p }));
  const chTwo = two.client.channel(name, { config: { presence: { key: U.a1 } } })
    .on('broadcast', { event: '*' }, (m) => boxTwo.push({ kind: 'b', ...m }))
    .on('presence', { event: 'join' }, (p) => boxTwo.push({ kind: 'join', ...p }))
    .on('postgres_changes', { event: 'INSERT', schema: 'public', table: 'sales' }, (p) => boxTwo.push({ kind: 'row', ...p }));
  assert.equal((await subscribe(chOne)).status, 'SUBSCRIBED');
  assert.equal(await chOne.track({ who: 'owner' }), 'ok');
  assert.equal((await subscribe(chTwo)).status, 'SUBSCRIBED');

  // Presence tracked on process one before the socket on two joined.
  await boxTwo.next((e) => e.kind === 'join' && e.key === U.ownerA);
  assert.equal(await chTwo.track({ who: 'manager' }), 'ok');
  await boxOne.next((e) => e.kind === 'join' && e.key === U.a1);

  const t1 = randomUUID();
  await chOne.send({ type: 'broadcast', event: 'data_mutation', payload: { t: t1 } });
  const got = await boxTwo.next((e) => e.kind === 'b' && e.payload.t === t1);
  assert.deepEqual(got.meta, { user_id: U.ownerA, role: 'owner' });
  // A row announcement crosses under the rule: the manager on process two
  // hears its branch's expense, not the owner's capital account sent just
  // before it (the relay keeps order, so it would have come first).
  const capital = randomUUID();
  const expense = randomUUID();
  await chOne.send({ type: 'broadcast', event: 'data_mutation', payload: { table: 'capital_accounts', eventType: 'UPDATE', new: { id: capital, owner_id: U.ownerA, balance: 10 } } });
  await chOne.send({ type: 'broadcast', event: 'data_mutation', payload: { table: 'expenses', new: { id: expense, owner_id: U.ownerA, branch_id: U.a1 } } });
  await boxTwo.next((e) => e.kind === 'b' && e.payload.new?.id === expense);
  assert.ok(!boxTwo.items.some((e) => e.kind === 'b' && e.payload.new?.id === capital), 'no capital account on the manager\'s process');
  const t2 = randomUUID();
  await chTwo.send({ type: 'broadcast', event: 'typing', payload: { t: t2 } });
  assert.deepEqual((await boxOne.next((e) => e.kind === 'b' && e.payload.t === t2)).meta, { user_id: U.m1, role: 'branch' });
  // Each broadcast arrives once, not once per process.
  await new Promise((r) => setTimeout(r, 300));
  assert.equal(boxTwo.items.filter((e) => e.kind === 'b' && e.payload.t === t1).length, 1);

  const sale = randomUUID();
  psql.run(`insert into public.sales (id, owner_id, branch_id) values ('${sale}', '${U.ownerA}', '${U.a1}')`);
  await boxOne.next((e) => e.kind === 'row' && e.new.id === sale);
  await boxTwo.next((e) => e.kind === 'row' && e.new.id === sale);

  // When process two stops, its presence leaves process one's channels.
  second.kill('SIGTERM');
  await boxOne.next((e) => e.kind === 'leave' && e.key === U.a1, 20000);
});
