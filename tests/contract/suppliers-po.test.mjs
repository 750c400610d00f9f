// Purchase orders through the real client against the real backend: a PO and
// its items are made in one call (a retry with the same id returns the PO made
// first, a bad line stores nothing), a PO can only name a supplier of its own
// business, po_number repeats freely, and deleting a PO takes its items along.
// Assertions read the database directly.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';
import { skip, client, sql, uniqueEmail } from './support/backend-harness.mjs';

const PASSWORD = 'po-pass-1';
let A; let B; let M; let MB; let supplierA; let supplierB;

async function owner(tag) {
  const c = client();
  const { data, error } = await c.auth.signUp({ email: uniqueEmail(tag), password: PASSWORD });
  assert.equal(error, null);
  return { c, id: data.user.id };
}

async function managerOf(who, name) {
  const email = uniqueEmail('po-mgr');
  const { data, error } = await who.c.rpc('create_branch', {
    p_id: randomUUID(), p_name: name, p_location: 'Dock Rd', p_manager: 'Juma', p_target: 0,
    p_currency: 'TZS', p_manager_email: email, p_manager_password: PASSWORD,
  });
  assert.equal(error, null, error?.message);
  const c = client();
  const signed = await c.auth.signInWithPassword({ email, password: PASSWORD });
  assert.equal(signed.error, null);
  return { c, id: data.manager_id, branch: data.id };
}

async function supplier(who, name) {
  const { data, error } = await who.c.from('suppliers').insert({ id: randomUUID(), enterprise_id: who.id, name, status: 'active' }).select().single();
  assert.equal(error, null, error?.message);
  return data;
}

const count = (table, where) => Number(sql(`select count(*) from ${table} where ${where}`));

before(async () => {
  if (skip) return;
  A = await owner('po-a');
  B = await owner('po-b');
  M = await managerOf(A, 'PORT');
  MB = await managerOf(B, 'RIVER');
  supplierA = await supplier(A, 'Coastal Traders');
  supplierB = await supplier(B, 'Inland Goods');
});

after(async () => {
  if (skip || !A) return;
  sql(`delete from auth.users where id in ('${A.id}', '${B.id}', '${M.id}', '${MB.id}')`);
});

const LINES = [
  { item_name: 'Rice 25kg', quantity: 2, unit_cost: 1500 },
  { item_name: 'Cooking oil', quantity: 3, unit_price: 250 },
];

test('create_purchase_order: one call, one PO with its items, and a replay returns the same PO', { skip }, async (t) => {
  const cases = [
    { name: 'a PO with items in one call', who: () => M, supplier: () => supplierA.id, items: LINES, ok: true },
    { name: 'a failing item stores nothing', who: () => M, supplier: () => supplierA.id,
      items: [LINES[0], { item_name: 'Sugar', quantity: -1, unit_cost: 100 }], error: /quantity/ },
    { name: 'a line without a name stores nothing', who: () => M, supplier: () => supplierA.id,
      items: [LINES[0], { item_name: '  ', quantity: 1, unit_cost: 100 }], error: /name/ },
    { name: 'a price past a trillion stores nothing', who: () => M, supplier: () => supplierA.id,
      items: [LINES[0], { item_name: 'Gold', quantity: 1, unit_cost: 1e12 }], error: /price/ },
    { name: 'lines whose total passes a trillion store nothing', who: () => M, supplier: () => supplierA.id,
      items: [{ item_name: 'Cement', quantity: 1e6, unit_cost: 1e6 }], error: /total/ },
    { name: 'no lines at all is refused', who: () => M, supplier: () => supplierA.id, items: [], error: /at least one item/ },
    { name: 'another business\'s supplier is refused', who: () => M, supplier: () => supplierB.id, items: LINES, error: /another business/ },
    { name: 'another business\'s branch is refused', who: () => MB, supplier: () => supplierB.id, items: LINES, branch: () => M.branch, error: /unauthorized/ },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const id = randomUUID();
      const call = () => c.who().c.rpc('create_purchase_order', {
        p_branch_id: c.branch ? c.branch() : c.who().branch, p_supplier_id: c.supplier(),
        p_po_data: { expected_date: '2027-02-01', notes: 'weekly' }, p_items: c.items, p_client_tx_id: id,
      });
      const { data, error } = await call();
      if (c.error) {
        assert.ok(error, 'refused');
        assert.match(error.message, c.error);
        assert.equal(count('purchase_orders', `id = '${id}'`), 0);
        assert.equal(count('po_items', `po_id = '${id}'`), 0);
        return;
      }
      assert.equal(error, null, error?.message);
      assert.equal(data.id, id);
      assert.match(data.po_number, /^PO-\d{6}$/);
      assert.deepEqual([data.supplier_name, Number(data.total_amount), data.status, data.owner_id, data.expected_date],
        ['Coastal Traders', 3750, 'draft', A.id, '2027-02-01']);
      assert.deepEqual(data.items.map((i) => [i.item_name, Number(i.quantity), Number(i.unit_price), Number(i.total_price)]),
        [['Rice 25kg', 2, 1500, 3000], ['Cooking oil', 3, 250, 750]]);
      // The answer was lost: the device sends the same creation again.
      const again = await call();
      assert.equal(again.error, null, again.error?.message);
      assert.equal(again.data.id, id);
      assert.equal(again.data.items.length, 2);
      assert.equal(count('purchase_orders', `id = '${id}'`), 1);
      assert.equal(count('po_items', `po_id = '${id}'`), 2);
      // The owner reads the branch's PO and its items; the other business sees neither.
      assert.equal((await A.c.from('po_items').select('id').eq('po_id', id)).data.length, 2);
      assert.deepEqual((await B.c.from('purchase_orders').select('id').eq('id', id)).data, []);
    });
  }
});

