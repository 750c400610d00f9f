// The stock tools' rules without a screen: CSV parsing and templates, sheet
// rows from an Excel reader, SKU generation, what a branch import takes
// from a row, the stock take's report, the count sheets' rows and the
// bar-code image's names.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { parseCSV, templateCSV, sheetRows, normalizeHeader, lineOf } from '../../page/stock/import/csv.js';
import { importPlan } from '../../page/stock/import/plan.js';
import { generateAutoSKU } from '../../page/stock/sku.js';
import { createRowChecker, fieldsOf, numberCell } from '../../page/stock/inventory/import-rules.js';
import { stockTakeEntries, stockTakeRequest } from '../../page/stock/audit/stocktake-rules.js';
import { sheetTable, stockSheetFileName, sheetInfoLine } from '../../page/stock/audit/sheet-rules.js';
import { barcodeFileName, captionOf, shorten } from '../../page/stock/audit/label-rules.js';

const english = (_key, text, vars = {}) => text.replace(/\{(\w+)\}/g, (_, k) => String(vars[k] ?? ''));

test('parseCSV: separators, quoting, skipped lines and header names', () => {
  const cases = [
    ['quoted comma stays in one field', 'name,qty\n"Sugar, 1kg",4', [{ name: 'Sugar, 1kg', qty: '4' }]],
    ['doubled quotes inside quotes give one quote', 'name,note\n"Bolt 1/2""","say ""hi"""', [{ name: 'Bolt 1/2"', note: 'say "hi"' }]],
    ['semicolon separator when the header has no comma', 'Item Name;Qty\nRice;3\n"Oil; 1L";2', [{ item_name: 'Rice', qty: '3' }, { item_name: 'Oil; 1L', qty: '2' }]],
    ['a comma header keeps the comma even with semicolons in cells', 'name,qty\nA;B,1', [{ name: 'A;B', qty: '1' }]],
    ['comment, note, empty and separator-only lines are skipped', '# exported\nname,qty\n\n// a note\n,,\n  \nTea,2\n', [{ name: 'Tea', qty: '2' }]],
    ['CRLF endings and a byte order mark', '\uFEFFname,qty\r\nSoap,5\r\n', [{ name: 'Soap', qty: '5' }]],
    ['short lines fill with empty text; fields are trimmed', 'name, qty ,unit\n  Salt  ', [{ name: 'Salt', qty: '', unit: '' }]],
    ['headers are normalised', ' Unit-Price (TSh) ,__SKU__\n10,A1', [{ unit_price_tsh: '10', sku: 'A1' }]],
    ['empty text', '', []],
    ['only a header', 'name,qty\n', []],
  ];
  for (const [what, text, rows] of cases) assert.deepEqual(parseCSV(text), rows, what);
});

test('parsed rows remember the line of the file they came from', () => {
  const rows = parseCSV('# note\nname\n\nA\n// x\nB');
  assert.deepEqual(rows.map(lineOf), [4, 6]);
  assert.deepEqual(Object.keys(rows[0]), ['name'], 'the line is not one of the row\'s keys');
  const plan = importPlan(rows, (row) => (row.name === 'B' ? { error: 'no B' } : { value: row.name }));
  assert.deepEqual(plan, { valid: [{ line: 4, value: 'A' }], invalid: [{ line: 6, reason: 'no B' }] });
});

test('normalizeHeader', () => {
  for (const [raw, key] of [['Item Name', 'item_name'], ['  SKU / Code ', 'sku_code'], ['Qty.', 'qty'], ['ÜBER', 'ber'], ['---', '']]) {
    assert.equal(normalizeHeader(raw), key, raw);
  }
});

test('template: quoted cells, instruction column, no cell that starts like a formula', () => {
  const text = templateCSV(['name', 'price'], ['Fill the LEFT columns.', '=SUM(A1)', ' - name: Item', '+1 more', '@cmd'], [['Rice "50kg"', 85000]]);
  assert.equal(text, [
    '"name","price","","","INSTRUCTIONS_DO_NOT_DELETE_OR_MODIFY"',
    '"Rice ""50kg""","85000","","","Fill the LEFT columns."',
    '"","","","","• SUM(A1)"',
    '"","","","","• name: Item"',
    '"","","","","• 1 more"',
    '"","","","","• cmd"',
    '',
  ].join('\n'));
  // Read back: the sample is a row, each instruction line too (the import's own check passes over them).
  assert.deepEqual(parseCSV(text)[0], { name: 'Rice "50kg"', price: '85000', instructions_do_not_delete_or_modify: 'Fill the LEFT columns.' });
  assert.equal(parseCSV(text).length, 5);
  // Without instructions: only the headers and the samples.
  assert.equal(templateCSV(['a', 'b'], [], [['1'], ['2', '3']]), '"a","b"\n"1",""\n"2","3"\n');
});

