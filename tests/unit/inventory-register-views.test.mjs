// The arithmetic of the branch stock screens and the sales register: which
// sales sold an item and how many units, the 30-day figures, the restock
// suggestion, the add form's item, the request rows, and what a register
// row and its figures show.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  unitsOfItemInSale, salesOfItem, thirtyDaySales, restockSuggestion, marginPercent, itemFromForm, autoSku,
  restockRequestRow, addItemRequestRow,
} from '../../page/stock/inventory/rules.js';
import { initials, saleTitle, saleUnits, targetPercent, estimatedProfit, priceTypeBadge, searchTextOf } from '../../page/sales/register/rules.js';

const soap = { id: 'soap-1', name: 'Soap', min_threshold: 4, quantity: 2, retail_price: 1000, cost_price: 600 };

test('units of an item in a sale: its own basket line, never the whole basket', () => {
  const cases = [
    ['by product id, single item', { product_id: 'soap-1', items: '3x Soap', quantity: 3 }, 3],
    ['first line of a basket text', { product_id: 'soap-1', items: '2x Soap, 5x Rice', quantity: 7 }, 2],
    ['second line of a basket text', { product_id: 'rice-1', items: '5x Rice, 2x Soap', quantity: 7 }, 2],
    ['basket lines kept on the device', { cart_items: [{ product_id: 'rice-1', name: 'Rice', qty: 5 }, { product_id: 'soap-1', name: 'Soap', qty: 1.5 }] }, 1.5],
    ['list of items with productId', { items: [{ productId: 'soap-1', quantity: 4 }] }, 4],
    ['inventory_id on the sale', { inventory_id: 'soap-1', qty: 6 }, 6],
    ['name in a custom text', { items: 'Custom soap pack', quantity: 2 }, 2],
    ['item_name only', { item_name: 'Soap (large)', quantity: 3 }, 3],
    ['another item', { product_id: 'rice-1', items: '1x Rice' }, 0],
    ['nothing to go on', {}, 0],
  ];
  for (const [name, sale, units] of cases) assert.equal(unitsOfItemInSale(sale, soap), units, name);
  assert.equal(unitsOfItemInSale({ item_name: 'Soap' }, soap, { byItemName: false }), 0, 'the restock rule ignores item_name');
});

test('restock suggestion: twice the alert level, or half as much again as sold', () => {
  const sold = (n) => ({ product_id: 'soap-1', items: `${n}x Soap`, quantity: n });
  assert.equal(restockSuggestion(soap, [sold(4), sold(6)]), 15, 'threshold 4, 10 sold: max(ceil(15), 8)');
  assert.equal(restockSuggestion(soap, []), 8);
  assert.equal(restockSuggestion(soap, [sold(1)]), 8, 'few sales never go below twice the alert level');
  assert.equal(restockSuggestion({ ...soap, min_threshold: null }, []), 10, 'a missing level counts as 5');
  assert.equal(restockSuggestion(soap, [{ item_name: 'Soap', quantity: 50 }]), 8);
});

test('30-day sales leave out older matching sales', () => {
  const now = Date.parse('2026-06-30T12:00:00Z');
  const matches = salesOfItem([
    { product_id: 'soap-1', items: '2x Soap', quantity: 2, amount: 2000, created_at: '2026-06-29T10:00:00Z' },
    { product_id: 'soap-1', items: '3x Soap', quantity: 3, amount: 3000, created_at: '2026-05-20T10:00:00Z' },
    { product_id: 'rice-1', items: '9x Rice', quantity: 9, amount: 9000, created_at: '2026-06-29T10:00:00Z' },
  ], soap);
  assert.equal(matches.length, 2);
  assert.deepEqual(thirtyDaySales(matches, now), { units: 2, revenue: 2000 });
});

test('margin only with a known cost', () => {
  assert.equal(marginPercent(soap), 40);
  assert.equal(marginPercent({ retail_price: 1000 }), null);
  assert.equal(marginPercent({ retail_price: 0, cost_price: 5 }), null);
});

