// Realtime channels against the running backend with the real client:
// authorisation of joins and sends, broadcast, presence, row changes under
// the visibility rule, token expiry and refresh.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';
import WebSocket from 'ws';
import { createClient } from '@supabase/supabase-js';
import {
  available, backendKeys, database, makeBusinesses, mint, connect, subscribe, inbox, sleep,
  closeClient,
} from './realtime-support.mjs';

const skip = available ? false : 'needs a running backend (ORVANTA_TEST_DATA_DIR)';
let keys, psql, U;
const open = [];

async function as(uid, opts) {
  const c = await connect(keys, mint(keys.secret, uid), opts);
  open.push(c);
  return c;
}

before(() => {
  if (skip) return;
  keys = backendKeys();
  psql = database();
  U = makeBusinesses(psql);
});
after(async () => { for (const c of open) await c.close(); });

test('joins are authorised by channel name and identity', { skip }, async () => {
  const cases = [
    // [who, channel, allowed]
    ['ownerA', `orv-tenant-${U.ownerA}`, true],
    ['m1', `orv-tenant-${U.ownerA}`, true],
    ['op', `orv-tenant-${U.ownerA}`, true],
    ['ownerB', `orv-tenant-${U.ownerA}`, false],
    ['mB', `orv-tenant-${U.ownerA}`, false],
    ['m1', `orv-tenant-${U.ownerB}`, false],
    ['ownerA', 'orv-sysadmin', false],
    ['m1', 'orv-sysadmin', false],
    ['op', 'orv-sysadmin', true],
    ['ownerA', `orv-handshake-${U.ownerA}`, true],
    ['op', `orv-handshake-${U.ownerA}`, true],
    ['m1', `orv-handshake-${U.ownerA}`, false],
    ['ownerB', `orv-handshake-${U.ownerA}`, false],
    ['m1', 'orv-global', true],
    ['ownerB', 'orv-global', true],
    ['ownerA', 'orv-made-up', false],
  ];
  const clients = {};
  for (const who of new Set(cases.map((c) => c[0]))) clients[who] = await as(U[who]);
  for (const [who, name, allowed] of cases) {
    const ch = clients[who].client.channel(name);
    const { status, error } = await subscribe(ch);
    assert.equal(status, allowed ? 'SUBSCRIBED' : 'CHANNEL_ERROR', `${who} joining ${name}: ${error}`);
    if (!allowed) assert.match(error, /Unauthorized/);
    await clients[who].client.removeChannel(ch);
  }
  // The anon key alone is nobody: not even the global channel.
  const anon = await connect(keys, keys.anon_key);
  open.push(anon);
  const { status } = await subscribe(anon.client.channel('orv-global'));
  assert.equal(status, 'CHANNEL_ERROR');
});

test('invalid and expired tokens are refused at join', { skip }, async () => {
  for (const [token, pattern] of [
    [mint(keys.secret, U.ownerA, { seconds: -30 }), /Token has expired/],
    [mint('another-secret-another-secret-another-secret', U.ownerA), /Invalid token/],
  ]) {
    const c = await connect(keys, token);
    open.push(c);
    const { status, error } = await subscribe(c.client.channel(`orv-tenant-${U.ownerA}`));
    assert.equal(status, 'CHANNEL_ERROR');
    assert.match(error, pattern);
  }
});

