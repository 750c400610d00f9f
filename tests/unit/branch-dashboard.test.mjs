// The branch dashboard's figures from a fixed snapshot: today's totals
// (server summary plus sales still waiting here), the target percent and
// its line, latest sales, top sellers, low stock, answers not yet shown, and
// the branch snapshot patched by one row change.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  branchTodayFigures, targetPercent, targetLine, recentSales, topSellers, lowStock, unseenAnswers, saleLine,
} from '../../page/sales/dashboard/figures.js';
import { patchBranchSnapshot } from '../../page/data/dashboard-patch.js';

const NOW = new Date(2026, 5, 2, 15, 0);
const today = (h, m = 0) => new Date(2026, 5, 2, h, m).toISOString();
const yesterday = new Date(2026, 5, 1, 12).toISOString();
const isToday = (row) => new Date(row.created_at).toDateString() === NOW.toDateString();

const snapshot = () => ({
  branch: { id: 'b1', name: 'ARUSHA', target: 10000 },
  sales: [
    { id: 's3', branch_id: 'b1', amount: 2500, created_at: today(14, 5), customer_name: 'Mama Neema', payment_method: 'mpesa', product_name: 'Sugar', quantity: 3, items: [{ name: 'Sugar' }, { name: 'Rice' }] },
    { id: 's2', branch_id: 'b1', amount: 4000, created_at: today(10), customer: 'Juma Ali', product_name: 'Rice', quantity: 1 },
    { id: 's1', branch_id: 'b1', amount: 9999, created_at: yesterday, product_name: 'Rice', quantity: 50 },
  ],
  expenses: [{ amount: 1500, created_at: today(9) }, { amount: 700, created_at: yesterday }],
  tasks: [{ status: 'pending' }, { status: 'completed' }, { status: 'in_progress' }],
});

test('today\'s figures: only today\'s rows, target percent, net flow', () => {
  const f = branchTodayFigures(snapshot(), isToday);
  assert.deepEqual(f, { total: 6500, count: 2, expenses: 1500, expenseCount: 1, openTasks: 2, target: 10000, percent: 65, netFlow: 5000 });
});

test('the server\'s total of today wins over the held rows; sales waiting here are added to it', () => {
  const held = snapshot();
  assert.equal(branchTodayFigures(held, isToday, { today_total: 180000, transaction_count: 700 }).total, 180000, 'a day with more sales than the snapshot holds');
  held.sales.unshift({ id: 'off_sale_1', branch_id: 'b1', amount: 1000, created_at: today(14, 30), sync_status: 'LOCAL_PENDING' });
  const f = branchTodayFigures(held, isToday, { today_total: 6500, transaction_count: 2 });
  assert.deepEqual([f.total, f.count], [7500, 3]);
});

test('target percent and its line', () => {
  for (const [total, target, percent, key] of [
    [6500, 10000, 65, 'great_progress'], [6000, 10000, 60, 'great_progress'], [5999, 10000, 60, 'great_progress'],
    [5900, 10000, 59, 'keep_pushing'], [0, 10000, 0, 'keep_pushing'], [10000, 10000, 100, 'target_hit'], [25000, 10000, 100, 'target_hit'],
    [5000, 0, null, null], [5000, null, null, null],
  ]) {
    assert.equal(targetPercent(total, target), percent, `${total}/${target}`);
    if (percent !== null) assert.equal(targetLine(percent).key, key, `${total}/${target}`);
  }
  const none = branchTodayFigures({ ...snapshot(), branch: { name: 'X' } }, isToday);
  assert.deepEqual([none.target, none.percent], [0, null]);
});

