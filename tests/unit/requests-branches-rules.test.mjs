// The arithmetic of the requests and branch-management screens: what a
// rejection writes, the edited stock request, the branches' target figures,
// the details page's cards and tabs, and quick-restock staging.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { byStatus, rejectionPatch, stockRequestEdit, varianceRows, signed, approvalLines } from '../../page/stock/requests/rules.js';
import {
  targetAttained, achievementLevel, wholeAllowlist, detailsFigures, tabRows, saleUnits, stagedQuantity, stepped, restockReference,
} from '../../page/stock/branches/rules.js';

test('a rejection writes the reason only when one was typed; a cancelled prompt writes nothing', () => {
  const cases = [
    [undefined, null],
    ['', { status: 'rejected' }],
    ['   ', { status: 'rejected' }],
    ['  Too dear ', { status: 'rejected', admin_response: 'Too dear' }],
  ];
  for (const [reason, patch] of cases) assert.deepEqual(rejectionPatch(reason), patch, JSON.stringify(reason));
});

test('the default filters: "all" keeps every request, a status keeps only its own', () => {
  const list = [{ status: 'pending' }, { status: 'approved' }, { status: 'pending' }];
  assert.equal(byStatus(list, 'pending').length, 2);
  assert.equal(byStatus(list, 'all').length, 3);
  assert.deepEqual(byStatus(null, 'pending'), []);
});

test('the edited stock request: threshold 10 when blank, cost basis in the message', () => {
  const edit = stockRequestEdit({ name: ' Rice ', quantity: '4', cost_price: '250', price: '300', min_threshold: '', supplier: 'Mills' }, (v) => `TSh ${v}`);
  assert.equal(edit.metadata.min_threshold, 10);
  assert.equal(edit.metadata.quantity, 4);
  assert.equal(edit.subject, 'New Stock Request: Rice (Updated)');
  assert.equal(edit.message, 'Requesting to add 4 units of Rice.Supplier: Mills. Total Cost Basis: TSh 1000 ');
});

test('stock-take variances: only rows that differ, with "+" for a surplus', () => {
  const rows = varianceRows({ items: [{ name: 'A', variance: 0 }, { name: 'B', variance: 2 }, { name: 'C', variance: -1 }, { name: 'D' }] });
  assert.deepEqual(rows.map((r) => `${r.name}${signed(r.variance)}`), ['B+2', 'C-1']);
});

test('target attained counts a branch without a target against 1000', () => {
  const branches = [{ id: 'a', target: 0 }, { id: 'b', target: 5000 }, { id: 'c' }, { id: 'd', target: 200 }];
  const cases = [
    [{ a: 1000, b: 4999, c: 999, d: 200 }, 50],
    [{ a: 999 }, 0],
    [{ a: 1000, b: 5000, c: 1000, d: 200 }, 100],
  ];
  for (const [totals, pct] of cases) assert.equal(targetAttained(branches, new Map(Object.entries(totals))), pct);
  assert.equal(targetAttained([], new Map()), 0);
  assert.deepEqual([100, 140, 70, 69.9, 0].map(achievementLevel), ['full', 'full', 'near', 'low', 'low']);
});

test('the allowlist is saved whole: every key true or false, only exact true allows', () => {
  assert.deepEqual(wholeAllowlist({ sales_add: true, expenses_add: 'true', inventory_add: 1, extra: true }),
    { inventory_add: false, inventory_update: false, expenses_add: false, sales_add: true, customers_add: false });
});

