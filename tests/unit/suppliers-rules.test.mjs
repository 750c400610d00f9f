import { test } from 'node:test';
import assert from 'node:assert/strict';
import { poItemsFromRows, poTotal, poNumber, poSupplierName, supplierFromForm } from '../../page/stock/suppliers/rules.js';

test('PO lines: empty names and quantities of 0 are left out; the total is Σ quantity × price', () => {
  const rows = [
    { name: 'Rice', qty: '2', price: '1,500' },
    { name: 'Oil', qty: '3', price: '250' },
    { name: '  ', qty: '4', price: '10' },
    { name: 'Salt', qty: '0', price: '99' },
    { name: 'Beans', qty: '1', price: '' },
  ];
  assert.deepEqual(poItemsFromRows(rows).map((i) => [i.item_name, i.quantity, i.unit_price, i.total_price]),
    [['Rice', 2, 1500, 3000], ['Oil', 3, 250, 750], ['Beans', 1, 0, 0]]);
  assert.equal(poTotal(rows), 3750);
  assert.deepEqual(poItemsFromRows([{ name: '', qty: 1 }, { name: 'X', qty: 0 }]), []);
});

test('PO number, shown supplier name and the supplier row', () => {
  assert.equal(poNumber(1767000123456), 'PO-123456');
  assert.equal(poSupplierName({ supplier_name: 'Stored', suppliers: { name: 'Joined' } }, 'Unknown'), 'Stored');
  assert.equal(poSupplierName({ supplier_name: null, suppliers: { name: 'Joined' } }, 'Unknown'), 'Joined');
  assert.equal(poSupplierName({ supplier_name: '', suppliers: null }, 'Deleted Supplier'), 'Deleted Supplier');
  assert.deepEqual(supplierFromForm({ name: ' Acme ', phone: ' ', status: 'paused' }, { withStatus: true }),
    { name: 'Acme', contact_person: null, phone: null, email: null, address: null, status: 'active' });
});