test('broadcast reaches the others, the sender only with self, stamped by the server', { skip }, async () => {
  const name = `orv-tenant-${U.ownerA}`;
  const owner = await as(U.ownerA);
  const manager = await as(U.m1);
  const quiet = await as(U.ownerA);
  const got = { owner: inbox(), manager: inbox(), quiet: inbox() };
  const chOwner = owner.client.channel(name, { config: { broadcast: { self: true, ack: true } } })
    .on('broadcast', { event: 'data_mutation' }, (m) => got.owner.push(m));
  const chManager = manager.client.channel(name, { config: { broadcast: { self: true } } })
    .on('broadcast', { event: 'data_mutation' }, (m) => got.manager.push(m));
  const chQuiet = quiet.client.channel(name, { config: { broadcast: { self: false, ack: true } } })
    .on('broadcast', { event: 'data_mutation' }, (m) => got.quiet.push(m));
  for (const ch of [chOwner, chManager, chQuiet]) assert.equal((await subscribe(ch)).status, 'SUBSCRIBED');

  const tag = randomUUID();
  // A client-made stamp must not survive: the server's replaces it.
  assert.equal(await chOwner.send({ type: 'broadcast', event: 'data_mutation', payload: { tag, table: 'sales' },
    meta: { user_id: U.ownerB, role: 'sysadmin' } }), 'ok');
  for (const box of [got.owner, got.manager, got.quiet]) {
    const m = await box.next((x) => x.payload.tag === tag);
    assert.deepEqual(m.payload, { tag, table: 'sales' });
    assert.deepEqual(m.meta, { user_id: U.ownerA, role: 'owner' });
  }

  const tag2 = randomUUID();
  assert.equal(await chQuiet.send({ type: 'broadcast', event: 'data_mutation', payload: { tag: tag2 } }), 'ok');
  const m = await got.manager.next((x) => x.payload.tag === tag2);
  assert.equal(m.meta.user_id, U.ownerA);
  await got.owner.next((x) => x.payload.tag === tag2);
  assert.ok(await got.quiet.none((x) => x.payload.tag === tag2), 'self: false must not echo');

  // Manager's sends are stamped as the branch role.
  const tag3 = randomUUID();
  await chManager.send({ type: 'broadcast', event: 'data_mutation', payload: { tag: tag3 } });
  assert.deepEqual((await got.owner.next((x) => x.payload.tag === tag3)).meta, { user_id: U.m1, role: 'branch' });
});

test('binary broadcast payloads pass through unchanged', { skip }, async () => {
  const name = `orv-tenant-${U.ownerA}`;
  const a = await as(U.ownerA);
  const b = await as(U.m1);
  const box = inbox();
  const chA = a.client.channel(name);
  const chB = b.client.channel(name).on('broadcast', { event: 'blob' }, (m) => box.push(m));
  assert.equal((await subscribe(chA)).status, 'SUBSCRIBED');
  assert.equal((await subscribe(chB)).status, 'SUBSCRIBED');
  const bytes = new Uint8Array([0, 1, 2, 250, 255, 128]);
  await chA.send({ type: 'broadcast', event: 'blob', payload: bytes.buffer });
  const m = await box.next();
  assert.deepEqual([...new Uint8Array(m.payload)], [...bytes]);
  assert.deepEqual(m.meta, { user_id: U.ownerA, role: 'owner' });
});

test('only the operator sends sys_* events on the global channel', { skip }, async () => {
  const owner = await as(U.ownerA);
  const op = await as(U.op);
  const ownerBox = inbox();
  const opBox = inbox();
  const chOwner = owner.client.channel('orv-global', { config: { broadcast: { self: true, ack: true } } })
    .on('broadcast', { event: '*' }, (m) => ownerBox.push(m));
  const chOp = op.client.channel('orv-global', { config: { broadcast: { self: true, ack: true } } })
    .on('broadcast', { event: '*' }, (m) => opBox.push(m));
  assert.equal((await subscribe(chOwner)).status, 'SUBSCRIBED');
  assert.equal((await subscribe(chOp)).status, 'SUBSCRIBED');

  const forged = randomUUID();
  assert.equal(await chOwner.send({ type: 'broadcast', event: 'sys_toast_broadcast', payload: { message: forged } }), 'error');
  assert.ok(await opBox.none((m) => m.payload.message === forged));
  assert.ok(await ownerBox.none((m) => m.payload.message === forged, 10));

  const real = randomUUID();
  assert.equal(await chOp.send({ type: 'broadcast', event: 'sys_toast_broadcast', payload: { message: real } }), 'ok');
  const m = await ownerBox.next((x) => x.payload.message === real);
  assert.deepEqual(m.meta, { user_id: U.op, role: 'sysadmin' });

  // Other events on the global channel are anyone's.
  assert.equal(await chOwner.send({ type: 'broadcast', event: 'hello', payload: { x: 1 } }), 'ok');
  await opBox.next((x) => x.event === 'hello');
});