test('a PO written directly cannot name another business\'s supplier, and po_number may repeat', { skip }, async () => {
  const base = { branch_id: M.branch, po_number: 'PO-123456', status: 'draft', total_amount: 0 };
  const foreign = await M.c.from('purchase_orders').insert({ ...base, id: randomUUID(), supplier_id: supplierB.id });
  assert.ok(foreign.error, 'another business\'s supplier is refused');
  assert.match(foreign.error.message, /another business/);
  const first = await M.c.from('purchase_orders').insert({ ...base, id: randomUUID(), supplier_id: supplierA.id }).select().single();
  const second = await M.c.from('purchase_orders').insert({ ...base, id: randomUUID(), supplier_id: supplierA.id }).select().single();
  assert.equal(first.error, null, first.error?.message);
  assert.equal(second.error, null, second.error?.message);
  // A status no PO can have is refused.
  assert.ok((await M.c.from('purchase_orders').update({ status: 'shipped' }).eq('id', second.data.id)).error);
  // Moving a stored PO onto the other supplier is refused too.
  const moved = await M.c.from('purchase_orders').update({ supplier_id: supplierB.id }).eq('id', first.data.id).select();
  assert.ok(moved.error);
  assert.equal(sql(`select supplier_id from purchase_orders where id = '${first.data.id}'`), supplierA.id);
});

test('deleting a PO deletes its items; deleting its supplier keeps the PO with the stored name', { skip }, async () => {
  const gone = await supplier(A, 'Short Lived Ltd');
  const { data, error } = await M.c.rpc('create_purchase_order', {
    p_branch_id: M.branch, p_supplier_id: gone.id, p_po_data: {}, p_items: LINES, p_client_tx_id: randomUUID(),
  });
  assert.equal(error, null, error?.message);
  assert.equal((await A.c.from('suppliers').delete().eq('id', gone.id)).error, null);
  assert.deepEqual(JSON.parse(sql(`select json_build_array(supplier_id, supplier_name) from purchase_orders where id = '${data.id}'`)),
    [null, 'Short Lived Ltd']);
  // Received is a record of intent only: no stock moves.
  const before = count('stock_movements', `owner_id = '${A.id}'`);
  assert.equal((await M.c.from('purchase_orders').update({ status: 'received' }).eq('id', data.id)).error, null);
  assert.equal(count('stock_movements', `owner_id = '${A.id}'`), before);
  const del = await M.c.from('purchase_orders').delete().eq('id', data.id);
  assert.equal(del.error, null, del.error?.message);
  assert.equal(count('purchase_orders', `id = '${data.id}'`), 0);
  assert.equal(count('po_items', `po_id = '${data.id}'`), 0);
});
