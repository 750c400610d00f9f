// The point of sale's rules as plain data: items text both ways, the basket
// and its stock limits, the drafts each mode sends, the price sources, the
// barcode index and the scanner's bursts.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { basketItemsText, singleItemsText, parseItemsText } from '../../page/sales/pos/items-text.js';
import { buildPriceMap, unitPrice } from '../../page/sales/pos/price-map.js';
import { addItem, setQuantity, setPriceType, setCustomPrice, removeLine, summary } from '../../page/sales/pos/basket.js';
import { basketDraft, singleDraft, singleTotal } from '../../page/sales/pos/draft.js';
import { findByCode, barcodeIndex } from '../../page/sales/pos/barcode-index.js';
import { createCodeReader } from '../../page/sales/pos/code-reader.js';
import { submitSale, approvalRequestRow } from '../../page/sales/pos/submit.js';
import { createSaleParams, stockLines } from '../../page/data/sale-recording.js';
// The texts, as the application loads them before any of its screens.
import '../../page/shell/i18n/index.js';

const ITEMS = [
  { id: 's', name: 'Soap', sku: 'SOAP-1', quantity: 10, price: 100, retail_price: 120, wholesale_price: 90 },
  { id: 'r', name: 'Rice', sku: 'RICE-2', quantity: 50, price: 200, retail_price: 0, wholesale_price: 0 },
  { id: 'c', name: 'Candle', sku: null, quantity: 3, retail_price: 50 },
  { id: 'x', name: 'Oil', sku: 'OIL', quantity: 0, retail_price: 300 },
  { id: 'v', name: 'Delivery', item_type: 'service', quantity: 0, price: 500 },
  { id: 'e', name: '', quantity: '7' },
];
const MAP = buildPriceMap(ITEMS);

// Applies basket steps in order; each step is [operation, ...arguments].
function run(steps) {
  let lines = [];
  const notices = [];
  for (const [op, ...args] of steps) {
    const r = op === 'add' ? addItem(lines, MAP.get(args[0]), args[1])
      : op === 'qty' ? setQuantity(lines, ...args)
        : op === 'type' ? setPriceType(lines, ...args)
          : op === 'custom' ? setCustomPrice(lines, ...args)
            : removeLine(lines, ...args);
    lines = r.lines;
    notices.push(r.notice?.text ?? null);
  }
  return { lines, notices };
}

test('items text is built per line and read back, fractions included', () => {
  const lines = [{ name: 'Soap', qty: 2 }, { name: 'Rice', qty: 1 }, { name: 'Sugar', qty: 1.5 }];
  assert.equal(basketItemsText(lines), '2x Soap, 1x Rice, 1.5x Sugar');
  assert.equal(singleItemsText('Soap', 2.5), '2.5x Soap');
  assert.equal(singleItemsText(null, 3), 'Custom Item');
  const parsed = [
    ['2x Soap, 1x Rice', [{ qty: 2, name: 'Soap' }, { qty: 1, name: 'Rice' }]],
    ['1.5x Sugar', [{ qty: 1.5, name: 'Sugar' }]],
    ['12x   Pencil', [{ qty: 12, name: 'Pencil' }]],
    ['Custom Item', [{ qty: 1, name: 'Custom Item' }]],
    [' 3x Tea ,, Bread ', [{ qty: 3, name: 'Tea' }, { qty: 1, name: 'Bread' }]],
    ['x-ray film', [{ qty: 1, name: 'x-ray film' }]],
    ['4x', [{ qty: 1, name: '4x' }]],
    ['', []],
    [null, []],
  ];
  for (const [text, expected] of parsed) assert.deepEqual(parseItemsText(text), expected, String(text));
  // What one side writes, the other reads.
  assert.deepEqual(parseItemsText(basketItemsText(lines)), lines.map(({ name, qty }) => ({ qty, name })));
});

test('prices: retail and wholesale fall back to price, then 0; names and stock have defaults', () => {
  const cases = [
    ['s', 120, 90, 'product', 10, 'Soap'],
    ['r', 200, 200, 'product', 50, 'Rice'],
    ['c', 50, 0, 'product', 3, 'Candle'],
    ['v', 500, 500, 'service', 0, 'Delivery'],
    ['e', 0, 0, 'product', 7, 'Item'],
  ];
  for (const [id, retail, wholesale, type, stock, name] of cases) {
    const e = MAP.get(id);
    assert.deepEqual([e.retail, e.wholesale, e.item_type, e.quantity, e.name], [retail, wholesale, type, stock, name], id);
  }
  assert.equal(unitPrice(MAP.get('s'), 'wholesale'), 90);
  assert.equal(singleTotal(unitPrice(MAP.get('s'), 'retail'), '2.5'), 300);
  assert.equal(singleTotal(33.3, '1,000'), 33300);
  assert.equal(singleTotal(120, 'abc'), 0);
});