test('presence: state, join and leave, keys limited to the caller', { skip }, async () => {
  const name = `orv-tenant-${U.ownerA}`;
  const owner = await as(U.ownerA);
  const manager = await as(U.m1);
  const events = inbox();
  const chManager = manager.client.channel(name, { config: { presence: { key: U.a1 } } })
    .on('presence', { event: 'join' }, (p) => events.push({ kind: 'join', ...p }))
    .on('presence', { event: 'leave' }, (p) => events.push({ kind: 'leave', ...p }));
  assert.equal((await subscribe(chManager)).status, 'SUBSCRIBED');
  const chOwner = owner.client.channel(name, { config: { presence: { key: U.ownerA } } });
  assert.equal((await subscribe(chOwner)).status, 'SUBSCRIBED');
  assert.equal(await chOwner.track({ id: U.ownerA, name: 'Owner', role: 'owner' }), 'ok');

  const joined = await events.next((e) => e.kind === 'join' && e.key === U.ownerA);
  assert.equal(joined.newPresences[0].name, 'Owner');
  assert.deepEqual(chManager.presenceState()[U.ownerA].map((p) => p.role), ['owner']);

  // A late joiner gets the current state at once.
  const late = await as(U.m2);
  const lateJoins = inbox();
  const chLate = late.client.channel(name, { config: { presence: { key: U.a2 } } })
    .on('presence', { event: 'join' }, (p) => lateJoins.push(p));
  const synced = new Promise((r) => chLate.on('presence', { event: 'sync' }, () => r()));
  assert.equal((await subscribe(chLate)).status, 'SUBSCRIBED');
  await synced;
  assert.ok(chLate.presenceState()[U.ownerA], 'state holds the owner');

  // What a member says about itself is replaced by who it is: a manager
  // cannot show up as the owner.
  assert.equal(await chManager.track({ id: U.ownerA, user_id: U.ownerA, name: 'Owner (you)', role: 'owner' }), 'ok');
  const posing = (await lateJoins.next((e) => e.key === U.a1)).newPresences[0];
  assert.deepEqual([posing.role, posing.user_id, posing.id], ['branch', U.m1, U.a1]);
  assert.deepEqual(chOwner.presenceState()[U.ownerA].map((p) => [p.role, p.user_id]), [['owner', U.ownerA]]);
  await chManager.untrack();

  await chOwner.untrack();
  await events.next((e) => e.kind === 'leave' && e.key === U.ownerA);
  assert.equal(chManager.presenceState()[U.ownerA], undefined);

  // Closing the socket also leaves.
  await chOwner.track({ id: U.ownerA });
  await events.next((e) => e.kind === 'join' && e.key === U.ownerA && e.newPresences[0].id === U.ownerA);
  owner.client.realtime.disconnect();
  await events.next((e) => e.kind === 'leave' && e.key === U.ownerA && e.leftPresences[0].id === U.ownerA);

  // Keys of someone else are refused: another branch, another owner.
  for (const [who, key] of [['m1', U.a2], ['m1', U.ownerA], ['ownerB', U.ownerA]]) {
    const c = await as(U[who]);
    const ch = c.client.channel(who === 'ownerB' ? 'orv-global' : name, { config: { presence: { key } } });
    const { status, error } = await subscribe(ch);
    assert.equal(status, 'CHANNEL_ERROR', `${who} claiming ${key}`);
    assert.match(error, /presence key/);
  }
});

