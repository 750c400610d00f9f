// The main store's spreadsheet rules without a screen: what a catalogue
// import takes from a row (and refuses, by line), which checked rows the
// catalogue already holds, and what a dispatch upload stages for the hub.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { parseCSV, templateCSV } from '../../page/stock/import/csv.js';
import { importPlan } from '../../page/stock/import/plan.js';
import {
  createCentralRowChecker, splitByCatalogue, dispatchStaging, dispatchTemplateRows,
  DISPATCH_TEMPLATE_HEADERS, CENTRAL_TEMPLATE_HEADERS, CENTRAL_TEMPLATE_SAMPLES,
} from '../../page/stock/central/import-rules.js';

const english = (_key, text, vars = {}) => text.replace(/\{(\w+)\}/g, (_, k) => String(vars[k] ?? ''));
const plan = (csv) => importPlan(parseCSV(csv), createCentralRowChecker(english));

test('catalogue import: blank SKUs are numbered among the good rows, so a file always gives the same codes', () => {
  const csv = 'Item Name,Cat,Qty\nRice,Grains,3\n,Grains,1\nBeans,Grains,\nMaize,Grains,7\n';
  const { valid, invalid } = plan(csv);
  assert.deepEqual(valid.map((v) => [v.line, v.value.sku, v.value.main_store_stock]),
    [[2, 'GRA-RIC-0001', 3], [4, 'GRA-BEA-0002', 0], [5, 'GRA-MAI-0003', 7]]);
  assert.deepEqual(invalid, [{ line: 3, reason: 'Name is missing' }]);
  assert.deepEqual(plan(csv).valid.map((v) => v.value.sku), valid.map((v) => v.value.sku), 'a second check of the file gives the same codes');
});

test('catalogue import: each column under its aliases, defaults, and the refusals named', () => {
  const one = (header, line) => plan(`${header}\n${line}\n`);
  const cases = [
    ['aliases and defaults', 'product_name,code,selling price,Purchase Price,UOM,notes', 'Sugar 50kg,SU-1,"110,000",95000,bag,Top shelf',
      { name: 'Sugar 50kg', sku: 'SU-1', category: 'General', retail_price: 110000, price: 110000, wholesale_price: 110000, cost_price: 95000,
        main_store_stock: 0, min_threshold: 5, unit: 'bag', description: 'Top shelf', item_type: 'product' }],
    ['the first alias with a value wins', 'name,main_store_stock,stock,retail_price,price,wholesale,threshold', 'Oil,,9,,500,450,2',
      { name: 'Oil', sku: 'GEN-OIL-0001', category: 'General', retail_price: 500, price: 500, wholesale_price: 450, cost_price: 0,
        main_store_stock: 9, min_threshold: 2, unit: null, description: '', item_type: 'product' }],
    ['a price that is not a number', 'name,retail_price', 'Tea,abc', 'Retail price "abc" is not a number'],
    ['a negative stock', 'name,qty', 'Tea,-4', 'Main store stock cannot be below 0'],
    ['a fraction of a unit', 'name,qty', 'Tea,2.5', 'Main store stock must be a whole number'],
    ['a placeholder name', 'name,qty', 'Unnamed Item,2', 'Name is missing'],
  ];
  for (const [what, header, line, expected] of cases) {
    const { valid, invalid } = one(header, line);
    if (typeof expected === 'string') assert.deepEqual(invalid, [{ line: 2, reason: expected }], what);
    else assert.deepEqual(valid.map((v) => v.value), [expected], what);
  }
});

test('catalogue import: a SKU twice in one file is refused at its second line, in any case', () => {
  const { valid, invalid } = plan('name,sku\nRice,R-1\nBeans,B-1\nRice again, r-1 \n');
  assert.deepEqual(valid.map((v) => v.value.name), ['Rice', 'Beans']);
  assert.deepEqual(invalid, [{ line: 4, reason: 'SKU r-1 is also on line 2' }]);
});

test('catalogue import: the template reads back as its two samples, the instruction column ignored', () => {
  const text = templateCSV(CENTRAL_TEMPLATE_HEADERS, ['INSTRUCTIONS: fill the left', '=SUM(A1)', 'a', 'b'], CENTRAL_TEMPLATE_SAMPLES);
  const { valid, invalid } = plan(text);
  assert.deepEqual(invalid, []);
  assert.deepEqual(valid.map((v) => [v.value.sku, v.value.main_store_stock, v.value.wholesale_price, v.value.unit]),
    [['SKU-5001', 20, 78000, 'bag'], ['SKU-5002', 15, 102000, 'bag']]);
});

test('splitByCatalogue: rows whose SKU the main store holds are present, the rest are new, by index', () => {
  const values = [{ sku: 'A-1' }, { sku: 'b-2' }, { sku: 'C-3' }];
  const { fresh, present } = splitByCatalogue(values, [{ sku: ' B-2 ' }, { sku: null }, { sku: '' }]);
  assert.deepEqual(fresh.map((f) => f.index), [0, 2]);
  assert.deepEqual(present.map((p) => p.index), [1]);
});

test('dispatchStaging: matched by SKU, else name; clamped to the main-store stock; unknown rows named by line', () => {
  const items = [
    { id: 'r', sku: 'RICE-1', name: 'Rice 50kg', main_store_stock: 12 },
    { id: 'b', sku: 'BEA-1', name: 'Beans', main_store_stock: 40 },
    { id: 's', sku: '', name: 'Salt', main_store_stock: 5 },
    { id: 'o', sku: 'OIL-1', name: 'Oil', main_store_stock: 0 },
  ];
  const csv = [
    'sku,item_name,target_branch_id,available_main_store_stock,dispatch_quantity',
    'rice-1,Whatever,other-branch,12,30', // above the stock: only the stock
    ',beans ,x,40,"1,5"', // grouping comma as written in a spreadsheet
    'NOPE,Salt,x,5,3', // unknown SKU, found by name
    'OIL-1,Oil,x,0,4', // nothing in the main store
    'X-9,Ghost,x,0,2', // no such item
    'BEA-1,Beans,x,40,0', // zero leaves it as it was
    'BEA-1,Beans,x,40,lots',
  ].join('\n');
  const { staged, unmatched } = dispatchStaging(parseCSV(csv), items);
  assert.deepEqual([...staged.entries()].sort(), [['b', 15], ['r', 12], ['s', 3]]);
  assert.deepEqual(unmatched, [{ line: 5, reason: 'stock' }, { line: 6, reason: 'item' }, { line: 8, reason: 'quantity' }]);
});

test('dispatch template: one row per item with the branch and 0, read back as staging nothing', () => {
  const items = [{ id: 'r', sku: 'RICE-1', name: 'Rice', main_store_stock: 12 }, { id: 's', sku: null, name: 'Salt', main_store_stock: 5 }];
  const rows = dispatchTemplateRows(items, 'br-1');
  assert.deepEqual(rows, [['RICE-1', 'Rice', 'br-1', 12, '0'], ['', 'Salt', 'br-1', 5, '0']]);
  const back = dispatchStaging(parseCSV(templateCSV(DISPATCH_TEMPLATE_HEADERS, ['INSTRUCTIONS', 'x', 'y'], rows)), items);
  assert.equal(back.staged.size, 0);
  assert.deepEqual(back.unmatched, []);
});