test('the add form: defaults, services without stock, and the field at fault', () => {
  const sku = () => 'AUTO';
  const product = itemFromForm({ item_type: 'product', name: ' Rice ', quantity: '1,200', min_threshold: '', retail_price: '2,500', wholesale_price: '', cost_price: '', category: 'Groceries' }, sku);
  assert.deepEqual(product, {
    name: 'Rice', sku: 'AUTO', category: 'Groceries', item_type: 'product', quantity: 1200, min_threshold: 10,
    retail_price: 2500, wholesale_price: 0, price: 2500, cost_price: 0, unit: null, supplier: null,
  });
  const service = itemFromForm({ item_type: 'service', name: 'Repair', quantity: '9', min_threshold: '9', retail_price: '5000', supplier: 'X', sku: ' SRV-1 ' }, sku);
  assert.equal(service.quantity, 0);
  assert.equal(service.min_threshold, 0);
  assert.equal(service.supplier, null);
  assert.equal(service.sku, 'SRV-1');
  const fault = (values) => { try { itemFromForm(values, sku); return null; } catch (e) { return e.field; } };
  assert.equal(fault({ name: '', retail_price: '1' }), 'name');
  assert.equal(fault({ name: 'A', retail_price: '' }), 'retail_price');
  assert.equal(fault({ name: 'A', retail_price: '1', quantity: '' }), 'quantity');
  assert.equal(fault({ name: 'A', retail_price: '1', quantity: '-2' }), 'quantity');
  assert.equal(fault({ name: 'A', retail_price: '1', quantity: '1', cost_price: '-1' }), 'cost_price');
  assert.match(autoSku('Home & Garden', 'Tap', () => 0.0421), /^HOM-TAP-1378$/);
});

test('request rows to the owner', () => {
  const label = (_k, english) => english;
  const row = restockRequestRow({ ...soap, name: 'Soap' }, { quantity: 25, reason: 'Market day', suggested: 8 }, label, new Date(2026, 11, 13));
  assert.equal(row.type, 'restock_request');
  assert.equal(row.subject, 'Request Restock: Soap — December 13');
  assert.equal(row.message, 'Request Restock: Soap\nCurrent Stock: 2 units\nRequested Quantity: 25 units\n\nReason: Market day');
  assert.deepEqual(row.metadata, { inventory_id: 'soap-1', item_name: 'Soap', current_qty: 2, requested_qty: 25, suggested_qty: 8, reason: 'Market day' });
  const add = addItemRequestRow({ name: 'Oil', quantity: 12, cost_price: 3000, supplier: null }, (n) => `TSh ${n}`);
  assert.equal(add.type, 'inventory_add');
  assert.equal(add.message, 'Requesting to add 12 units of Oil. Supplier: N/A. Total Cost Basis: TSh 36000');
  assert.equal(add.metadata.name, 'Oil');
});

test('register rows and figures', () => {
  for (const [name, want] of [['Asha Juma', 'AJ'], ['  zawadi  mrema  kim ', 'ZM'], ['', 'CU'], [null, 'CU'], ['Émile', 'É']]) assert.equal(initials(name), want);
  assert.equal(saleTitle({ items: '2x Soap' }), '2x Soap');
  assert.equal(saleTitle({ product_name: 'Soap', items: '2x Soap' }), 'Soap');
  assert.equal(saleTitle({ items: '  ' }), 'Sale Transaction');
  assert.equal(saleUnits({ items: '2.5x Soap' }), 2.5);
  assert.equal(saleUnits({ quantity: 3, items: '2x Soap' }), 3);
  assert.equal(saleUnits({ items: 'Custom Item' }), 1);
  for (const [total, target, pct] of [[500, 0, 0], [500, 1000, 50], [5000, 1000, 100], [333, 1000, 33], [0, null, 0]]) assert.equal(targetPercent(total, target), pct);
  assert.equal(estimatedProfit({ amount: 7000, quantity: 7 }, { cost_price: 500 }), 3500);
  assert.equal(estimatedProfit({ amount: 7000 }, null), null, 'without the item no estimate');
  assert.equal(priceTypeBadge('wholesale').code, 'JML');
  assert.equal(priceTypeBadge('bogus').code, 'RTL');
  assert.equal(searchTextOf({ items: '1x Phone service', customer: 'Ann' }, [{ tag: 'Paid' }]), '1x phone service ann service paid');
});