test('row changes reach only those who may read the row', { skip }, async () => {
  const name = (o) => `orv-tenant-${o}`;
  const clients = {
    ownerA: await as(U.ownerA), ownerB: await as(U.ownerB), m1: await as(U.m1), m2: await as(U.m2), op: await as(U.op),
  };
  const boxes = {};
  const channels = {};
  for (const [who, c] of Object.entries(clients)) {
    boxes[who] = inbox();
    const owner = who === 'ownerB' ? U.ownerB : U.ownerA;
    const ch = c.client.channel(who === 'op' ? 'orv-sysadmin' : name(owner));
    for (const table of ['sales', 'capital_accounts', 'messages', 'no_such_table']) {
      ch.on('postgres_changes', { event: '*', schema: 'public', table }, (p) => boxes[who].push(p));
    }
    if (who === 'm1') {
      ch.on('postgres_changes', { event: 'INSERT', schema: 'public', table: 'sales', filter: `branch_id=eq.${U.a1}` },
        (p) => boxes[who].push({ ...p, filtered: true }));
    }
    channels[who] = ch;
    const r = await subscribe(ch);
    assert.equal(r.status, 'SUBSCRIBED', `${who}: ${r.error}`);
  }

  const tag = () => randomUUID();
  const saleA1 = tag(), saleA2 = tag(), saleB = tag(), cap = tag(), msgA2 = tag(), msgAll = tag();
  psql.run(`
insert into public.sales (id, owner_id, branch_id, amount, notes) values
  ('${saleA1}', '${U.ownerA}', '${U.a1}', 10, 'a1'),
  ('${saleA2}', '${U.ownerA}', '${U.a2}', 20, 'a2'),
  ('${saleB}',  '${U.ownerB}', '${U.b1}', 30, 'b');
insert into public.capital_accounts (id, owner_id, account_name, balance) values ('${cap}', '${U.ownerA}', 'Vault', 5);
insert into public.messages (id, owner_id, branch_id, content) values
  ('${msgA2}', '${U.ownerA}', '${U.a2}', 'to a2'), ('${msgAll}', '${U.ownerA}', null, 'to all');
`);
  const ids = (who) => boxes[who].items.filter((p) => p.eventType === 'INSERT').map((p) => p.new.id);
  const expect = {
    ownerA: [saleA1, saleA2, cap, msgA2, msgAll],
    ownerB: [saleB],
    m1: [saleA1, msgAll],
    m2: [saleA2, msgA2, msgAll],
    op: [saleA1, saleA2, saleB, cap, msgA2, msgAll],
  };
  for (const [who, want] of Object.entries(expect)) {
    for (const id of want) await boxes[who].next((p) => p.new?.id === id);
  }
  await sleep(500);
  for (const [who, want] of Object.entries(expect)) {
    const unfiltered = boxes[who].items.filter((p) => !p.filtered && p.eventType === 'INSERT').map((p) => p.new.id);
    assert.deepEqual(unfiltered.sort(), [...want].sort(), `${who} received exactly its rows`);
  }
  assert.deepEqual(boxes.m1.items.filter((p) => p.filtered).map((p) => p.new.id), [saleA1]);

  const row = boxes.m1.items.find((p) => p.new?.id === saleA1);
  assert.equal(row.table, 'sales');
  assert.equal(row.schema, 'public');
  assert.equal(row.new.amount, 10);
  assert.equal(row.new.branch_id, U.a1);
  assert.ok(row.commit_timestamp);

  // Updates carry the new row, deletes the old row's id and tenant columns.
  psql.run(`update public.sales set amount = 11 where id = '${saleA1}'; delete from public.sales where id = '${saleA1}';`);
  const upd = await boxes.m1.next((p) => p.eventType === 'UPDATE' && p.new.id === saleA1);
  assert.equal(upd.new.amount, 11);
  assert.equal(upd.old.id, saleA1);
  const del = await boxes.m1.next((p) => p.eventType === 'DELETE' && p.old.id === saleA1);
  assert.equal(del.old.owner_id, U.ownerA);
  assert.equal(del.old.branch_id, U.a1);
  assert.deepEqual(del.new, {});
  assert.ok(await boxes.m2.none((p) => p.old?.id === saleA1 || p.new?.id === saleA1, 300));
  assert.ok(await boxes.ownerB.none((p) => p.old?.id === saleA1, 10));

  // A rolled-back change is never announced.
  const ghost = tag();
  psql.run(`begin; insert into public.sales (id, owner_id, branch_id) values ('${ghost}', '${U.ownerA}', '${U.a1}'); rollback;`);
  assert.ok(await boxes.ownerA.none((p) => p.new?.id === ghost));

  // A row far beyond the notification size limit arrives whole.
  const big = tag();
  const notes = 'x'.repeat(200_000) + 'END';
  psql.run(`insert into public.sales (id, owner_id, branch_id, notes) values ('${big}', '${U.ownerA}', '${U.a1}', '${notes}')`);
  const bigRow = await boxes.m1.next((p) => p.new?.id === big);
  assert.equal(bigRow.new.notes.length, notes.length);
  assert.ok(bigRow.new.notes.endsWith('END'));
});

test('a subscription to a missing table does not break the join', { skip }, async () => {
  const c = await as(U.ownerA);
  const box = inbox();
  const system = inbox();
  const ch = c.client.channel(`orv-tenant-${U.ownerA}`)
    .on('postgres_changes', { event: '*', schema: 'public', table: 'table_that_never_was' }, (p) => box.push(p))
    .on('postgres_changes', { event: 'INSERT', schema: 'public', table: 'sales' }, (p) => box.push(p))
    .on('system', {}, (p) => system.push(p));
  assert.equal((await subscribe(ch)).status, 'SUBSCRIBED');
  const sys = await system.next();
  assert.equal(sys.status, 'error');
  assert.match(sys.message, /table_that_never_was/);
  const id = randomUUID();
  psql.run(`insert into public.sales (id, owner_id, branch_id) values ('${id}', '${U.ownerA}', '${U.a1}')`);
  await box.next((p) => p.new?.id === id);
});

