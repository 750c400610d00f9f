// Figures the server keeps sane whoever writes them: amounts and quantities
// of 400 digits (which the page sums to Infinity), negative sale figures
// written straight into `sales`, and ledger rows of the kinds only
// procedures write. Each case checks the refusal and what is stored after it.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';
import { skip, client, sql, uniqueEmail } from './support/backend-harness.mjs';

const PASSWORD = 'bounds-pass-1';
const HUGE = '1' + '0'.repeat(400);
let A; let M; let a1; let central; let item;

const count = (q) => Number(sql(q) || 0);

before(async () => {
  if (skip) return;
  A = { c: client(), email: uniqueEmail('bounds-a') };
  const { data, error } = await A.c.auth.signUp({ email: A.email, password: PASSWORD, options: { data: { business_name: 'Bounds Ltd' } } });
  assert.equal(error, null);
  A.id = data.user.id;
  a1 = randomUUID();
  assert.equal((await A.c.from('branches').insert({ id: a1, name: 'Bounds Till', pin: '121212' })).error, null);
  const email = uniqueEmail('bounds-m');
  const made = await A.c.rpc('create_branch_manager', { mgr_email: email, mgr_password: PASSWORD, mgr_meta: {}, p_branch_id: a1 });
  assert.equal(made.error, null);
  M = { c: client(), id: made.data };
  assert.equal((await M.c.auth.signInWithPassword({ email, password: PASSWORD })).error, null);
  central = randomUUID();
  assert.equal((await A.c.rpc('create_central_item', {
    p_id: central, p_name: 'Bounds Rice', p_sku: `BR-${central.slice(0, 6)}`, p_category: 'Grains',
    p_price: 1000, p_cost_price: 600, p_wholesale_price: 900, p_main_store_stock: 10,
  })).error, null);
  const inv = await A.c.from('inventory').insert({ branch_id: a1, name: 'Bounds Soap', quantity: 10, retail_price: 100, price: 100, cost_price: 300 }).select().single();
  assert.equal(inv.error, null);
  item = inv.data;
});

test('amounts and quantities of 400 digits are refused on every way in; nothing is stored', { skip }, async () => {
  const tx = randomUUID();
  const expenseTx = randomUUID();
  const direct = randomUUID();
  const cases = [
    ['create_sale', () => A.c.rpc('create_sale', {
      p_branch_id: a1, p_customer: 'Walk-in', p_items: '1x Custom', p_amount: HUGE, p_payment: 'cash',
      p_product_id: null, p_qty: 1, p_price_type: 'retail', p_client_tx_id: tx,
    }), () => count(`select count(*) from sales where client_tx_id = '${tx}' or id = '${tx}'`)],
    ['sale written straight in', () => A.c.from('sales').insert({ id: direct, branch_id: a1, amount: HUGE }),
      () => count(`select count(*) from sales where id = '${direct}'`)],
    ['sale quantity', () => A.c.from('sales').insert({ id: direct, branch_id: a1, amount: 5, quantity: HUGE }),
      () => count(`select count(*) from sales where id = '${direct}'`)],
    ['create_expense', () => A.c.rpc('create_expense', {
      p_branch_id: a1, p_category: 'Rent', p_description: 'huge', p_amount: HUGE, p_client_tx_id: expenseTx,
    }), () => count(`select count(*) from expenses where client_tx_id = '${expenseTx}' or id = '${expenseTx}'`)],
    ['expense written straight in', () => A.c.from('expenses').insert({ id: direct, branch_id: a1, category: 'Rent', amount: HUGE }),
      () => count(`select count(*) from expenses where id = '${direct}'`)],
    ['main-store restock', () => A.c.rpc('restock_central_items', { p_items: [{ item_id: central, quantity: HUGE, cost_price: 1 }] }),
      () => count(`select main_store_stock - 10 from central_inventory where id = '${central}'`)
        + count(`select count(*) from stock_movements where central_item_id = '${central}' and movement_type = 'restock'`)],
    ['main-store price', () => A.c.from('central_inventory').update({ retail_price: HUGE }).eq('id', central),
      () => count(`select count(*) from central_inventory where id = '${central}' and retail_price > 1000`)],
  ];
  for (const [name, write, stored] of cases) {
    const { error } = await write();
    assert.ok(error, `${name} is refused`);
    assert.ok(['23514', '22023', '22003'].includes(error.code), `${name}: ${error.code} ${error.message}`);
    assert.equal(stored(), 0, `${name} stored nothing`);
  }
  // Real figures still go through.
  const ok = await A.c.rpc('restock_central_items', { p_items: [{ item_id: central, quantity: 5, cost_price: 600 }] });
  assert.equal(ok.error, null);
  assert.equal(count(`select main_store_stock from central_inventory where id = '${central}'`), 15);
});

