// A stored owner snapshot patched by one row change: whose rows are taken
// in, a confirmed offline sale replacing its held copy, and today's server
// totals moving once per new sale.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { patchSnapshot, scopeIds, saleActivity } from '../../page/data/dashboard-patch.js';
import { NIL_UUID } from '../../page/data/repo-helpers.js';

const O = 'owner-1';
const stored = () => ({
  branches: [{ id: 'b1', name: 'ARUSHA' }],
  sales: [{ id: 'local-1', client_tx_id: 'tx-1', branch_id: 'b1', amount: 500, sync_status: 'LOCAL_PENDING' }],
  activities: [],
  today_by_branch: { b1: { revenue: 1000, cost: 400, profit: 600, count: 2 } },
});

test('rows of another owner or of a branch the snapshot does not know are not taken in', () => {
  for (const record of [{ id: 's9', owner_id: 'owner-2', branch_id: 'b1', amount: 9 }, { id: 's9', owner_id: O, branch_id: 'b-elsewhere', amount: 9 }]) {
    assert.equal(patchSnapshot(stored(), 'sales', 'INSERT', record, { ownerId: O }), null, JSON.stringify(record));
  }
  assert.equal(patchSnapshot(stored(), 'messages', 'INSERT', { id: 'm' }, { ownerId: O }), null, 'tables the snapshot does not hold');
  assert.equal(patchSnapshot(stored(), 'central_inventory', 'UPDATE', { id: 'c', owner_id: O }, { ownerId: O, wholeBusiness: false }), null);
});

test('a new sale goes first with its activity and moves today\'s totals once', () => {
  const sale = { id: 's2', client_tx_id: 'tx-2', owner_id: O, branch_id: 'b1', amount: 3000, cost_amount: 1000, gross_profit: null, customer: 'Mama Neema', created_at: new Date().toISOString() };
  const once = patchSnapshot(stored(), 'sales', 'INSERT', sale, { ownerId: O });
  assert.deepEqual(once.sales.map((s) => s.id), ['s2', 'local-1']);
  assert.equal(once.activities[0].message, 'Sale to Mama Neema');
  assert.deepEqual(once.today_by_branch.b1, { revenue: 4000, cost: 1400, profit: 2600, count: 3 });
  // the same change delivered again replaces the row and counts nothing more
  const twice = patchSnapshot(once, 'sales', 'INSERT', sale, { ownerId: O });
  assert.deepEqual([twice.sales.length, twice.activities.length, twice.today_by_branch.b1.count], [2, 1, 3]);
});

test('the server\'s copy of a sale made offline replaces the held one (same client id)', () => {
  const confirmed = { id: 'server-1', client_tx_id: 'tx-1', owner_id: O, branch_id: 'b1', amount: 500 };
  const data = patchSnapshot(stored(), 'sales', 'INSERT', confirmed, { ownerId: O });
  assert.deepEqual(data.sales.map((s) => s.id), ['server-1']);
  assert.equal(data.today_by_branch.b1.count, 2, 'held already: not counted again');
});

test('updates merge and deletes remove', () => {
  const updated = patchSnapshot(stored(), 'sales', 'UPDATE', { id: 'local-1', branch_id: 'b1', amount: 650 }, { ownerId: O });
  assert.deepEqual([updated.sales[0].amount, updated.sales[0].client_tx_id], [650, 'tx-1']);
  assert.deepEqual(patchSnapshot(stored(), 'sales', 'DELETE', { id: 'local-1', branch_id: 'b1' }, { ownerId: O }).sales, []);
});

test('an owner without branches reads by the nil id, never without a filter', () => {
  assert.deepEqual(scopeIds([], 'all'), [NIL_UUID]);
  assert.deepEqual(scopeIds([{ id: 'b1' }, { id: 'b2' }], 'b2'), ['b2']);
  assert.deepEqual(scopeIds([{ id: 'b1' }], 'b-gone'), [NIL_UUID]);
  assert.equal(saleActivity({ customer_name: 'Walk-in Customer', branch_id: 'x' }, []).message, 'New sale recorded');
});