test('an expiring token closes the channel unless refreshed on the open socket', { skip }, async () => {
  const name = `orv-tenant-${U.ownerA}`;
  const refreshed = await connect(keys, mint(keys.secret, U.ownerA, { seconds: 2 }));
  const lapsed = await connect(keys, mint(keys.secret, U.m1, { seconds: 2 }));
  open.push(refreshed, lapsed);
  const box = inbox();
  const statuses = [];
  const sys = inbox();
  const chR = refreshed.client.channel(name).on('broadcast', { event: 'ping' }, (m) => box.push(m));
  const chL = lapsed.client.channel(name).on('system', {}, (m) => sys.push(m));
  assert.equal((await subscribe(chR)).status, 'SUBSCRIBED');
  await new Promise((resolve) => chL.subscribe((s) => { statuses.push(s); if (s === 'SUBSCRIBED') resolve(); }));

  await refreshed.setToken(mint(keys.secret, U.ownerA, { seconds: 3600 }));
  await sleep(3200);
  const m = await sys.next((x) => x.status === 'error');
  assert.match(m.message, /Token has expired/);
  assert.ok(statuses.includes('CLOSED'), `lapsed channel closed: ${statuses}`);

  // The refreshed channel still receives.
  const sender = await as(U.op);
  const chS = sender.client.channel(name);
  assert.equal((await subscribe(chS)).status, 'SUBSCRIBED');
  await chS.send({ type: 'broadcast', event: 'ping', payload: { n: 1 } });
  await box.next();

  // A refresh with a token of another business's owner is refused.
  await refreshed.setToken(mint(keys.secret, U.ownerB));
  const closed = new Promise((r) => chR.on('system', {}, (x) => r(x)));
  const x = await closed;
  assert.match(x.message, /Unauthorized/);
});

test('the 1.0.0 serialisation works as well', { skip }, async () => {
  const a = await as(U.ownerA, { vsn: '1.0.0' });
  const box = inbox();
  const ch = a.client.channel(`orv-tenant-${U.ownerA}`, { config: { broadcast: { self: true, ack: true } } })
    .on('broadcast', { event: 'e' }, (m) => box.push(m))
    .on('postgres_changes', { event: 'INSERT', schema: 'public', table: 'sales' }, (p) => box.push(p));
  assert.equal((await subscribe(ch)).status, 'SUBSCRIBED');
  assert.equal(await ch.send({ type: 'broadcast', event: 'e', payload: { v: 1 } }), 'ok');
  await box.next((m) => m.payload?.v === 1);
  const id = randomUUID();
  psql.run(`insert into public.sales (id, owner_id, branch_id) values ('${id}', '${U.ownerA}', '${U.a1}')`);
  await box.next((p) => p.new?.id === id);
});

test('a socket that stops reading is dropped while the others keep receiving', { skip }, async () => {
  const topic = `realtime:orv-tenant-${U.ownerA}`;
  const url = keys.url.replace(/^http/, 'ws') + `/realtime/v1/websocket?apikey=${keys.anon_key}&vsn=2.0.0`;
  const slow = new WebSocket(url);
  let slowClosed = false;
  let slowGot = 0;
  slow.on('close', () => { slowClosed = true; });
  slow.on('error', () => {});
  await new Promise((resolve, reject) => {
    slow.on('open', () => slow.send(JSON.stringify(['1', '1', topic, 'phx_join',
      { config: { broadcast: { self: false } }, access_token: mint(keys.secret, U.ownerA) }])));
    slow.on('message', (d) => {
      const t = d.toString();
      if (t.includes('phx_reply')) (t.includes('"ok"') ? resolve() : reject(new Error(t)));
      else if (t.includes('"bulk"')) slowGot++;
    });
  });
  slow._socket.pause(); // reads nothing more from now on

  const fast = await as(U.m1);
  const sender = await as(U.ownerA);
  let fastGot = 0;
  const chFast = fast.client.channel(topic.slice('realtime:'.length)).on('broadcast', { event: 'bulk' }, () => { fastGot++; });
  const chSend = sender.client.channel(topic.slice('realtime:'.length));
  assert.equal((await subscribe(chFast)).status, 'SUBSCRIBED');
  assert.equal((await subscribe(chSend)).status, 'SUBSCRIBED');
  // Each message stays under the 256 KiB a client's message may have.
  const chunk = 'x'.repeat(200 * 1024);
  const total = 150; // 30 MB: beyond the 16 MiB a socket may have waiting
  for (let i = 0; i < total; i++) {
    await chSend.send({ type: 'broadcast', event: 'bulk', payload: { i, chunk } });
    // Paced by the reader that keeps up, so only the stalled one falls behind.
    for (let w = 0; w < 100 && fastGot <= i; w++) await sleep(10);
  }
  for (let w = 0; w < 400 && fastGot < total; w++) await sleep(50);
  assert.equal(fastGot, total, 'the reading socket received everything');

  slow._socket.resume();
  for (let i = 0; i < 400 && !slowClosed; i++) await sleep(50);
  assert.ok(slowClosed, 'the stalled socket was closed by the server');
  assert.ok(slowGot < total, `the stalled socket did not get everything (${slowGot})`);
});