test('basket rules and the seller\'s messages', () => {
  const cases = [
    ['the same product twice is one line of two', [['add', 's'], ['add', 's']],
      [['s', 2]], [null, 'Updated Soap (2x in basket)']],
    ['a product is capped at its stock, then refused, and a typed quantity is cut back', [['add', 'c', 5], ['add', 'c'], ['qty', 0, '9']],
      [['c', 3]], ['Added Candle to basket', 'Maximum stock limit reached for Candle (3 in stock).', 'Only 3 units available for Candle']],
    ['an out-of-stock product is not added', [['add', 'x']], [], ['"Oil" is out of stock (0 available).']],
    ['an unknown item is not added', [['add', 'nope']], [], ['Item details not found']],
    ['a service takes any quantity', [['add', 'v', 40], ['add', 'v', 2.5], ['qty', 0, '1000']], [['v', 1000]], ['Added Delivery to basket', 'Updated Delivery (42.5x in basket)', null]],
    ['quantities below one or unreadable become one', [['add', 's', 3], ['qty', 0, '0'], ['add', 'r'], ['qty', 1, 'abc']], [['s', 1], ['r', 1]], null],
    ['fractions are kept', [['add', 'r', 1.5]], [['r', 1.5]], null],
    ['removing names the line', [['add', 's'], ['add', 'r'], ['remove', 0]], [['r', 1]], [null, null, 'Removed Soap']],
  ];
  for (const [name, steps, expected, messages] of cases) {
    const { lines, notices } = run(steps);
    assert.deepEqual(lines.map((l) => [l.productId, l.qty]), expected, name);
    if (messages) messages.forEach((m, i) => { if (m !== null) assert.equal(notices[i], m, `${name}: step ${i}`); });
  }
});

test('basket prices: wholesale, retail again, custom; subtotals and the summary follow', () => {
  const { lines } = run([['add', 's', 2], ['add', 'r', 1.5], ['type', 0, 'wholesale'], ['custom', 1, '155.5'], ['add', 's']]);
  assert.deepEqual(lines.map((l) => [l.price_type, l.unitPrice, l.subtotal]), [['wholesale', 90, 270], ['custom', 155.5, 233.25]]);
  assert.deepEqual(summary(lines), { count: 2, units: 4.5, total: 503.25 });
  const back = setPriceType(lines, 0, 'retail').lines;
  assert.deepEqual([back[0].unitPrice, back[0].subtotal], [120, 360]);
  assert.equal(setCustomPrice(lines, 0, '-5').lines[0].unitPrice, 0, 'a custom price is never negative');
});

test('a basket of two Soap, one Rice and a service becomes one draft whose lines the server deducts', () => {
  const { lines } = run([['add', 's'], ['add', 'r'], ['add', 's'], ['add', 'v']]);
  const { draft } = basketDraft(lines, { customer: '  ', payment: 'mobile' });
  assert.equal(draft.items, '2x Soap, 1x Rice, 1x Delivery');
  assert.equal(draft.customer, 'Walk-in Customer');
  assert.deepEqual([draft.amount, draft.qty, draft.productId, draft.price_type, draft.payment], [940, 4, 's', 'retail', 'mobile']);
  const params = createSaleParams(draft, 'branch-1', 'tx-1');
  assert.deepEqual(params.p_cart_items.map((l) => [l.product_id, l.qty, l.item_type]), [['s', 2, 'product'], ['r', 1, 'product'], ['v', 1, 'service']]);
  assert.equal(params.p_qty, 4);
  // The local cache lowers the products only; the service takes no stock.
  assert.deepEqual(stockLines(draft), [{ id: 's', qty: 2 }, { id: 'r', qty: 1 }]);
});

