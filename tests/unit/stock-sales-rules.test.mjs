// The pure rules behind the branch stock list, the sales register and their
// repositories: search terms as filter values, the low-stock rule, the item
// row sent on creation, today's figures from server and device, sale edits
// and request rows.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { containsAnyFilter, quotedFilterValue } from '../../page/data/search-filter.js';
import { isLowStock, retailPrice, wholesalePrice, stockValue, inventoryInsertRow } from '../../page/data/inventory-rules.js';
import { mergeSummary, mergeProfit, mergeTodayTotal, isTodaySale } from '../../page/data/sales-figures.js';
import { saleEditPatch } from '../../page/data/sale-edit.js';
import { requestRow } from '../../page/data/request-row.js';

// The filter grammar's reading of one quoted value (the backend's unquote):
// inside double quotes a backslash takes the next character as it is.
function unquote(v) {
  assert.ok(v.startsWith('"') && v.endsWith('"'), `not quoted: ${v}`);
  let out = '';
  for (let i = 1; i < v.length - 1; i++) {
    if (v[i] === '\\' && i + 2 < v.length) i++;
    else assert.notEqual(v[i], '"', `bare quote inside ${v}`);
    out += v[i];
  }
  return out;
}

test('a search term is one quoted value per column, whatever it contains', () => {
  const cases = [
    ['soap', '*soap*'],
    ['a,b.c:(d)', '*a,b.c:(d)*'],
    ['say "hi"', '*say "hi"*'],
    ['100%_off', '*100\\%\\_off*'],
    ['back\\slash', '*back\\\\slash*'],
    ['x*y', '*x_y*'],
    ['  padded  ', '*padded*'],
    ['name.eq.x),id.neq.(0', '*name.eq.x),id.neq.(0*'],
  ];
  for (const [term, pattern] of cases) {
    const filter = containsAnyFilter(['name', 'sku'], term);
    const prefix = 'name.ilike.';
    assert.ok(filter.startsWith(prefix), filter);
    const first = filter.slice(prefix.length, filter.indexOf(',sku.ilike.'));
    assert.equal(unquote(first), pattern, `term ${JSON.stringify(term)}`);
    assert.equal(filter, `name.ilike.${quotedFilterValue(pattern)},sku.ilike.${quotedFilterValue(pattern)}`);
  }
  for (const blank of ['', '   ', null, undefined]) assert.equal(containsAnyFilter(['name'], blank), null);
});

test('low stock: products at or below their alert level (5 when none is kept); services never', () => {
  const cases = [
    [{ quantity: 3, min_threshold: 10 }, true],
    [{ quantity: 10, min_threshold: 10 }, true],
    [{ quantity: 11, min_threshold: 10 }, false],
    [{ quantity: 5, min_threshold: null }, true],
    [{ quantity: 6, min_threshold: 0 }, false],
    [{ quantity: 0 }, true],
    [{}, true],
    [{ quantity: 0, min_threshold: 0, item_type: 'service' }, false],
    [{ quantity: 0, is_service: true }, false],
    [{ quantity: '4', min_threshold: '4' }, true],
  ];
  for (const [item, low] of cases) assert.equal(isLowStock(item), low, JSON.stringify(item));
});

test('prices fall back retail → price → 0 and wholesale → price → 0; stock value skips services', () => {
  assert.equal(retailPrice({ retail_price: 120, price: 100 }), 120);
  assert.equal(retailPrice({ price: 100 }), 100);
  assert.equal(retailPrice({}), 0);
  assert.equal(wholesalePrice({ wholesale_price: 0, price: 100 }), 0);
  assert.equal(wholesalePrice({ price: 100 }), 100);
  assert.equal(stockValue([{ quantity: 2, retail_price: 50 }, { quantity: 3, price: 10 }, { item_type: 'service', quantity: 9, price: 1000 }]), 130);
});

test('the item row sent on creation keeps price equal to retail and fills defaults', () => {
  const row = inventoryInsertRow('b1', { name: '  Soap ', sku: '', retail_price: 150, wholesale_price: 120, quantity: '', unit: ' ' });
  assert.deepEqual(row, {
    branch_id: 'b1', name: 'Soap', sku: null, category: 'General', item_type: 'product', quantity: 0, min_threshold: 5,
    price: 150, retail_price: 150, wholesale_price: 120, cost_price: 0, unit: null,
  });
  const service = inventoryInsertRow('b1', { name: 'Repair', item_type: 'service', price: 900, central_item_id: 'null' });
  assert.equal(service.item_type, 'service');
  assert.equal(service.retail_price, 900);
  assert.equal(service.wholesale_price, 900);
  assert.ok(!('central_item_id' in service));
});