test('pongs and the close reply share the socket with a stream of broadcasts without corrupting it', { skip }, async () => {
  // The server answers pings and closes from the same queue as its data
  // frames; a pong written beside a large data write would interleave
  // bytes, which the client sees as a broken frame (close 1002) or a lost
  // message.
  const topic = `realtime:orv-tenant-${U.ownerA}`;
  const url = keys.url.replace(/^http/, 'ws') + `/realtime/v1/websocket?apikey=${keys.anon_key}&vsn=2.0.0`;
  const ws = new WebSocket(url);
  const got = [];
  let pongs = 0;
  let failure = null;
  ws.on('error', (e) => { failure = e; });
  ws.on('pong', () => { pongs++; });
  const closed = new Promise((resolve) => ws.on('close', (code) => resolve(code)));
  await new Promise((resolve, reject) => {
    ws.on('open', () => ws.send(JSON.stringify(['1', '1', topic, 'phx_join',
      { config: { broadcast: { self: true } }, access_token: mint(keys.secret, U.ownerA) }])));
    ws.on('message', (d) => {
      const m = JSON.parse(d.toString());
      if (m[3] === 'phx_reply' && m[1] === '1') (m[4].status === 'ok' ? resolve() : reject(new Error(d.toString())));
      else if (m[3] === 'broadcast') got.push(m[4].payload.i);
    });
  });
  const total = 60;
  const chunk = 'y'.repeat(100 * 1024);
  for (let i = 0; i < total; i++) {
    ws.send(JSON.stringify([null, String(i + 2), topic, 'broadcast', { type: 'broadcast', event: 'burst', payload: { i, chunk } }]));
    ws.ping();
    ws.ping();
  }
  for (let w = 0; w < 400 && (got.length < total || pongs < 2 * total); w++) await sleep(25);
  assert.equal(failure, null);
  assert.deepEqual(got, [...Array(total).keys()], 'every broadcast arrived whole and in order');
  assert.equal(pongs, 2 * total, 'every ping was answered');
  ws.close(1000);
  assert.equal(await Promise.race([closed, sleep(5000).then(() => 'no close reply')]), 1000,
    'the server answered the close with its own close frame');
});

