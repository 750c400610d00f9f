// The local cache, the offline queues and the sync queue over fake-indexeddb,
// with the real backend client talking to a small HTTP server that answers
// each call as the test scripts it (accept, refuse, fail, or never answer).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { randomUUID } from 'node:crypto';
import { indexedDB, IDBKeyRange } from 'fake-indexeddb';
import { createClient } from '@supabase/supabase-js';
import { createLocalDb } from '../../page/data/local-db.js';
import { createOfflineQueues, SALES_KEY, REJECTED_SALES_KEY } from '../../page/data/offline-queues.js';
import { createSyncManager } from '../../page/data/sync-manager.js';
import { onSyncNotice } from '../../page/data/sync-events.js';

// --- a backend whose answers the test scripts ---------------------------------
let answers = [];
const calls = [];
let server;
let client;
before(async () => {
  server = http.createServer((req, res) => {
    let body = '';
    req.on('data', (c) => { body += c; });
    req.on('end', () => {
      calls.push({ url: req.url, method: req.method, body: body ? JSON.parse(body) : null });
      const next = answers.shift() ?? { status: 200, body: {} };
      if (next.drop) { req.socket.destroy(); return; }
      const payload = typeof next.body === 'function' ? next.body(calls.at(-1).body) : next.body;
      res.writeHead(next.status, { 'content-type': 'application/json' });
      res.end(JSON.stringify(payload));
    });
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  client = createClient(`http://127.0.0.1:${server.address().port}`, 'anon', { realtime: { transport: class { constructor() { throw new Error('no socket'); } } } });
});
after(() => server.close());

const accept = { status: 200, body: (b) => ({ id: b.p_client_tx_id, branch_id: b.p_branch_id, amount: b.p_amount, created_at: '2026-01-01T00:00:00Z' }) };
const refuse = (message, code = 'P0001') => ({ status: 400, body: { message, code, details: null, hint: null } });
const serverFault = { status: 503, body: { message: 'service unavailable', code: '' } };
const dropped = { drop: true };

function memoryStore() {
  const m = new Map();
  return {
    get: (k) => m.get(k) ?? null,
    set: (k, v) => { m.set(k, String(v)); return true; },
    getJSON: (k) => (m.has(k) ? JSON.parse(m.get(k)) : null),
  };
}

const quiet = async (fn) => {
  const { warn, info, error } = console;
  console.warn = () => {}; console.info = () => {}; console.error = () => {};
  try { return await fn(); } finally { console.warn = warn; console.info = info; console.error = error; }
};

const ALICE = { userId: 'u-alice', ownerId: 'o-1', branchId: 'b-1', branchIds: [] };
const BOB = { userId: 'u-bob', ownerId: 'o-2', branchId: 'b-9', branchIds: [] };

function setup(signedIn = ALICE) {
  const local = createLocalDb({ name: `t-${randomUUID()}`, indexedDB, IDBKeyRange });
  const store = memoryStore();
  let who = signedIn;
  const queues = createOfflineQueues({
    store, local, isOnline: () => true, newId: randomUUID, identity: async () => who,
    callCreateSale: (params) => client.rpc('create_sale', params).single(),
    sendOperation: (r) => client.from(r.entityType).insert({ ...r.payload, id: r.id }).select().single(),
  });
  const manager = createSyncManager({ client, local, identity: async () => who, getState: () => ({ role: 'branch', ...who }), isOnline: () => true, queues });
  return { local, store, queues, manager, signIn: (w) => { who = w; } };
}

const basket = (over = {}) => ({
  customer: 'Amina', items: '2x Soap, 1x Rice', amount: 700, payment: 'cash', productId: 'i-soap', qty: 3, price_type: 'retail',
  cart_items: [
    { product_id: 'i-soap', name: 'Soap', qty: 2, unit_price: 200, subtotal: 400 },
    { product_id: 'i-rice', name: 'Rice', qty: 1, unit_price: 300, subtotal: 300 },
  ],
  ...over,
});

test('the tenant scrub removes only other businesses\' rows, comparing ids without case', async () => {
  const cases = [
    // [who, row, kept?]
    [{ role: 'owner', ownerId: 'OWN-A', branchIds: ['br-1'] }, { id: 1, owner_id: 'own-a', branch_id: 'BR-1' }, true],
    [{ role: 'owner', ownerId: 'OWN-A', branchIds: ['br-1'] }, { id: 2, owner_id: 'own-b' }, false],
    [{ role: 'owner', ownerId: 'OWN-A', branchIds: ['br-1'] }, { id: 3, branch_id: 'br-2' }, false],
    [{ role: 'owner', ownerId: 'OWN-A', branchIds: [] }, { id: 4, branch_id: 'br-2' }, true],
    [{ role: 'owner', ownerId: 'OWN-A', branchIds: ['br-1'] }, { id: 5 }, true],
    [{ role: 'branch', branchId: 'br-1', branchOwnerId: 'own-a' }, { id: 6, branch_id: 'BR-1', owner_id: 'OWN-A' }, true],
    [{ role: 'branch', branchId: 'br-1', branchOwnerId: 'own-a' }, { id: 7, branch_id: 'br-2' }, false],
    [{ role: 'branch', branchId: 'br-1', branchOwnerId: 'own-a' }, { id: 8, owner_id: 'own-b' }, false],
    [{ role: 'branch', branchId: 'br-1' }, { id: 9, owner_id: 'own-b' }, true],
    [{ role: 'sysadmin' }, { id: 10, owner_id: 'own-b' }, true],
    [{ role: null }, { id: 11, owner_id: 'own-b' }, true],
  ];
  for (const [who, row, kept] of cases) {
    const { local } = setup();
    for (const store of ['sales', 'inventory', 'branches', 'notes']) await local.cacheLocalItems(store, [row, { id: 'other', owner_id: 'x', branch_id: 'y' }]);
    await quiet(() => local.scrubForeignTenantIndexedDBData(who));
    for (const store of ['sales', 'inventory', 'branches', 'notes']) {
      const ids = (await local.getLocalItems(store)).map((r) => r.id);
      assert.equal(ids.includes(row.id), kept, `${JSON.stringify(who)} ${JSON.stringify(row)} in ${store}`);
    }
  }
});

test('local cache answers neutrally: rows without id skipped, unknown stores empty, sort puts missing values first', async () => {
  const { local } = setup();
  await local.cacheLocalItems('sales', [{ id: 'a', created_at: '2026-01-02' }, { amount: 1 }, { id: 'b' }, { id: 'c', created_at: '2026-01-03' }]);
  assert.deepEqual((await local.getLocalItems('sales', null, 'created_at', false)).map((r) => r.id), ['c', 'a', 'b']);
  assert.deepEqual(await local.getLocalItems('no_such_store'), []);
  await local.upsertLocalItem('no_such_store', { id: 1 });
  await local.bulkDeleteLocalItems('sales', ['a', 'c']);
  assert.deepEqual((await local.getLocalItems('sales')).map((r) => r.id), ['b']);
});

test('two pages on one cache database: a write in one is read by the other, whose read copy is dropped', async () => {
  const name = `t-${randomUUID()}`;
  const a = createLocalDb({ name, indexedDB, IDBKeyRange });
  const b = createLocalDb({ name, indexedDB, IDBKeyRange });
  await a.cacheLocalItems('inventory', [{ id: 'i1', quantity: 5 }]);
  assert.deepEqual((await b.getLocalItems('inventory')).map((r) => r.quantity), [5]);
  await a.updateLocalItem('inventory', 'i1', (r) => ({ ...r, quantity: 4 }));
  await a.upsertLocalItem('inventory', { id: 'i2', quantity: 1 });
  await new Promise((r) => setTimeout(r, 50));
  assert.deepEqual((await b.getLocalItems('inventory', null, 'id')).map((r) => [r.id, r.quantity]), [['i1', 4], ['i2', 1]]);
  const [row] = await b.getLocalItems('inventory', (r) => r.id === 'i2');
  row.quantity = 99; // a caller's copy, not the cache
  assert.equal((await b.getLocalItems('inventory', (r) => r.id === 'i2'))[0].quantity, 1);
  a.close(); b.close();
});

test('a queued basket replays once with its first id and its lines; accepted sales leave the queue as SYNCED rows', async () => {
  const { local, store, queues } = setup();
  await local.cacheLocalItems('inventory', [{ id: 'i-soap', quantity: 10 }, { id: 'i-rice', quantity: 5 }]);
  const rec = await quiet(() => queues.queueOfflineSale(basket({ branch_id: 'b-1' }), ALICE));
  assert.ok(/^[0-9a-f-]{36}$/.test(rec.id) && rec.id === rec.client_tx_id, 'an offline sale has a UUID that is also its client id');
  assert.deepEqual((await local.getLocalItems('inventory', null, 'id')).map((r) => [r.id, r.quantity]), [['i-rice', 4], ['i-soap', 8]]);
  calls.length = 0;
  answers = [dropped, accept];
  await quiet(() => queues.syncOfflineSales());
  assert.equal(store.getJSON(SALES_KEY).length, 1, 'a lost answer keeps the sale waiting');
  assert.equal(store.getJSON(SALES_KEY)[0].attempt_count, 0, 'a network failure is not an attempt');
  await quiet(() => queues.syncOfflineSales());
  assert.equal(calls.length, 2);
  for (const c of calls) {
    assert.equal(c.body.p_client_tx_id, rec.client_tx_id);
    assert.deepEqual(c.body.p_cart_items.map((l) => [l.product_id, l.qty]), [['i-soap', 2], ['i-rice', 1]]);
  }
  assert.deepEqual(store.getJSON(SALES_KEY), []);
  const rows = await local.getLocalItems('sales');
  assert.deepEqual(rows.map((r) => [r.id, r.sync_status]), [[rec.id, 'SYNCED']]);
});

test('refusals: stock, rights and validity end a sale at once; others count to five; failures to reach the server never count', async () => {
  const cases = [
    // [answers in order, one per run; expected status after the last run, attempt count]
    [[refuse('Insufficient stock: Soap (has 1, requested 2)')], 'rejected', 1],
    [[refuse('unauthorized: this branch is paused', '42501')], 'rejected', 1],
    [[refuse('duplicate key', '23505'), refuse('duplicate key', '23505'), refuse('duplicate key', '23505'), refuse('duplicate key', '23505')], 'waiting', 4],
    [[refuse('duplicate key', '23505'), refuse('duplicate key', '23505'), refuse('duplicate key', '23505'), refuse('duplicate key', '23505'), refuse('duplicate key', '23505')], 'rejected', 5],
    [[dropped, serverFault, dropped, serverFault, dropped, serverFault, dropped], 'waiting', 0],
  ];
  for (const [script, expected, attempts] of cases) {
    const { store, queues } = setup();
    await quiet(() => queues.queueOfflineSale(basket({ branch_id: 'b-1' }), ALICE));
    for (const a of script) { answers = [a]; await quiet(() => queues.syncOfflineSales()); }
    const waiting = store.getJSON(SALES_KEY);
    const rejected = store.getJSON(REJECTED_SALES_KEY) ?? [];
    const label = script.map((a) => a.status ?? 'drop').join(',');
    if (expected === 'waiting') {
      assert.equal(waiting.length, 1, label);
      assert.equal(waiting[0].attempt_count, attempts, label);
      assert.equal(waiting[0].sync_status, 'LOCAL_PENDING', label);
    } else {
      assert.equal(waiting.length, 0, label);
      assert.equal(rejected.length, 1, label);
      assert.equal(rejected[0].sync_status, 'SERVER_REJECTED', label);
      assert.equal(rejected[0].attempt_count, attempts, label);
    }
  }
});

test('a finally refused sale leaves the local sales store, gives back exactly the cached stock it took, and says which sale and why', async () => {
  const { local, queues } = setup();
  await local.cacheLocalItems('inventory', [{ id: 'i-soap', quantity: 1 }, { id: 'i-rice', quantity: 5 }]);
  const rec = await quiet(() => queues.queueOfflineSale(basket({ branch_id: 'b-1' }), ALICE));
  assert.deepEqual((await local.getLocalItems('inventory', null, 'id')).map((r) => r.quantity), [4, 0], 'stock never below 0');
  const notices = [];
  const stop = onSyncNotice((n) => notices.push(n));
  answers = [refuse('Insufficient stock: Soap (has 1, requested 2)')];
  await quiet(() => queues.syncOfflineSales());
  stop();
  assert.deepEqual(await local.getLocalItems('sales'), []);
  assert.deepEqual((await local.getLocalItems('inventory', null, 'id')).map((r) => [r.id, r.quantity]), [['i-rice', 5], ['i-soap', 1]]);
  const told = notices.find((n) => n.kind === 'sale_rejected');
  assert.equal(told.record.id, rec.id);
  assert.equal(told.record.customer, 'Amina');
  assert.match(told.reason, /Insufficient stock: Soap/);
});

test('queued records replay and show only under the identity that made them', async () => {
  const { store, queues, signIn } = setup(BOB);
  await quiet(() => queues.queueOfflineSale(basket({ branch_id: 'b-1' }), ALICE));
  await quiet(() => queues.queueOfflineOperation('customers', { name: 'Juma', branch_id: 'b-1' }, ALICE));
  const legacy = { id: 'legacy', client_tx_id: randomUUID(), branch_id: 'b-9', amount: 5 };
  store.set(SALES_KEY, JSON.stringify([...store.getJSON(SALES_KEY), legacy]));
  assert.deepEqual(queues.getOfflineQueue(BOB).map((r) => r.id), ['legacy'], 'an untagged record is seen only within its branch');
  assert.deepEqual(queues.getOfflineOpsQueue(BOB), []);
  calls.length = 0;
  answers = [accept];
  await quiet(() => queues.syncAllOfflineData());
  assert.deepEqual(calls.map((c) => c.body.p_client_tx_id), [legacy.client_tx_id], 'Bob sends only what is his');
  assert.equal(store.getJSON(SALES_KEY).length, 1);
  signIn(ALICE);
  calls.length = 0;
  answers = [{ status: 201, body: (b) => b }, accept];
  await quiet(() => queues.syncAllOfflineData());
  assert.equal(calls.length, 2);
  assert.deepEqual(store.getJSON(SALES_KEY), []);
});

test('entries a closed page left SYNCING wait again at start and are sent with their first id', async () => {
  const { local, store, queues, manager } = setup();
  const id = randomUUID();
  await local.queue.add({ operation_id: id, operation_type: 'CREATE_CUSTOMER', entity_type: 'customers', entity_id: id, payload: { name: 'Neema', branch_id: 'b-1' }, status: 'SYNCING', attempt_count: 0, user_id: ALICE.userId, owner_id: ALICE.ownerId });
  await quiet(() => queues.queueOfflineSale(basket({ branch_id: 'b-1' }), ALICE));
  store.set(SALES_KEY, JSON.stringify(store.getJSON(SALES_KEY).map((r) => ({ ...r, sync_status: 'SYNCING' }))));
  assert.equal(queues.recoverInterrupted(), 1);
  assert.equal(await local.queue.recoverInterrupted(), 1);
  assert.equal(store.getJSON(SALES_KEY)[0].sync_status, 'LOCAL_PENDING');
  calls.length = 0;
  answers = [{ status: 201, body: (b) => ({ ...b, created_at: '2026-01-01T00:00:00Z' }) }];
  await quiet(() => manager.processPendingQueue());
  assert.match(calls[0].url, /\/rpc\/create_customer/);
  assert.equal(calls[0].body.p_client_tx_id, id);
  assert.deepEqual((await local.queue.all()).map((e) => e.status), ['CONFIRMED']);
});

test('the sync queue: a refusal counts, the fifth makes it REJECTED; lost answers and server faults never count', async () => {
  const cases = [
    [[refuse('null value', '23502'), refuse('null value', '23502'), refuse('null value', '23502'), refuse('null value', '23502')], 'PENDING', 4],
    [[refuse('null value', '23502'), refuse('null value', '23502'), refuse('null value', '23502'), refuse('null value', '23502'), refuse('null value', '23502')], 'REJECTED', 5],
    [[dropped, serverFault, dropped, serverFault, dropped, serverFault], 'PENDING', 0],
    [[dropped, refuse('null value', '23502'), { status: 201, body: (b) => b }], 'CONFIRMED', 1],
  ];
  for (const [script, status, attempts] of cases) {
    const { local, manager } = setup();
    const id = randomUUID();
    await local.queue.add({ operation_id: id, operation_type: 'CREATE_LOAN', entity_type: 'loans', entity_id: id, payload: { amount: 1, branch_id: 'b-1' }, status: 'PENDING', attempt_count: 0, user_id: ALICE.userId, owner_id: ALICE.ownerId });
    for (const a of script) { answers = [a]; await quiet(() => manager.processPendingQueue()); }
    const [entry] = await local.queue.all();
    assert.deepEqual([entry.status, entry.attempt_count], [status, attempts], script.map((a) => a.status ?? 'drop').join(','));
  }
});