test('drafts refused or shaped by the edge cases', () => {
  assert.equal(basketDraft([]).error, 'Please add at least one item to the basket before recording sale.');
  // A line above its stock (stock fell since the line was made) stops the sale.
  const { lines } = run([['add', 'c', 3]]);
  const short = [{ ...lines[0], qty: 4 }];
  assert.equal(basketDraft(short).error, 'Insufficient stock: Candle (has 3, requested 4)');
  for (const amountText of ['', '0', 'abc', '-5']) {
    assert.equal(singleDraft({ amountText, qtyText: '1' }).error, 'Please enter a valid sale amount or select a product.', amountText);
  }
  const custom = singleDraft({ amountText: '300', qtyText: '3', priceType: 'custom', payment: 'card' }).draft;
  assert.deepEqual([custom.items, custom.productId, custom.item_type, custom.price_type], ['Custom Item', null, 'product', 'custom']);
  const single = singleDraft({ entry: MAP.get('s'), amountText: '1,300', qtyText: '2.5', priceType: 'bogus', payment: 'bitcoin', customer: 'Asha' }).draft;
  assert.deepEqual([single.items, single.amount, single.qty, single.price_type, single.payment, single.customer],
    ['2.5x Soap', 1300, 2.5, 'retail', 'cash', 'Asha']);
  // The server gets the exact units, single or basket, and the stock follows the same figure.
  assert.equal(createSaleParams(single, 'b', 't').p_qty, 2.5);
  assert.deepEqual(stockLines(single), [{ id: 's', qty: 2.5 }]);
  const half = basketDraft(run([['add', 'r', 1.5]]).lines).draft;
  assert.equal(half.items, '1.5x Rice');
  assert.equal(createSaleParams(half, 'b', 't').p_qty, 1.5);
  assert.equal(createSaleParams({ ...single, qty: 0 }, 'b', 't').p_qty, 1);
});

test('barcode lookup: SKU, barcode or name in any case; the first item in list order wins; one index per list', () => {
  const items = [
    { id: 1, name: 'Soap', sku: ' SOAP-1 ' }, { id: 2, name: 'SOAP-1', sku: 'X' }, { id: 3, name: 'Gum', barcode: '5901234123457' },
    { id: 4, name: 'Tea', sku: '' },
  ];
  const cases = [['soap-1', 1], ['  Soap-1', 1], ['x', 2], ['5901234123457', 3], ['tea', 4], ['', null], ['   ', null], ['nothing', null]];
  for (const [code, id] of cases) assert.equal(findByCode(items, code)?.id ?? null, id, JSON.stringify(code));
  assert.equal(barcodeIndex(items), barcodeIndex(items), 'the index is built once per list');
  assert.notEqual(barcodeIndex(items.slice()), barcodeIndex(items), 'a new list gets its own index');
});

// A clock of our own: timers fire when the test moves time forward.
function fakeClock() {
  let now = 0;
  let timers = [];
  return {
    setTimer: (fn, ms) => { const t = { fn, at: now + ms }; timers.push(t); return t; },
    clearTimer: (t) => { timers = timers.filter((x) => x !== t); },
    advance(ms) {
      now += ms;
      const due = timers.filter((t) => t.at <= now);
      timers = timers.filter((t) => t.at > now);
      due.forEach((t) => t.fn());
    },
  };
}

test('a scanner burst ending with Enter is one lookup; a typed or pasted code is looked up once it is still', () => {
  const typeInto = (reader, clock, text, gapMs) => {
    for (let i = 1; i <= text.length; i++) { reader.input(text.slice(0, i)); clock.advance(gapMs); }
  };
  const cases = [
    // [what happens, expected lookups]
    ['scanner: 13 characters 4 ms apart, then Enter', (r, c) => { typeInto(r, c, '5901234123457', 4); r.enter('5901234123457'); c.advance(1000); }, ['5901234123457']],
    ['scanner without Enter: looked up when the burst stops', (r, c) => { typeInto(r, c, 'SOAP-1', 5); c.advance(1000); }, ['SOAP-1']],
    ['two scans of the same item, the field cleared between', (r, c) => { typeInto(r, c, 'SOAP-1', 3); r.enter('SOAP-1'); r.reset(); typeInto(r, c, 'SOAP-1', 3); r.enter('SOAP-1'); c.advance(1000); }, ['SOAP-1', 'SOAP-1']],
    ['a paste then a late Enter', (r, c) => { r.input('RICE-2'); c.advance(600); r.enter('RICE-2'); }, ['RICE-2']],
    ['a person pausing half-way', (r, c) => { typeInto(r, c, 'RI', 400); typeInto(r, c, 'RICE', 30); c.advance(1000); }, ['R', 'RI', 'RICE']],
    ['Enter on a blank field does nothing', (r, c) => { r.enter('   '); c.advance(1000); }, []],
  ];
  for (const [name, act, expected] of cases) {
    const clock = fakeClock();
    const seen = [];
    const reader = createCodeReader({ onCode: (code) => seen.push(code), settleMs: 250, setTimer: clock.setTimer, clearTimer: clock.clearTimer });
    act(reader, clock);
    assert.deepEqual(seen, expected, name);
  }
});