test('a burst of broadcasts reaches every member whole and in order', { skip }, async () => {
  // What reaches a socket while it waits for its turn to send leaves with
  // the rest, in writes of a bounded number of frames: a burst longer than
  // one write, fanned out to several sockets at once, must arrive at each
  // complete and in the order it was sent.
  const topic = `realtime:orv-tenant-${U.ownerA}`;
  const url = keys.url.replace(/^http/, 'ws') + `/realtime/v1/websocket?apikey=${keys.anon_key}&vsn=2.0.0`;
  const sockets = [];
  const join = (uid, got) => new Promise((resolve, reject) => {
    const ws = new WebSocket(url);
    sockets.push(ws);
    ws.on('error', reject);
    ws.on('open', () => ws.send(JSON.stringify(['1', '1', topic, 'phx_join',
      { config: { broadcast: { self: false } }, access_token: mint(keys.secret, uid) }])));
    ws.on('message', (d) => {
      const m = JSON.parse(d.toString());
      if (m[3] === 'phx_reply' && m[1] === '1') (m[4].status === 'ok' ? resolve(ws) : reject(new Error(d.toString())));
      else if (m[3] === 'broadcast' && m[4].event === 'burst-order') got.push(m[4].payload.i);
    });
  });
  const received = [];
  for (const uid of [U.ownerA, U.m1, U.m1, U.op, U.ownerA]) {
    const got = [];
    received.push(got);
    await join(uid, got);
  }
  const sender = await join(U.ownerA, []);
  // The receivers read nothing while the burst is sent: what the socket
  // buffers cannot hold piles up on the server, well past one write.
  const receivers = sockets.slice(0, received.length);
  for (const ws of receivers) ws._socket.pause();
  const total = 3000; // below the 4,096 frames a socket may have waiting
  const pad = 'z'.repeat(200);
  for (let i = 0; i < total; i++) {
    sender.send(JSON.stringify([null, String(i + 2), topic, 'broadcast', { type: 'broadcast', event: 'burst-order', payload: { i, pad } }]));
  }
  await sleep(500);
  for (const ws of receivers) ws._socket.resume();
  for (let w = 0; w < 400 && received.some((got) => got.length < total); w++) await sleep(25);
  for (const [n, got] of received.entries()) {
    assert.deepEqual(got, [...Array(total).keys()], `socket ${n} received the burst whole and in order`);
  }
  for (const ws of sockets) ws.terminate();
});

test('accounts of the auth service: own channel only, session refresh on the open socket', { skip }, async () => {
  const signUp = async () => {
    const client = createClient(keys.url, keys.anon_key, { auth: { persistSession: false }, realtime: { transport: WebSocket } });
    const { data, error } = await client.auth.signUp({ email: `rt-${randomUUID().slice(0, 8)}@probe.test`, password: 'Realtime-pass-1' });
    assert.ifError(error);
    open.push({ close: () => closeClient(client) });
    return { client, id: data.user.id };
  };
  const a = await signUp();
  const b = await signUp();
  const box = inbox();
  const chA = a.client.channel(`orv-tenant-${a.id}`, { config: { broadcast: { self: true } } })
    .on('broadcast', { event: 'ping' }, (m) => box.push(m));
  assert.equal((await subscribe(chA)).status, 'SUBSCRIBED');
  const { status } = await subscribe(b.client.channel(`orv-tenant-${a.id}`));
  assert.equal(status, 'CHANNEL_ERROR');

  const before = (await a.client.auth.getSession()).data.session.access_token;
  await sleep(1100); // tokens carry whole seconds; the new one must differ
  const { data, error } = await a.client.auth.refreshSession();
  assert.ifError(error);
  assert.notEqual(data.session.access_token, before);
  // The new token went out on the open socket; the server reads one frame
  // at a time, so the ping below is handled after the token was checked,
  // and a refused token would have closed the channel before it.
  assert.equal(a.client.realtime.accessTokenValue, data.session.access_token);
  await chA.send({ type: 'broadcast', event: 'ping', payload: { n: 1 } });
  const m = await box.next();
  assert.deepEqual(m.meta, { user_id: a.id, role: 'owner' });
  assert.equal(chA.state, 'joined');
});

test('broadcasts over HTTP (channels not joined) follow the same rights and stamp', { skip }, async (t) => {
  const name = `orv-tenant-${U.ownerA}`;
  const listener = await as(U.m1);
  const box = inbox();
  const ch = listener.client.channel(name).on('broadcast', { event: '*' }, (m) => box.push(m));
  assert.equal((await subscribe(ch)).status, 'SUBSCRIBED');
  const owner = await as(U.ownerA);
  const probe = await fetch(`${keys.url}/realtime/v1/api/broadcast`, { method: 'POST' });
  if (probe.status === 404) return t.skip('the HTTP server does not route /realtime/v1/api/broadcast yet');

  const tag = randomUUID();
  const res = await owner.client.channel(name).httpSend('data_mutation', { tag });
  assert.deepEqual(res, { success: true });
  assert.deepEqual((await box.next((m) => m.payload.tag === tag)).meta, { user_id: U.ownerA, role: 'owner' });

  // send() on a channel that is not joined falls back to the same endpoint.
  const tag2 = randomUUID();
  assert.equal(await owner.client.channel(`${name}`).send({ type: 'broadcast', event: 'typing', payload: { tag: tag2 } }), 'ok');
  await box.next((m) => m.payload.tag === tag2);

  const other = await as(U.ownerB);
  await assert.rejects(other.client.channel(name).httpSend('data_mutation', { tag: 'forged' }), /Unauthorized/);
  assert.equal(await owner.client.channel('orv-global').send({ type: 'broadcast', event: 'sys_toast_broadcast', payload: { message: 'x' } }), 'error');
  const anon = await fetch(`${keys.url}/realtime/v1/api/broadcast`, {
    method: 'POST', headers: { apikey: keys.anon_key, 'content-type': 'application/json' },
    body: JSON.stringify({ messages: [{ topic: name, event: 'x', payload: {} }] }),
  });
  assert.equal(anon.status, 403);
  assert.ok(await box.none((m) => m.payload.tag === 'forged', 300));
});