test('negative sale figures written straight into sales are refused; a sale below cost still records', { skip }, async () => {
  for (const [name, row] of [
    ['negative amount', { amount: -500 }],
    ['negative gross profit', { amount: 100, gross_profit: -1000000 }],
    ['negative cost', { amount: 100, cost_amount: -50 }],
  ]) {
    const id = randomUUID();
    const { error } = await M.c.from('sales').insert({ id, branch_id: a1, ...row });
    assert.equal(error?.code, '23514', `${name} is refused`);
    assert.equal(count(`select count(*) from sales where id = '${id}'`), 0, `${name} stored nothing`);
  }
  // create_sale sells the soap at 100 below its cost of 300: its gross
  // profit is negative, recorded by the procedure, and the row stays editable.
  const tx = randomUUID();
  const sold = await M.c.rpc('create_sale', {
    p_branch_id: a1, p_customer: 'Walk-in', p_items: '1x Bounds Soap', p_amount: 100, p_payment: 'cash',
    p_product_id: item.id, p_qty: 1, p_price_type: 'retail', p_client_tx_id: tx,
  });
  assert.equal(sold.error, null);
  assert.equal(Number(sold.data.gross_profit), -200);
  assert.equal((await M.c.from('sales').update({ notes: 'below cost' }).eq('id', sold.data.id)).error, null);
  // A client may not turn a recorded sale's figures negative either.
  const turned = await M.c.from('sales').update({ gross_profit: -99999 }).eq('id', sold.data.id);
  assert.ok(turned.error, 'a negative gross profit by update is refused');
  assert.deepEqual(JSON.parse(sql(`select json_build_object('gp', gross_profit, 'notes', notes) from sales where id = '${sold.data.id}'`)),
    { gp: -200, notes: 'below cost' });
});

test('ledger kinds that procedures write are refused from clients in any spelling', { skip }, async () => {
  const kinds = ['return', 'purchase', 'restock', 'sale', 'dispatch', 'RESTOCK', ' Return ',
    're\tstock', 'purchase\u00a0', '\u2003restock', 'return\u200b', 'return_to_main\u00a0', 'trans fer'];
  for (const who of [A, M]) {
    for (const kind of kinds) {
      const id = randomUUID();
      const { error } = await who.c.from('stock_movements').insert({
        id, branch_id: a1, item_id: item.id, item_name: 'Bounds Soap', movement_type: kind, quantity: 500,
      });
      assert.equal(error?.code, '42501', `${JSON.stringify(kind)} by ${who === A ? 'owner' : 'manager'}: ${error?.message}`);
      assert.equal(count(`select count(*) from stock_movements where id = '${id}'`), 0);
    }
  }
  // A kind of the page's own is still written, and its notes edited; a
  // procedure's row keeps its figures but may have its notes corrected.
  const own = randomUUID();
  assert.equal((await M.c.from('stock_movements').insert({ id: own, branch_id: a1, item_id: item.id, movement_type: 'damaged', quantity: 1 })).error, null);
  const sale = sql(`select id from stock_movements where item_id = '${item.id}' and movement_type = 'sale' limit 1`);
  assert.ok(sale, 'the sale above wrote its movement');
  // (Only the owner may change ledger rows at all.)
  assert.equal((await A.c.from('stock_movements').update({ quantity: 900 }).eq('id', sale)).error?.code, '42501');
  assert.equal((await A.c.from('stock_movements').update({ movement_type: 'damaged' }).eq('id', sale)).error?.code, '42501');
  assert.equal((await A.c.from('stock_movements').update({ movement_type: 'restock' }).eq('id', own)).error?.code, '42501');
  assert.equal((await A.c.from('stock_movements').update({ notes: 'counted twice' }).eq('id', sale)).error, null);
  assert.deepEqual(JSON.parse(sql(`select json_build_object('q', quantity, 't', movement_type, 'n', notes) from stock_movements where id = '${sale}'`)),
    { q: 1, t: 'sale', n: 'counted twice' });
});
