// Row announcements ("data_mutation" broadcasts on the business channel)
// reach a member only when the visibility rule lets that member read the
// row they carry: a branch manager never hears the owner's capital
// accounts, nor another branch's staff or expenses, whichever way the
// announcement is sent. Every receiver is proven up to date by a last
// announcement that all of them may read, sent after the others: the relay
// keeps order, so what has not arrived by then never will.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';
import {
  available, backendKeys, database, makeBusinesses, mint, connect, subscribe, inbox,
} from './realtime-support.mjs';

const skip = available ? false : 'needs a running backend (ORVANTA_TEST_DATA_DIR)';
let keys, U;
const open = [];

before(() => {
  if (skip) return;
  keys = backendKeys();
  U = makeBusinesses(database());
});
after(async () => { for (const c of open) await c.close(); });

// Joins the business channel as `uid`, collecting the announcements heard.
async function listen(uid) {
  const c = await connect(keys, mint(keys.secret, uid));
  open.push(c);
  const heard = inbox();
  const ch = c.client.channel(`orv-tenant-${U.ownerA}`, { config: { broadcast: { self: true, ack: true } } })
    .on('broadcast', { event: 'data_mutation' }, (m) => heard.push(m));
  const r = await subscribe(ch);
  assert.equal(r.status, 'SUBSCRIBED', r.error);
  return { c, ch, heard };
}

const announce = (ch, table, eventType, row, event = 'data_mutation') => ch.send({
  type: 'broadcast', event,
  payload: { table, eventType, new: eventType === 'DELETE' ? null : row, old: eventType === 'DELETE' ? row : null, timestamp: Date.now() },
});

// Sends each case, then a marker every listener may read, and returns for
// each listener the case names it heard.
async function run(sender, cases, listeners, send = announce) {
  for (const k of cases) k.tag = randomUUID();
  for (const k of cases) assert.equal(await send(sender.ch, k.table, k.eventType ?? 'INSERT', { ...k.row, tag: k.tag }, k.event), 'ok', k.name);
  const marker = randomUUID();
  assert.equal(await send(sender.ch, 'central_inventory', 'UPDATE', { id: randomUUID(), owner_id: U.ownerA, tag: marker }), 'ok');
  const got = {};
  for (const [name, l] of Object.entries(listeners)) {
    await l.heard.next((m) => (m.payload.new ?? m.payload.old)?.tag === marker);
    const tags = new Set(l.heard.items.map((m) => (m.payload.new ?? m.payload.old)?.tag));
    got[name] = cases.filter((k) => tags.has(k.tag)).map((k) => k.name).sort();
  }
  return got;
}

const expect = (cases, who) => cases.filter((k) => k.to.includes(who)).map((k) => k.name).sort();

test('the owner\'s announcements reach a manager only for rows that manager may read', { skip }, async () => {
  const owner = await listen(U.ownerA);
  const l = { ownerA: owner, m1: await listen(U.m1), m2: await listen(U.m2) };
  const cases = [
    { name: 'capital account', table: 'capital_accounts', row: { id: randomUUID(), owner_id: U.ownerA, name: 'Bank', balance: 950000 }, to: ['ownerA'] },
    // The client matches listeners without case: so does the relay.
    { name: 'capital account, event in capitals', event: 'DATA_MUTATION', table: 'capital_accounts', row: { id: randomUUID(), owner_id: U.ownerA }, to: ['ownerA'] },
    { name: 'business loan', table: 'business_loans', row: { id: randomUUID(), owner_id: U.ownerA, principal: 5000 }, to: ['ownerA'] },
    { name: 'A2 staff salary', table: 'staff', row: { id: randomUUID(), owner_id: U.ownerA, branch_id: U.a2, salary: 4200 }, to: ['ownerA', 'm2'] },
    { name: 'A1 expense', table: 'expenses', row: { id: randomUUID(), owner_id: U.ownerA, branch_id: U.a1, amount: 300 }, to: ['ownerA', 'm1'] },
    { name: 'A2 expense deleted', table: 'expenses', eventType: 'DELETE', row: { id: randomUUID(), owner_id: U.ownerA, branch_id: U.a2, amount: 70 }, to: ['ownerA', 'm2'] },
    // Without its branch column an owner's row names no branch: no manager hears it.
    { name: 'expense without branch', table: 'expenses', eventType: 'DELETE', row: { id: randomUUID() }, to: ['ownerA'] },
    { name: 'business-wide item, owner left out', table: 'central_inventory', row: { id: randomUUID(), quantity: 4 }, to: ['ownerA', 'm1', 'm2'] },
    { name: 'row of another business', table: 'expenses', row: { id: randomUUID(), owner_id: U.ownerB, branch_id: U.b1 }, to: ['ownerA'] },
    { name: 'unregistered table', table: 'no_such_table', row: { id: randomUUID(), owner_id: U.ownerA }, to: ['ownerA'] },
  ];
  const got = await run(owner, cases, l);
  // The sender hears all it said; the managers only what they may read.
  for (const who of Object.keys(l)) assert.deepEqual(got[who], expect(cases, who), who);
});

test('a manager\'s announcements reach the owner and its own branch, not the other branch', { skip }, async () => {
  const l = { ownerA: await listen(U.ownerA), m1: await listen(U.m1), m2: await listen(U.m2) };
  const cases = [
    // The page announces partial rows: a manager's row without its branch is its own branch's.
    { name: 'own item quantity', table: 'inventory', eventType: 'UPDATE', row: { id: randomUUID(), quantity: 3 }, to: ['ownerA', 'm1'] },
    { name: 'own sale', table: 'sales', row: { id: randomUUID(), branch_id: U.a1, owner_id: U.ownerA, amount: 900 }, to: ['ownerA', 'm1'] },
    // The sending socket hears itself; nobody else but the owner may read an owner-private row.
    { name: 'capital account', table: 'capital_accounts', row: { id: randomUUID(), owner_id: U.ownerA }, to: ['ownerA', 'm1'] },
  ];
  const got = await run(l.m1, cases, l);
  for (const who of Object.keys(l)) assert.deepEqual(got[who], expect(cases, who), who);
});

test('announcements sent over HTTP obey the same rule', { skip }, async () => {
  const l = { ownerA: await listen(U.ownerA), m1: await listen(U.m1), m2: await listen(U.m2) };
  const token = mint(keys.secret, U.ownerA);
  const viaHttp = async (_ch, table, eventType, row) => {
    const res = await fetch(`${keys.url}/realtime/v1/api/broadcast`, {
      method: 'POST',
      headers: { apikey: keys.anon_key, Authorization: `Bearer ${token}`, 'Content-Type': 'application/json' },
      body: JSON.stringify({ messages: [{ topic: `realtime:orv-tenant-${U.ownerA}`, event: 'data_mutation', payload: { table, eventType, new: row } }] }),
    });
    return res.status === 202 ? 'ok' : res.status;
  };
  const cases = [
    { name: 'capital account', table: 'capital_accounts', row: { id: randomUUID(), owner_id: U.ownerA, balance: 1 }, to: ['ownerA'] },
    { name: 'A2 staff', table: 'staff', row: { id: randomUUID(), owner_id: U.ownerA, branch_id: U.a2 }, to: ['ownerA', 'm2'] },
    { name: 'A1 expense', table: 'expenses', row: { id: randomUUID(), owner_id: U.ownerA, branch_id: U.a1 }, to: ['ownerA', 'm1'] },
  ];
  const got = await run({ ch: null }, cases, l, viaHttp);
  for (const who of Object.keys(l)) assert.deepEqual(got[who], expect(cases, who), who);
});