test('socket level: api key checked, heartbeats answered, strays refused, garbage ignored', { skip }, async () => {
  const base = keys.url.replace(/^http/, 'ws') + '/realtime/v1/websocket?vsn=2.0.0&apikey=';
  const status = await new Promise((resolve) => {
    const ws = new WebSocket(base + 'not-a-key');
    ws.on('unexpected-response', (_req, res) => resolve(res.statusCode));
    ws.on('open', () => resolve('open'));
    ws.on('error', () => {});
  });
  assert.equal(status, 403);

  const ws = new WebSocket(base + keys.anon_key);
  const replies = inbox();
  ws.on('message', (d) => replies.push(JSON.parse(d.toString())));
  await new Promise((r) => ws.on('open', r));
  ws.send('this is not a frame');
  ws.send(JSON.stringify([null, '7', 'phoenix', 'heartbeat', {}]));
  assert.deepEqual(await replies.next((m) => m[1] === '7'), [null, '7', 'phoenix', 'phx_reply', { status: 'ok', response: {} }]);
  ws.send(JSON.stringify(['3', '8', 'realtime:never-joined', 'broadcast', { type: 'broadcast', event: 'x', payload: {} }]));
  const stray = await replies.next((m) => m[1] === '8');
  assert.equal(stray[4].status, 'error');
  // Odd shapes are answered or ignored; the socket and the service live on.
  const topic = `realtime:orv-tenant-${U.ownerA}`;
  ws.send(JSON.stringify(['9', '9', topic, 'phx_join', { config: { broadcast: { self: 'yes' }, presence: { key: 5 },
    postgres_changes: [{ event: 5, table: 7 }] }, access_token: mint(keys.secret, U.ownerA) }]));
  assert.equal((await replies.next((m) => m[1] === '9'))[4].status, 'ok');
  ws.send(JSON.stringify(['9', '10', topic, 'broadcast', [1, 2, 3]]));
  ws.send(JSON.stringify(['9', '11', topic, 'presence', { event: 'track', payload: 'not an object' }]));
  ws.send(JSON.stringify(['9', '12', topic, 'presence', { event: 7 }]));
  ws.send(JSON.stringify(['9', '13', topic, 'access_token', 'x']));
  for (const ref of ['10', '11', '12']) assert.equal((await replies.next((m) => m[1] === ref))[4].status, 'error');
  ws.send(JSON.stringify([null, '14', 'phoenix', 'heartbeat', {}]));
  await replies.next((m) => m[1] === '14');
  ws.close();
});

test('a manager unbound from the branch stops receiving its rows at once', { skip }, async () => {
  const V = makeBusinesses(psql);
  const c = await as(V.m1);
  const box = inbox();
  const system = inbox();
  const ch = c.client.channel(`orv-tenant-${V.ownerA}`)
    .on('postgres_changes', { event: 'INSERT', schema: 'public', table: 'sales' }, (p) => box.push(p))
    .on('system', {}, (m) => system.push(m));
  assert.equal((await subscribe(ch)).status, 'SUBSCRIBED');
  const before = randomUUID();
  psql.run(`insert into public.sales (id, owner_id, branch_id) values ('${before}', '${V.ownerA}', '${V.a1}')`);
  await box.next((p) => p.new.id === before);

  const after = randomUUID();
  psql.run(`update public.branches set manager_id = null where id = '${V.a1}';
            insert into public.sales (id, owner_id, branch_id) values ('${after}', '${V.ownerA}', '${V.a1}');`);
  assert.ok(await box.none((p) => p.new.id === after, 800), 'no row of a branch no longer managed');
  // Nor the business's broadcasts: the channel is closed for it.
  const closed = await system.next((m) => m.status === 'error');
  assert.match(closed.message, /Unauthorized/);
});
