// The owner overview's figures from a fixed snapshot: the profit rule, the
// target lines, ranking, low stock, and the server's totals winning over
// the held (newest) sales.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  saleProfit, itemQuantity, overviewFigures, targetProgress, progressTone, branchBreakdown, lowStockItems, breakdownTotals, percentOf,
} from '../../page/finance/overview/figures.js';

const TODAY = '2027-01-03T09:00:00Z';
const isToday = (r) => String(r.created_at).startsWith('2027-01-03');

test('a sale\'s profit: gross_profit when numeric (0 stays 0), else amount − cost, never a loss', () => {
  for (const [sale, want] of [
    [{ amount: 1000, cost_amount: 600, gross_profit: 0 }, 0],
    [{ amount: 1000, cost_amount: 600, gross_profit: '250' }, 250],
    [{ amount: 1000, cost_amount: 600 }, 400],
    [{ amount: 500, cost_amount: 800 }, 0],
    [{ amount: 500, cost_amount: 800, gross_profit: -300 }, 0],
    [{ amount: 700, gross_profit: '' }, 700],
    [{}, 0],
  ]) assert.equal(saleProfit(sale), want, JSON.stringify(sale));
});

test('target progress and its colour', () => {
  for (const [sold, target, progress, tone] of [
    [6500, 10000, 65, 'amber'], [15000, 10000, 100, 'green'], [8000, 10000, 80, 'green'], [3999, 10000, 40, 'amber'],
    [100, 10000, 1, 'red'], [0, 10000, 0, 'neutral'], [9000, 0, 0, 'neutral'], [9000, null, 0, 'neutral'],
  ]) assert.deepEqual([targetProgress(sold, target), progressTone(targetProgress(sold, target))], [progress, tone], `${sold}/${target}`);
});

const branches = [{ id: 'a', name: 'ARUSHA', target: 10000 }, { id: 'b', name: 'DODOMA', target: 0 }, { id: 'c', name: 'MWANZA', target: 5000 }];
const snapshot = {
  sales: [
    { branch_id: 'a', amount: 4000, cost_amount: 2500, created_at: TODAY },
    { branch_id: 'a', amount: 2500, cost_amount: 1000, gross_profit: 1000, created_at: TODAY },
    { branch_id: 'c', amount: 7000, cost_amount: 7500, created_at: TODAY },
    { branch_id: 'b', amount: 9999, cost_amount: 1, created_at: '2027-01-02T20:00:00Z' },
  ],
  inventory: [
    { quantity: 10, cost_price: 100, retail_price: 150 },
    { main_store_stock: 4, cost_price: 50, price: 80 },
    { globalQty: 2, cost_price: 10 },
    { quantity: 99, cost_price: 1000, item_type: 'service' },
  ],
  capital_accounts: [{ balance: '1,000' }, { balance: 2500 }],
};

test('today\'s figures of a snapshot', () => {
  assert.deepEqual(overviewFigures(snapshot, isToday), {
    revenue: 13500, cogs: 11000, profit: 2500, count: 3, margin: 19,
    stockCost: 1220, expectedSales: 1820, upside: 600, items: 3, capital: 3500, accounts: 2,
  });
  assert.deepEqual(itemQuantity({ quantity: 0, main_store_stock: 9 }), 0, 'a quantity of 0 is a quantity');
});

test('the server\'s totals win over the held sales (a day of more sales than the snapshot holds)', () => {
  const f = overviewFigures(snapshot, isToday, { revenue: 812000, cost: 500000, profit: 300000, count: 640 });
  assert.deepEqual([f.revenue, f.cogs, f.profit, f.count, f.margin], [812000, 500000, 300000, 640, 37]);
});

test('the branch breakdown ranks by revenue with each target line', () => {
  const rows = branchBreakdown(branches, snapshot.sales.filter(isToday));
  assert.deepEqual(rows.map((r) => [r.branch.name, r.revenue, r.cogs, r.profit, r.count, r.progress, r.tone]), [
    ['MWANZA', 7000, 7500, 0, 1, 100, 'green'],
    ['ARUSHA', 6500, 3500, 2500, 2, 65, 'amber'],
    ['DODOMA', 0, 0, 0, 0, 0, 'neutral'],
  ]);
  assert.deepEqual(breakdownTotals(rows), { revenue: 13500, profit: 2500, cogs: 11000, count: 3, margin: 19, active: 2, branches: 3 });
  const server = branchBreakdown(branches, [], { b: { revenue: 20000, cost: 5000, profit: 15000, count: 4 } });
  assert.deepEqual(server.map((r) => [r.branch.name, r.revenue]), [['DODOMA', 20000], ['ARUSHA', 0], ['MWANZA', 0]]);
});

test('low stock: at or below the threshold, 5 when there is none; services never', () => {
  const items = [
    { name: 'A', quantity: 3, min_threshold: 5 }, { name: 'B', quantity: 5 }, { name: 'C', quantity: 6 },
    { name: 'D', stock: 2, minimum_stock_level: 1 }, { name: 'E', quantity: 0, min_threshold: 0 }, { name: 'F', quantity: 0, item_type: 'service' },
  ];
  assert.deepEqual(lowStockItems(items).map((i) => i.name), ['A', 'B', 'E']);
  assert.equal(percentOf(1, 0), 0);
});