test('sheetRows: Excel rows keyed twice, blank cells empty, blank rows dropped', () => {
  const rows = sheetRows([
    ['Item Name', 'Qty', null, 'Added'],
    ['Rice', 3, null, new Date(Date.UTC(2026, 0, 5))],
    [null, '', undefined],
    ['Oil'],
  ]);
  assert.deepEqual(rows, [
    { 'Item Name': 'Rice', item_name: 'Rice', Qty: '3', qty: '3', Added: '2026-01-05', added: '2026-01-05' },
    { 'Item Name': 'Oil', item_name: 'Oil', Qty: '', qty: '', Added: '', added: '' },
  ]);
  assert.deepEqual(rows.map(lineOf), [2, 4]);
});

test('generateAutoSKU', () => {
  const never = () => { throw new Error('random used'); };
  const cases = [
    ['Home & Garden', 'Tea', 12, never, 'HOM-TEA-0012'],
    ['', '', undefined, () => 0, 'GEN-ITM-1000'],
    ['', '', undefined, () => 0.99999, 'GEN-ITM-9999'],
    ['!!!', 'Sugar', 7, never, 'XXX-SUG-0007'],
    ['Grains', 'Rice', 1, never, 'GRA-RIC-0001'],
    ['ab', 'x y', 3, never, 'ABX-XYX-0003'],
    ['Food', 'Milk', 1234567, never, 'FOO-MIL-4567'],
    ['Food', 'Milk', 'B-2024-07', never, 'FOO-MIL-2407'],
    ['Food', 'Milk', 'no digits', () => 0.5, 'FOO-MIL-5500'],
    ['Food', 'Milk', null, () => 0.25, 'FOO-MIL-3250'],
  ];
  for (const [category, name, seed, random, sku] of cases) assert.equal(generateAutoSKU(category, name, seed, random), sku, `${category}/${name}/${seed}`);
  assert.match(generateAutoSKU('', ''), /^GEN-ITM-[1-9]\d{3}$/);
});

test('branch import rows: aliases, defaults, generated SKUs and the rows refused', () => {
  const check = createRowChecker(english);
  const rows = parseCSV([
    'Item Name,Category,Qty,Selling Price,Wholesale,Code,Type',
    'Rice,Grains,"1,200",2500,,,',
    'Beans,Grains,10,3000,2800,,',
    ',Grains,1,1,,,',
    'Maize,Grains,ten,100,,,',
    'Soap,,-2,100,,,',
    'Oil,,5,4000,,BEA-X,',
    'Repair,Services,,5000,,SRV-1,service',
    'Oil again,,1,1,,bea-x,',
  ].join('\n'));
  const plan = importPlan(rows, check);
  assert.deepEqual(plan.valid.map((v) => [v.line, v.value.name, v.value.sku, v.value.quantity, v.value.retail_price, v.value.wholesale_price, v.value.min_threshold, v.value.item_type]), [
    [2, 'Rice', 'GRA-RIC-0001', 1200, 2500, 2500, 5, 'product'],
    [3, 'Beans', 'GRA-BEA-0002', 10, 3000, 2800, 5, 'product'],
    [7, 'Oil', 'BEA-X', 5, 4000, 4000, 5, 'product'],
    [8, 'Repair', 'SRV-1', 0, 5000, 5000, 0, 'service'],
  ]);
  assert.deepEqual(plan.invalid, [
    { line: 4, reason: 'Name is missing' },
    { line: 5, reason: 'Quantity "ten" is not a number' },
    { line: 6, reason: 'Quantity cannot be below 0' },
    { line: 9, reason: 'SKU bea-x is also on line 7' },
  ]);
  // A filled-in template: the instruction column's lines are not items and not errors.
  const filled = parseCSV(templateCSV(['name', 'qty'], ['Fill it in', 'Keep the headers'], [['Tea', '3']]));
  const filledPlan = importPlan(filled, createRowChecker(english));
  assert.deepEqual([filledPlan.valid.map((v) => [v.line, v.value.name]), filledPlan.invalid], [[[2, 'Tea']], []]);
  const excelLike = sheetRows([['name', 'INSTRUCTIONS_DO_NOT_DELETE_OR_MODIFY'], ['', 'Keep the headers']]);
  assert.deepEqual(importPlan(excelLike, createRowChecker(english)), { valid: [], invalid: [] });
  // The same file checked again gives the same codes: a re-import finds its items by SKU.
  assert.deepEqual(importPlan(rows, createRowChecker(english)).valid.map((v) => v.value.sku), plan.valid.map((v) => v.value.sku));
  assert.equal(plan.valid[2].value.category, 'General');
  assert.deepEqual(fieldsOf({ ITEM: 'x', 'Product Name': 'y' }).name, 'y', 'the first alias in order wins, not the first column');
  assert.deepEqual([numberCell(' 1 200.5 '), numberCell(''), numberCell('', 5), numberCell('1e3'), numberCell('12abc'), numberCell('9'.repeat(400))], [1200.5, null, 5, Number.NaN, Number.NaN, Number.NaN]);
});