test('latest sales: customer, initials, item count, method and time', () => {
  const [first, second] = recentSales(snapshot().sales, isToday);
  assert.deepEqual({ ...first, time: undefined }, { id: 's3', customer: 'Mama Neema', initials: 'MN', items: '2 items', method: 'MPESA', time: undefined, amount: 2500 });
  assert.match(first.time, /^\d\d:\d\d$/);
  assert.deepEqual([second.customer, second.items, second.method], ['Juma Ali', '1 item', 'CASH']);
  assert.equal(saleLine({ amount: 5 }).customer, 'Walk-in Customer');
  assert.equal(saleLine({ amount: 5 }).time, 'Today');
  const many = Array.from({ length: 9 }, (_, i) => ({ id: `m${i}`, created_at: today(8, i) }));
  assert.equal(recentSales(many, isToday).length, 6);
});

test('top sellers sum today\'s quantities by name, largest first, at most four', () => {
  const sales = [...snapshot().sales, { amount: 1, created_at: today(11), items: [{ name: 'Soap' }] }, { amount: 1, created_at: today(11) }];
  assert.deepEqual(topSellers(sales, isToday), [{ name: 'Sugar', quantity: 3 }, { name: 'Rice', quantity: 1 }, { name: 'Soap', quantity: 1 }, { name: 'General Item', quantity: 1 }]);
});

test('low stock: quantity at or below the threshold (5 without one)', () => {
  const items = [{ name: 'a', quantity: 3, min_threshold: 5 }, { name: 'b', quantity: 5 }, { name: 'c', quantity: 6 },
    { name: 'd', stock: 2, minimum_stock_level: 1 }, { name: 'e', stock: 1, minimum_stock_level: 1 }, { name: 'f' }];
  assert.deepEqual(lowStock(items).map((i) => i.name), ['a', 'b', 'e', 'f']);
});

test('answers: decided requests with a response, not yet shown', () => {
  const requests = [
    { id: 'r1', status: 'approved', admin_response: 'Sent 20 crates' }, { id: 'r2', status: 'pending', admin_response: 'x' },
    { id: 'r3', status: 'rejected', admin_response: '' }, { id: 'r4', status: 'rejected', admin_response: 'No budget' },
  ];
  assert.deepEqual(unseenAnswers(requests, []).map((r) => r.id), ['r1', 'r4']);
  assert.deepEqual(unseenAnswers(requests, ['r1']).map((r) => r.id), ['r4']);
});

test('the branch snapshot takes in only this branch\'s rows; a new sale of today moves the server\'s total once', () => {
  const stored = { ...snapshot(), today_summary: { today_total: 6500, transaction_count: 2 } };
  assert.equal(patchBranchSnapshot(stored, 'b1', 'sales', 'INSERT', { id: 'x', branch_id: 'b2', amount: 5 }), null);
  assert.equal(patchBranchSnapshot(stored, 'b1', 'messages', 'INSERT', { id: 'x', branch_id: 'b1' }), null);
  assert.equal(patchBranchSnapshot(stored, 'b1', 'sales', 'INSERT', { id: 'x', amount: 5 }), null, 'no branch: not taken in');
  const sale = { id: 's9', branch_id: 'b1', amount: 1000, created_at: new Date().toISOString() };
  const once = patchBranchSnapshot(stored, 'b1', 'sales', 'INSERT', sale);
  assert.deepEqual([once.sales[0].id, once.today_summary.today_total, once.today_summary.transaction_count], ['s9', 7500, 3]);
  const twice = patchBranchSnapshot(once, 'b1', 'sales', 'INSERT', sale);
  assert.deepEqual([twice.sales.length, twice.today_summary.today_total], [4, 7500]);
  const gone = patchBranchSnapshot(twice, 'b1', 'sales', 'DELETE', { id: 's9' });
  assert.equal(gone.sales.some((s) => s.id === 's9'), false, 'a deletion carrying only the id');
  const answered = patchBranchSnapshot({ requests: [{ id: 'r1', status: 'pending', branch_id: 'b1' }] }, 'b1', 'requests', 'UPDATE', { id: 'r1', branch_id: 'b1', status: 'approved', admin_response: 'ok' });
  assert.deepEqual(answered.requests, [{ id: 'r1', status: 'approved', branch_id: 'b1', admin_response: 'ok' }]);
});
