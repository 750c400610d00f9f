// The two repository patterns over a real backend client whose server is
// unreachable, with the local store plugged in through its seam.
import { test, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { createClient } from '@supabase/supabase-js';
import { fallbackRead, writeThrough, pageRange } from '../../page/data/repo-helpers.js';
import { provideLocalStore, getLocalItems, cacheLocalItems, addToSyncQueue } from '../../page/data/local-seam.js';

class NoSocket { constructor() { throw new Error('no sockets here'); } }
// Port 9 on loopback: nothing listens, every request fails at once. The
// client would retry a failed read three times over seven seconds; these
// tests are about what the repository does once the read has failed, so
// each read asks for no retries.
const client = createClient('http://127.0.0.1:9', 'anon', { realtime: { transport: NoSocket } });

let tables;
let queue;
let announced;
beforeEach(() => {
  tables = new Map();
  queue = [];
  announced = [];
  provideLocalStore({
    cacheLocalItems: async (table, rows) => { const t = tables.get(table) ?? new Map(); rows.forEach((r) => t.set(r.id, r)); tables.set(table, t); },
    getLocalItems: async (table, filter, sortKey, ascending = true) => {
      const rows = [...(tables.get(table)?.values() ?? [])].filter((r) => !filter || filter(r));
      if (sortKey) rows.sort((a, b) => (String(a[sortKey] ?? '') < String(b[sortKey] ?? '') ? -1 : 1) * (ascending ? 1 : -1));
      return rows;
    },
    upsertLocalItem: async (table, row) => { const t = tables.get(table) ?? new Map(); t.set(row.id, row); tables.set(table, t); },
    addToSyncQueue: async (entry) => { queue.push(entry); },
    broadcastDataMutation: (table, type, row) => { announced.push([table, type, row.id]); },
  });
});

const quiet = async (fn) => {
  const { warn, error } = console;
  const lines = [];
  console.warn = (...a) => lines.push(a.join(' '));
  console.error = () => {};
  try { return [await fn(), lines]; } finally { console.warn = warn; console.error = error; }
};

test('a failed read answers from the local table with the same tenant filter, paged', async () => {
  const rows = Array.from({ length: 7 }, (_, i) => ({ id: `s${i}`, branch_id: i % 2 ? 'b1' : 'b2', created_at: `2026-01-0${i + 1}` }));
  await cacheLocalItems('sales', rows);
  const [result, warnings] = await quiet(() => fallbackRead({
    repository: 'dbSales', operation: 'fetchAll', table: 'sales', timeoutMs: 3500,
    run: () => {
      const { from, to } = pageRange(1, 2);
      return client.from('sales').select('*', { count: 'exact' }).eq('branch_id', 'b1').order('created_at', { ascending: false }).range(from, to).retry(false);
    },
    localFilter: (r) => r.branch_id === 'b1', paged: true, page: 1, pageSize: 2,
  }));
  assert.deepEqual(result.items.map((r) => r.id), ['s5', 's3']);
  assert.equal(result.count, 3);
  assert.match(warnings[0], /^\[dbSales\] fetchAll error, falling back to localDb:/);
});

test('a read with nothing local gives the empty result, never an error', async () => {
  const [list] = await quiet(() => fallbackRead({ repository: 'dbX', operation: 'fetchAll', table: 'nothing', run: () => client.from('nothing').select('*').retry(false) }));
  assert.deepEqual(list, []);
  provideLocalStore({ getLocalItems: async () => { throw new Error('database broken'); } });
  const [paged] = await quiet(() => fallbackRead({ repository: 'dbX', operation: 'fetchAll', table: 'nothing', paged: true, run: () => client.from('nothing').select('*').retry(false) }));
  assert.deepEqual(paged, { items: [], count: 0 });
});

test('a creation the server never confirms is kept locally, queued once and announced', async () => {
  for (const [label, send, timeoutMs] of [
    ['refused', () => client.from('expenses').insert({ amount: 5 }).select().single(), 5000],
    ['hung', () => new Promise(() => {}), 50],
  ]) {
    queue = []; announced = [];
    const [row, warnings] = await quiet(() => writeThrough({
      repository: 'dbExpenses', table: 'expenses', label: 'create_expense', fields: { branch_id: 'b1', amount: 5 },
      operationType: 'CREATE_EXPENSE', send, timeoutMs,
    }));
    assert.equal(row.sync_status, 'PENDING', label);
    assert.equal(row.amount, 5);
    assert.match(row.created_at, /Z$/);
    assert.equal(queue.length, 1, label);
    assert.deepEqual([queue[0].operation_id, queue[0].entity_id, queue[0].operation_type, queue[0].status], [row.id, row.id, 'CREATE_EXPENSE', 'PENDING']);
    assert.deepEqual(announced, [['expenses', 'INSERT', row.id]]);
    assert.deepEqual((await getLocalItems('expenses', (r) => r.id === row.id)).map((r) => r.sync_status), ['PENDING']);
    assert.match(warnings[0], /^\[dbExpenses\.add\] Cloud write failed or offline, saving locally to sync queue:/);
  }
});

test('a confirmed creation stores the server row and queues nothing', async () => {
  const row = await writeThrough({
    repository: 'dbCustomers', table: 'customers', label: 'addCustomer', fields: { name: 'Asha' }, syncedStatus: 'SYNCED',
    operationType: 'CREATE_CUSTOMER', send: async (id) => ({ data: { id, name: 'Asha', created_at: 'server-time' }, error: null }),
  });
  assert.equal(row.sync_status, 'SYNCED');
  assert.equal(row.created_at, 'server-time');
  assert.equal(queue.length, 0);
  assert.deepEqual(announced, [['customers', 'INSERT', row.id]]);
});

test('the seam never raises, even when the store does', async () => {
  provideLocalStore({
    cacheLocalItems: async () => { throw new Error('x'); },
    addToSyncQueue: () => { throw new Error('y'); },
  });
  const [, warnings] = await quiet(async () => {
    await cacheLocalItems('sales', [{ id: 1 }]);
    await addToSyncQueue({});
  });
  assert.equal(warnings.length, 2);
  assert.match(warnings[0], /\[LOCALDB\] cacheLocalItems error on table sales:/);
});