test('stock take: counted rows, the report to the owner, and what is refused', () => {
  const items = [
    { id: 'a', name: 'Soap', quantity: 10 },
    { id: 'b', name: 'Rice', quantity: 4 },
    { id: 'c', name: 'Oil', quantity: 2 },
  ];
  const now = new Date(2026, 11, 13, 12, 0, 0);
  const counts = new Map([['a', '8'], ['b', ''], ['c', '0']]);
  const entries = stockTakeEntries(items, counts);
  assert.deepEqual(entries, [
    { id: 'a', name: 'Soap', system_qty: 10, physical_qty: 8, variance: -2 },
    { id: 'c', name: 'Oil', system_qty: 2, physical_qty: 0, variance: -2 },
  ], 'a blank box is not counted, a 0 is');
  const row = stockTakeRequest(entries, { branchId: 'B', ownerId: 'O', t: english, now });
  assert.equal(row.type, 'stock_take');
  assert.equal(row.status, 'pending');
  assert.equal(row.subject, 'Stock Take — Sun, Dec 13');
  assert.equal(row.message, 'Items Counted: 2\nItems with Variance: 2\n\nSoap: system=10 physical=8 (-2)\nOil: system=2 physical=0 (-2)');
  assert.deepEqual({ ...row.metadata, items: row.metadata.items.length }, { items: 2, total_counted: 2, items_with_variance: 2, date: now.toISOString() });

  const even = stockTakeRequest(stockTakeEntries(items, new Map([['a', '10'], ['b', '4']])), { branchId: 'B', ownerId: 'O', t: english, now });
  assert.equal(even.message, 'Items Counted: 2\nItems with Variance: 0\n', 'no variance lines when every count matches');
  const surplus = stockTakeRequest(stockTakeEntries(items, new Map([['b', '7']])), { branchId: 'B', ownerId: 'O', t: english, now });
  assert.match(surplus.message, /Rice: system=4 physical=7 \(\+3\)$/);

  for (const [what, typed, key] of [['nothing typed', new Map(), 'none'], ['only blanks', new Map([['a', '  ']]), 'none'], ['a fraction', new Map([['a', '2.5']]), 'bad'], ['a negative', new Map([['a', '-1']]), 'bad']]) {
    assert.throws(() => stockTakeEntries(items, typed), (err) => err.key === key, what);
  }
});

test('count sheets: blind leaves out the system quantity; names stay text', () => {
  const items = [{ name: '<b>Soap</b>', sku: 'S-1', category: 'Health', quantity: 7 }, { name: 'Rice', quantity: 3 }];
  const blind = sheetTable(items, true);
  assert.deepEqual(blind.columns.map((c) => c.header), ['#', 'ITEM NAME', 'SKU / BARCODE', 'CATEGORY', 'UNIT', 'PHYSICAL COUNT [ _____ ]', 'AUDITOR SIGN']);
  assert.deepEqual(blind.body, [
    ['1', '<b>Soap</b>', 'S-1', 'Health', 'pcs', '[ ]', '_________'],
    ['2', 'Rice', '—', 'General', 'pcs', '[ ]', '_________'],
  ]);
  assert.ok(!blind.body.flat().includes('7'), 'no system quantity on a blind sheet');
  const standard = sheetTable(items, false);
  assert.deepEqual(standard.columns.map((c) => c.header), ['#', 'ITEM NAME', 'SKU / BARCODE', 'CATEGORY', 'SYSTEM QTY', 'PHYSICAL COUNT', 'SHORTAGE(-) / SURPLUS(+)', 'SIGN']);
  assert.deepEqual(standard.body[0], ['1', '<b>Soap</b>', 'S-1', 'Health', '7', '[ ]', '[ _____ ]', '_________']);
  const day = new Date(2026, 11, 4);
  assert.equal(stockSheetFileName('Main St. #2', true, day), 'StockSheet_Blind_Main_St___2_2026-12-04.pdf');
  assert.equal(stockSheetFileName('Town', false, day), 'StockSheet_Town_2026-12-04.pdf');
  assert.equal(sheetInfoLine('Town', '12/4/2026', 2), 'Location: Town  |  Date: 12/4/2026  |  Total Items: 2');
});

test('bar-code image names: file name, caption, shortened caption', () => {
  assert.equal(barcodeFileName('GRO-SUG-4821', 'Sugar 1kg (Brown) Extra Fine'), 'GRO-SUG-4821_sugar_1kg_brown_extr.png');
  assert.equal(barcodeFileName('A/B 1', ''), 'A_B_1_barcode.png');
  assert.deepEqual(['', '  ', 'Product', 'PRODUCT', 'Soap'].map(captionOf), ['', '', '', '', 'Soap']);
  const fitsIn = (n) => (s) => s.length <= n;
  assert.equal(shorten('Short', fitsIn(10)), 'Short');
  assert.equal(shorten('A very long product name', fitsIn(10)), 'A very ...');
  assert.equal(shorten('Abcdefgh', fitsIn(2)), 'Abcd...', 'never below four characters');
});