test('a branch without the right to record sales sends one approval request carrying the client id', async () => {
  const draft = { customer: 'Asha', items: '2x Soap', amount: 240, payment: 'cash', productId: 's', qty: 2, price_type: 'retail', item_type: 'product' };
  const calls = [];
  const deps = {
    branchId: 'b1', ownerId: 'o1', newId: () => 'tx-9',
    recordSale: async (d, b) => { calls.push(['record', d.client_tx_id, b]); return { queued: false, sale: { id: 'tx-9' } }; },
    addRequest: async (row) => { calls.push(['request', row]); return { id: 'req-1', ...row }; },
  };
  const asked = await submitSale(draft, { ...deps, allowed: false });
  assert.equal(asked.road, 'request');
  assert.equal(calls.length, 1);
  const row = calls[0][1];
  assert.deepEqual([row.type, row.status, row.priority, row.branch_id, row.owner_id], ['sales_add', 'pending', 'high', 'b1', 'o1']);
  assert.equal(row.metadata.client_tx_id, 'tx-9');
  assert.equal(row.metadata.amount, 240);
  assert.match(row.subject, /^Sale Approval Request: .*240 \(Asha\)$/);
  assert.match(row.message, /^Branch requested approval to record sale of 2x Soap\. Payment: cash\. Total: .*240\.$/);
  calls.length = 0;
  assert.equal((await submitSale(draft, { ...deps, allowed: true })).road, 'recorded');
  assert.deepEqual(calls, [['record', 'tx-9', 'b1']]);
  const queued = await submitSale(draft, { ...deps, allowed: true, recordSale: async () => ({ queued: true, record: { id: 'q' } }) });
  assert.equal(queued.road, 'queued');
  assert.equal(approvalRequestRow({ ...draft, items: '' }, { branchId: 'b', ownerId: 'o', clientTxId: 't', money: String }).message,
    'Branch requested approval to record sale of Items. Payment: cash. Total: 240.');
});

test('item choice: entries say stock or service and price; the list filters by name or SKU and stays short', async () => {
  const { itemLabel, matchingItems, isChoosable, MAX_SHOWN } = await import('../../page/sales/pos/item-picker.js');
  const { state } = await import('../../page/shell/state.js');
  state.profile = { currency: 'TZS' };
  const labels = ITEMS.slice(0, 5).map((i) => [itemLabel(i), isChoosable(i)]);
  assert.deepEqual(labels, [
    ['Soap (10 in stock) - TSh 120', true], ['Rice (50 in stock) - TSh 200', true], ['Candle (3 in stock) - TSh 50', true],
    ['Oil (Out of stock) - TSh 300', false], ['Delivery (Service) - TSh 500', true],
  ]);
  assert.deepEqual(matchingItems(ITEMS, 'ri').map((i) => i.id), ['r']);
  assert.deepEqual(matchingItems(ITEMS, 'soap-1').map((i) => i.id), ['s']);
  const many = Array.from({ length: 100000 }, (_, i) => ({ id: i, name: `Item ${i}`, sku: `SKU-${i}` }));
  assert.equal(matchingItems(many, '').length, MAX_SHOWN);
  assert.deepEqual(matchingItems(many, 'sku-99999').map((i) => i.id), [99999]);
});

test('in Kiswahili the seller\'s messages read in Kiswahili, while what the sale stores stays the same', async () => {
  const { state } = await import('../../page/shell/state.js');
  const before = state.lang;
  state.lang = 'sw';
  try {
    const { notices } = run([['add', 'c', 2], ['add', 'c'], ['add', 'c'], ['qty', 0, '9'], ['add', 'x'], ['remove', 0]]);
    assert.deepEqual(notices, [
      'Candle imeongezwa kikapuni', 'Imesasishwa: Candle (3x kikapuni)', 'Umefikia kikomo cha stoku ya Candle (zipo 3).',
      'Vipande 3 tu vinapatikana kwa Candle', '"Oil" imekwisha stokuni (zipo 0).', 'Candle imeondolewa',
    ]);
    const short = [{ ...run([['add', 'c', 3]]).lines[0], qty: 4 }];
    assert.deepEqual(basketDraft(short), { error: 'Stoku haitoshi: Candle (ipo 3, imeombwa 4)', kind: 'error' });
    assert.equal(basketDraft([]).error, 'Tafadhali ongeza angalau bidhaa moja kwenye kikapu kabla ya kurekodi mauzo.');
    const { draft } = singleDraft({ amountText: '500', qtyText: '1' });
    assert.deepEqual([draft.customer, draft.items], ['Walk-in Customer', 'Custom Item'], 'stored names do not follow the language');
  } finally {
    state.lang = before;
  }
});
