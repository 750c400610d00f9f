// The figures a sale gives once the server keeps its lines: the receipt on a
// device that did not record it, a basket's profit, an item's takings, the
// best sellers and the net profit of a day, each against figures worked out
// by hand.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import '../../page/shell/i18n/index.js';
import { receiptModel } from '../../page/sales/receipt/model.js';
import { estimatedProfit } from '../../page/sales/register/rules.js';
import { salesOfItem, thirtyDaySales } from '../../page/stock/inventory/rules.js';
import { computeReportData } from '../../page/reports/compute.js';
import { detailsFigures } from '../../page/stock/branches/rules.js';
import { parseItemsText } from '../../page/sales/pos/items-text.js';

const money = (v) => `TSh ${Math.round(v).toLocaleString('en-US')}`;
const line = (n, name, quantity, unit_price, unit_cost, extra = {}) => ({
  line_no: n, name, quantity, unit_price, subtotal: quantity * unit_price, unit_cost, cost_amount: quantity * unit_cost,
  item_type: 'product', ...extra,
});
const now = new Date();
// 4x Rice at 1,600 (cost 1,200) and 2x Sugar at 2,600 (cost 2,200): 11,600 taken, 9,200 cost
const basket = {
  id: 's-1', branch_id: 'b', amount: 11600, items: '4x Rice, 2x Sugar', product_id: 'rice', quantity: 6,
  cost_amount: 9200, gross_profit: 2400, created_at: now.toISOString(),
  sale_items: [line(2, 'Sugar', 2, 2600, 2200, { product_id: 'sugar' }), line(1, 'Rice', 4, 1600, 1200, { product_id: 'rice' })],
};

test('the receipt of a basket opened on another device prints each line with its price', () => {
  const lines = receiptModel(basket, { money, profile: {} }).lines.map((l) => [l.name, l.qty, l.price]);
  assert.deepEqual(lines, [['Rice', '4x', 'TSh 6,400'], ['Sugar', '2x', 'TSh 5,200']]);
});

test('a name with a comma stays one line: stored lines, or the sale\'s own product name', () => {
  const salt = { id: 's-2', amount: 900, items: '1x Salt, 500g', product_name: 'Salt, 500g', quantity: 1 };
  assert.deepEqual(receiptModel(salt, { money, profile: {} }).lines.map((l) => [l.name, l.qty, l.price]), [['Salt, 500g', '1x', 'TSh 900']]);
  const stored = { ...salt, product_name: null, sale_items: [line(1, 'Salt, 500g', 1, 900, 500)] };
  assert.deepEqual(receiptModel(stored, { money, profile: {} }).lines.map((l) => [l.name, l.price]), [['Salt, 500g', 'TSh 900']]);
  const cases = [
    ['2x Salt, 500g, 1x Rice', ['Salt, 500g'], [[2, 'Salt, 500g'], [1, 'Rice']]],
    ['2x Soap, 1x Rice', ['Salt, 500g'], [[2, 'Soap'], [1, 'Rice']]],
    ['1x Salt, 500g', [], [[1, 'Salt'], [1, '500g']]],
  ];
  for (const [text, known, want] of cases) assert.deepEqual(parseItemsText(text, known).map((p) => [p.qty, p.name]), want, text);
});

test('a basket\'s estimated profit is its own, not the first item\'s cost for every unit', () => {
  // the first item's cost (1,200) times 6 units would give 11,600 − 7,200 = 4,400
  assert.equal(estimatedProfit(basket, { cost_price: 1200 }), 2400);
  const noServerFigures = { ...basket, gross_profit: null, cost_amount: null };
  assert.equal(estimatedProfit(noServerFigures, { cost_price: 1200 }), 11600 - 9200);
  // a sale this device holds alone (not on the server yet) keeps the item estimate
  assert.equal(estimatedProfit({ amount: 3000, quantity: 2 }, { cost_price: 1000 }), 1000);
});

test('an item\'s sales history shows its own line\'s takings in a basket', () => {
  const [m] = salesOfItem([basket], { id: 'rice', name: 'Rice', retail_price: 1500 });
  assert.deepEqual([m.units, m.amount], [4, 6400]);
  assert.deepEqual(thirtyDaySales(salesOfItem([basket], { id: 'sugar', name: 'Sugar' })), { units: 2, revenue: 5200 });
});

test('best sellers and net profit of a seeded day', () => {
  const sales = [
    basket,
    // 2.5 kg of Rice at 1,600: 4,000 taken, 3,000 cost
    { id: 's-3', branch_id: 'b', amount: 4000, items: '2.5x Rice', gross_profit: 1000, cost_amount: 3000, sale_items: [line(1, 'Rice', 2.5, 1600, 1200, { product_id: 'rice' })] },
  ];
  const d = computeReportData({ branchId: 'all' }, [{ id: 'b', name: 'Main' }], {
    sales, expenses: [{ branch_id: 'b', amount: 2000 }], returns: [{ branch_id: 'b', return_amount: 500 }],
  });
  assert.deepEqual(d.bestSellers.map((b) => [b.name, b.quantitySold, b.revenue, b.cost]), [
    ['Rice', 6.5, 10400, 7800], ['Sugar', 2, 5200, 4400]]);
  assert.equal(d.totalSales, 15600);
  assert.equal(d.grossProfit, 3400);
  assert.equal(d.netProfit, 3400 - 2000 - 500);
  assert.equal(d.profitMargin, (((3400 - 2500) / 15600) * 100).toFixed(1));
  assert.equal(d.branchPerformance[0].profit, 900);
  const day = now.toISOString().slice(0, 10);
  const f = detailsFigures({ sales: [basket], expenses: [{ amount: 1000, created_at: now.toISOString() }] }, day);
  assert.equal(f.profitToday, 2400 - 1000);
});
