// The basket lines of a sale live only on the device that recorded it: the
// server's copy coming back (a pull, a details read) keeps them, unless the
// sale's items text was changed since.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';
import { indexedDB, IDBKeyRange } from 'fake-indexeddb';
import { createLocalDb } from '../../page/data/local-db.js';

test('a server copy of a sale keeps the device\'s basket lines while its items text is unchanged', async () => {
  const local = createLocalDb({ name: `t-${randomUUID()}`, indexedDB, IDBKeyRange });
  const lines = [{ name: 'Soap', qty: 2, unit_price: 100, subtotal: 200 }, { name: 'Rice', qty: 1, unit_price: 250, subtotal: 250 }];
  const ids = ['a', 'b', 'c', 'd'];
  for (const id of ids) await local.upsertLocalItem('sales', { id, items: '2x Soap, 1x Rice', amount: 450, cart_items: lines, sync_status: 'SYNCED' });
  const server = (id, items = '2x Soap, 1x Rice') => ({ id, items, amount: 450, updated_at: '2026-01-01T00:00:00Z' });
  const cases = [
    // [id, how the server copy arrives, expected lines]
    ['a', () => local.upsertLocalItem('sales', server('a')), lines],
    ['b', () => local.cacheLocalItems('sales', [server('b'), server('new-one')]), lines],
    ['c', () => local.cacheLocalItems('sales', [server('c', '3x Soap')]), undefined],
    ['d', () => local.upsertLocalItem('sales', { ...server('d'), cart_items: [{ name: 'Oil', qty: 1 }] }), [{ name: 'Oil', qty: 1 }]],
  ];
  for (const [id, arrive, expected] of cases) {
    await arrive();
    const [row] = await local.getLocalItems('sales', (r) => r.id === id);
    assert.deepEqual(row.cart_items, expected, id);
    assert.equal(row.updated_at, '2026-01-01T00:00:00Z', `${id}: the server's fields win`);
  }
  const [fresh] = await local.getLocalItems('sales', (r) => r.id === 'new-one');
  assert.equal(fresh.cart_items, undefined);
  // Other stores are written as they come.
  await local.upsertLocalItem('inventory', { id: 'i', name: 'Soap', cart_items: [1] });
  await local.upsertLocalItem('inventory', { id: 'i', name: 'Soap' });
  assert.equal((await local.getLocalItems('inventory'))[0].cart_items, undefined);
});

test('the server\'s stored lines survive a copy of the sale that arrives without them', async () => {
  const local = createLocalDb({ name: `t-${randomUUID()}`, indexedDB, IDBKeyRange });
  const stored = [{ line_no: 1, name: 'Rice', quantity: 4, unit_price: 1600, subtotal: 6400 }];
  await local.cacheLocalItems('sales', [{ id: 's', items: '4x Rice', amount: 6400, sale_items: stored }]);
  // a realtime change or a plain select: the same goods, no lines
  await local.upsertLocalItem('sales', { id: 's', items: '4x Rice', amount: 6400, customer: 'Asha' });
  let [row] = await local.getLocalItems('sales', (r) => r.id === 's');
  assert.deepEqual([row.sale_items, row.customer], [stored, 'Asha']);
  // an edit of the goods drops them: they describe the old items text
  await local.upsertLocalItem('sales', { id: 's', items: '5x Rice', amount: 8000 });
  [row] = await local.getLocalItems('sales', (r) => r.id === 's');
  assert.equal(row.sale_items, undefined);
});