const today = new Date().toISOString();
const yesterday = new Date(Date.now() - 36 * 3600e3).toISOString();

test("today's figures: the server's answer plus sales still pending on the device", () => {
  const synced = { id: 's1', amount: 300, created_at: today, gross_profit: 100 };
  const pending = { id: 'p1', amount: 200, created_at: today, sync_status: 'LOCAL_PENDING' };
  assert.equal(isTodaySale({ created_at: yesterday }), false);
  assert.equal(isTodaySale({ date: today }), true);
  // No answer: the device's own figures; profit without figures is 20 % of the amount.
  assert.deepEqual(mergeSummary([synced, pending], null), { today_total: 500, transaction_count: 2, avg_sale: 250 });
  assert.deepEqual(mergeProfit([{ id: 'x', amount: 1000, created_at: today }], null), { gross_profit: 200 });
  // Server answer and one pending sale: both counted.
  assert.deepEqual(mergeSummary([synced, pending], { today_total: 300, transaction_count: 1, avg_sale: 300 }),
    { today_total: 500, transaction_count: 2, avg_sale: 250 });
  assert.deepEqual(mergeProfit([synced, pending], { gross_profit: 100 }), { gross_profit: 140 });
  // Nothing pending: the server's values, the device's where the server says 0.
  assert.deepEqual(mergeSummary([synced], { today_total: 0, transaction_count: 0, avg_sale: 0 }),
    { today_total: 300, transaction_count: 1, avg_sale: 300 });
  assert.deepEqual(mergeSummary([], { today_total: 900, transaction_count: 3, avg_sale: 300 }),
    { today_total: 900, transaction_count: 3, avg_sale: 300 });
});

test("today's total counts a sale once, also when the server holds it under its client id", () => {
  const server = [{ id: 'srv-1', client_tx_id: 'tx-1', amount: 100 }, { id: 'srv-2', client_tx_id: null, amount: 50 }];
  const local = [
    { id: 'TX-1', amount: 100, sync_status: 'LOCAL_PENDING' }, // same sale, id = client id (other case)
    { id: 'srv-2', amount: 50 },
    { id: 'tx-9', client_tx_id: 'tx-9', amount: 70, sync_status: 'LOCAL_PENDING' },
  ];
  assert.equal(mergeTodayTotal(local, server), 220);
  assert.equal(mergeTodayTotal([], []), 0);
});

test('a sale edit writes payment and payment_method (and both customer columns) together and refuses bad amounts', () => {
  assert.deepEqual(saleEditPatch({ customer: ' Ann ', items: '2x Soap', amount: '1500', payment: 'Mobile' }),
    { customer: 'Ann', customer_name: 'Ann', items: '2x Soap', amount: 1500, payment: 'mobile', payment_method: 'mobile' });
  assert.equal(saleEditPatch({ amount: 0, payment: '' }).payment_method, 'cash');
  for (const amount of ['', 'abc', -5, Infinity, NaN]) assert.throws(() => saleEditPatch({ amount, payment: 'cash' }), /valid amount/);
  assert.throws(() => saleEditPatch({ amount: 1, payment: 'cheque' }), /payment method/);
});

test('a request row takes branch and owner from the signed-in identity, not from the caller', () => {
  const who = { role: 'branch', branchId: 'b-mine', ownerId: 'o-mine' };
  const row = requestRow({ type: 'restock_request', subject: 'S', branch_id: 'b-other', owner_id: 'o-other', sync_status: 'X' }, who);
  assert.equal(row.branch_id, 'b-mine');
  assert.equal(row.owner_id, 'o-mine');
  assert.equal(row.status, 'pending');
  assert.equal(row.priority, 'medium');
  assert.ok(!('sync_status' in row));
  assert.match(row.id, /^[0-9a-f-]{36}$/);
  const again = '3b241101-e2bb-4255-8caf-4136c566a962';
  assert.equal(requestRow({ id: again }, who).id, again);
  assert.equal(requestRow({ branch_id: 'b-chosen' }, { role: 'owner', ownerId: 'o' }).branch_id, 'b-chosen');
  assert.throws(() => requestRow({}, { role: 'branch', branchId: 'null', ownerId: 'o' }), /No branch/);
  assert.throws(() => requestRow({}, { role: 'branch', branchId: 'b' }), /Not signed in/);
});