test('details cards: services apart, units sold from quantity or the items text, today by UTC date', () => {
  const items = [
    { id: 1, name: 'Soap', quantity: 7, cost_price: 600, price: 1000, min_threshold: 10 },
    { id: 2, name: 'Rice', quantity: 20, buying_price: 100, cost_price: 999, selling_price: 150, price: 1 },
    { id: 3, name: 'Repair', item_type: 'service', quantity: 0 },
    { id: 4, name: 'Wash', category: 'Services', quantity: 0 },
  ];
  const sales = [
    { amount: 500, quantity: 2, created_at: '2026-03-01T10:00:00Z' },
    { amount: 300, items: '3x Soap', created_at: '2026-02-28T23:59:00Z' },
    { amount: 100, items: 'Custom', created_at: '2026-03-01T00:00:00Z' },
  ];
  const expenses = [{ amount: 120, date: '2026-03-01' }, { amount: 50, created_at: '2026-02-01T00:00:00Z' }];
  const f = detailsFigures({ items, sales, expenses }, '2026-03-01');
  assert.deepEqual(
    [f.itemCount, f.units, f.valuation, f.estSales, f.unitsSold, f.txns, f.services, f.low, f.salesToday, f.expensesToday, f.profitToday],
    [2, 27, 7 * 600 + 20 * 100, 7 * 1000 + 20 * 150, 6, 3, 2, 1, 600, 120, 480]);
  assert.deepEqual([{ quantity: 0 }, { items: '2.5x Oil' }, {}].map(saleUnits), [0, 2.5, 1]);
  assert.deepEqual(tabRows(items, 'all', 'ric').map((i) => i.name), ['Rice']);
  assert.deepEqual(tabRows(items, 'services').map((i) => i.name), ['Repair', 'Wash']);
  assert.deepEqual(tabRows(items, 'low').map((i) => i.name), ['Soap']);
});

test('quick-restock staging: whole numbers above 0 stage, the stepper never goes below 1', () => {
  const typed = [['5', 5], [' 12 ', 12], ['0', null], ['-3', null], ['1.5', null], ['abc', null], ['', null]];
  for (const [text, value] of typed) assert.equal(stagedQuantity(text), value, JSON.stringify(text));
  assert.deepEqual([stepped('1', -1), stepped('4', 1), stepped('junk', 1), stepped(undefined, -1)], [1, 5, 2, 1]);
  assert.equal(restockReference('BRANCH-RESTOCK-', 1765700123456), 'BRANCH-RESTOCK-123456');
});

test('editing a stock request keeps the wholesale price, type and unit it was filed with', () => {
  const filed = { name: 'Rice', quantity: 4, price: 300, retail_price: 300, wholesale_price: 280, item_type: 'product', unit: 'kg', cost_price: 250 };
  const edit = stockRequestEdit({ name: 'Rice', quantity: '6', cost_price: '250', price: '320', min_threshold: '', supplier: '' }, String, filed);
  assert.deepEqual([edit.metadata.wholesale_price, edit.metadata.item_type, edit.metadata.unit], [280, 'product', 'kg']);
  // the sale price typed is the retail price approval uses
  assert.deepEqual([edit.metadata.price, edit.metadata.retail_price, edit.metadata.quantity], [320, 320, 6]);
});

test('the approval card lists what approval performs: the basket lines, not the branch\'s text', () => {
  const cases = [
    ['a basket: its lines', { type: 'sales_add', metadata: { items: '1x Soap', amount: 1000, cart_items: [{ name: 'Soap', qty: 30, subtotal: 1000 }] } },
      [{ name: 'Soap', qty: 30, subtotal: 1000 }]],
    ['no basket: the sale\'s quantity', { type: 'sales_add', metadata: { items: 'Soap', qty: 2, amount: 400 } },
      [{ name: 'Soap', qty: 2, subtotal: 400 }]],
    ['a stock request: the units and prices', { type: 'inventory_add', metadata: { name: 'Rice', quantity: 90000, cost_price: 0, price: 10 } },
      [{ name: 'Rice', qty: 90000, cost: 0, retail: 10, wholesale: 0, unit: null, type: 'product' }]],
    ['a general request: nothing', { type: 'general', metadata: null }, []],
  ];
  for (const [what, request, lines] of cases) assert.deepEqual(approvalLines(request), lines, what);
});
