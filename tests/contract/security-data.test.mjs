// Attacks on the business data through the real client: REST writes that
// name what the server decides (stock movements, branch e-mails, PINs,
// authors, transfer targets) and procedures fed hostile arguments. Each case
// checks the refusal (or the server's own value) and that nothing else
// changed: stock, PIN hashes, another owner's requests. Two owners (A, B)
// and A's branch manager (M) are made through the client; assertions read
// the database directly.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';
import { createClient } from '@supabase/supabase-js';
import WebSocket from 'ws';
import { skip, client, sql, keys, BACKEND, uniqueEmail } from './support/backend-harness.mjs';
import { fetchFrom } from './support/from-address.mjs';

const lit = (s) => `'${String(s).replace(/'/g, "''")}'`;
const PASSWORD = 'security-pass-1';
const anonFrom = (address) => createClient(BACKEND, keys().anon_key, {
  auth: { persistSession: false, autoRefreshToken: false, detectSessionInUrl: false },
  realtime: { transport: WebSocket },
  global: { fetch: fetchFrom(address) },
});

let A; let B; let M;
let a1; let a2; let bB;
const stock = (id) => Number(sql(`select quantity from inventory where id = '${id}'`));
const pinHash = (branch) => sql(`select coalesce((select pin_hash from orv.branch_pins where branch_id = '${branch}'), '')`);
const pinIs = (branch, pin) => sql(`select coalesce((select pin_hash = crypt(${lit(pin)}, pin_hash) from orv.branch_pins where branch_id = '${branch}'), false)`) === 't';

async function owner(tag) {
  const c = client();
  const email = uniqueEmail(tag);
  const { data, error } = await c.auth.signUp({ email, password: PASSWORD, options: { data: { business_name: `${tag} Ltd` } } });
  assert.equal(error, null);
  return { c, email, id: data.user.id };
}

async function newItem(quantity = 10) {
  const id = randomUUID();
  const { error } = await A.c.from('inventory').insert({ id, branch_id: a1, name: `Soap ${id.slice(0, 4)}`, quantity, retail_price: 1000, cost_price: 600 });
  assert.equal(error, null);
  return id;
}

before(async () => {
  if (skip) return;
  A = await owner('sec-a');
  B = await owner('sec-b');
  a1 = randomUUID(); a2 = randomUUID(); bB = randomUUID();
  for (const [c, id, name, pin] of [[A.c, a1, 'Main Till', '111111'], [A.c, a2, 'Second Till', '222222'], [B.c, bB, 'B Till', '333333']]) {
    assert.equal((await c.from('branches').insert({ id, name, pin })).error, null);
  }
  const email = uniqueEmail('sec-m');
  const made = await A.c.rpc('create_branch_manager', { mgr_email: email, mgr_password: PASSWORD, mgr_meta: {}, p_branch_id: a1 });
  assert.equal(made.error, null);
  M = { c: client(), email, id: made.data };
  assert.equal((await M.c.auth.signInWithPassword({ email, password: PASSWORD })).error, null);
});

after(() => {
  if (skip || !A) return;
  sql(`delete from orv.rate_hits where bucket like 'access_request_from:127.0.0.%' or bucket like ${lit('access_request:%contract.test')};
delete from public.sys_tickets where user_id in ('${A.id}', '${B.id}');
delete from auth.users where id in ('${A.id}', '${B.id}', '${M.id}');`);
});

describe('REST writes', { skip }, () => {
  test('M4: a forged "sale" movement cannot raise stock through a sale\'s deletion', async () => {
    const item = await newItem(10);
    const saleId = randomUUID();
    const reference = `SALE-${saleId.slice(0, 8).toUpperCase()}`;
    for (const [who, c] of [['manager', M.c], ['owner', A.c]]) {
      for (const type of ['sale', 'Sale', ' SALE ']) {
        const forged = await c.from('stock_movements').insert({
          branch_id: a1, item_id: item, item_name: 'Soap', movement_type: type, quantity: 1000, reference_no: reference,
        });
        assert.ok(forged.error, `${who} may not write a ${JSON.stringify(type)} movement`);
        assert.equal(forged.error.code, '42501');
      }
    }
    // a movement of another kind, turned into a sale afterwards
    const adj = randomUUID();
    assert.equal((await A.c.from('stock_movements').insert({ id: adj, branch_id: a1, item_id: item, movement_type: 'adjustment', quantity: 1000, reference_no: reference })).error, null);
    const turned = await A.c.from('stock_movements').update({ movement_type: 'sale' }).eq('id', adj);
    assert.equal(turned.error.code, '42501');
    // the rest of the attack: a sale with that id, inserted and deleted
    assert.equal((await M.c.from('sales').insert({ id: saleId, branch_id: a1, amount: 1, items: '1x Soap' })).error, null);
    assert.equal((await M.c.from('sales').delete().eq('id', saleId)).error, null);
    assert.equal(stock(item), 10, 'stock unchanged');
    assert.equal(sql(`select count(*) from stock_movements where item_id = '${item}' and movement_type = 'sale'`), '0');
  });

  test('M4: deleting a sale gives back exactly what create_sale took, once', async () => {
    const item = await newItem(10);
    const tx = randomUUID();
    const sold = await M.c.rpc('create_sale', {
      p_branch_id: a1, p_customer: 'Walk-in', p_items: '3x Soap', p_amount: 3000, p_payment: 'cash',
      p_product_id: item, p_qty: 3, p_price_type: 'retail', p_client_tx_id: tx,
    });
    assert.equal(sold.error, null);
    assert.equal(stock(item), 7);
    assert.equal((await M.c.from('sales').delete().eq('id', tx)).error, null);
    assert.equal(stock(item), 10);
    assert.equal(sql(`select count(*) from orv.sale_deductions where sale_id = '${tx}'`), '0');
    // a new sale under the deleted id deducts again; nothing is given twice
    await M.c.from('sales').insert({ id: tx, branch_id: a1, amount: 1 });
    await M.c.from('sales').delete().eq('id', tx);
    assert.equal(stock(item), 10);
  });

  test('M5: a branch takes the owner e-mail and creation time from the server; another owner\'s PIN requests stay theirs', async () => {
    const trap = randomUUID();
    const ins = await B.c.from('branches').insert({ id: trap, name: 'Main Till', owner_email: A.email, created_at: '2000-01-01T00:00:00Z' }).select('owner_email, created_at').single();
    assert.equal(ins.error, null);
    assert.equal(ins.data.owner_email, B.email);
    assert.ok(new Date(ins.data.created_at) > new Date(Date.now() - 3600e3), 'created_at is the server clock');
    const upd = await B.c.from('branches').update({ owner_email: A.email, created_at: '2000-01-01T00:00:00Z' }).eq('id', trap).select('owner_email, created_at').single();
    assert.equal(upd.data.owner_email, B.email);
    assert.equal(upd.data.created_at, ins.data.created_at);

    const asked = await anonFrom('127.0.0.20').rpc('request_branch_access', { p_owner_email: A.email, p_branch_name: 'main till' });
    assert.equal(asked.data.success, true);
    const seenByA = await A.c.from('access_requests').select('id, branch_id').eq('id', asked.data.id);
    assert.deepEqual(seenByA.data, [{ id: asked.data.id, branch_id: a1 }]);
    const seenByB = await B.c.from('access_requests').select('id');
    assert.deepEqual(seenByB.data, [], 'the other owner sees none of it');
  });

  test('L1: an ignore-duplicates insert naming another business\'s branch leaves its PIN alone', async () => {
    const before = pinHash(a1);
    assert.ok(pinIs(a1, '111111'));
    const res = await B.c.from('branches').upsert({ id: a1, name: 'Hijack', pin: '999999' }, { ignoreDuplicates: true });
    assert.equal(res.error, null, 'the conflicting row is skipped');
    assert.equal(pinHash(a1), before, 'PIN hash unchanged');
    assert.equal(sql(`select name from branches where id = '${a1}'`), 'Main Till');
    // merge-duplicates on someone else's row is refused outright
    const merge = await B.c.from('branches').upsert({ id: a1, name: 'Hijack', pin: '999999' });
    assert.ok(merge.error);
    assert.equal(pinHash(a1), before);
    // the owner's own writes still set the PIN: update, and upsert of the own row
    assert.equal((await A.c.from('branches').update({ pin: '444444' }).eq('id', a2)).error, null);
    assert.ok(pinIs(a2, '444444'));
    assert.equal((await A.c.from('branches').upsert({ id: a2, name: 'Second Till', pin: '555555' })).error, null);
    assert.ok(pinIs(a2, '555555'));
    assert.equal(sql(`select count(*) from branches where pin is not null`), '0', 'the PIN is never stored in the row');
  });

  test('L6: authors of messages and tickets are the caller', async () => {
    const cases = [
      ['manager posing as the owner', M.c, { sender_id: A.id, sender_role: 'owner', branch_id: a1 }, a1, 'branch'],
      ['owner posing as the branch', A.c, { sender_id: a1, sender_role: 'branch', branch_id: a1 }, A.id, 'owner'],
      ['owner posing as the other business', A.c, { sender_id: B.id, sender_role: 'owner', is_group: true }, A.id, 'owner'],
    ];
    for (const [name, c, forged, id, role] of cases) {
      const { data, error } = await c.from('messages').insert({ content: name, ...forged }).select('id, sender_id, sender_role').single();
      assert.equal(error, null, name);
      assert.equal(data.sender_id, id, name);
      assert.equal(data.sender_role, role, name);
    }
    // the recipient marks the owner's message read; the sender cannot be changed on the way
    const { data: msg } = await A.c.from('messages').insert({ content: 'hello', branch_id: a1 }).select('id').single();
    const upd = await M.c.from('messages').update({ is_read: true, sender_id: a1, sender_role: 'branch' }).eq('id', msg.id).select('sender_id, sender_role, is_read').single();
    assert.equal(upd.error, null);
    assert.deepEqual(upd.data, { sender_id: A.id, sender_role: 'owner', is_read: true });

    const ticket = randomUUID();
    assert.equal((await A.c.from('sys_tickets').insert({ id: ticket, user_id: B.id, user_email: B.email, subject: 's', message: 'm' }, { returning: 'minimal' })).error, null);
    assert.equal(sql(`select user_id || ' ' || user_email from sys_tickets where id = '${ticket}'`), `${A.id} ${A.email}`);
  });

  test('L7: a transfer cannot name another business\'s branch', async () => {
    for (const [name, c, from, to] of [['owner, to B', A.c, a1, bB], ['manager, to B', M.c, a1, bB], ['owner, from B', A.c, bB, a1]]) {
      const id = randomUUID();
      const res = await c.from('stock_transfers').insert({ id, from_branch_id: from, to_branch_id: to, item_name: 'Soap', quantity: 5 });
      assert.ok(res.error, name);
      assert.equal(sql(`select count(*) from stock_transfers where id = '${id}'`), '0', name);
    }
    const own = randomUUID();
    assert.equal((await A.c.from('stock_transfers').insert({ id: own, from_branch_id: a1, to_branch_id: a2, item_name: 'Soap', quantity: 5 })).error, null);
    const moved = await A.c.from('stock_transfers').update({ to_branch_id: bB }).eq('id', own);
    assert.ok(moved.error, 'nor be redirected there later');
    assert.equal(sql(`select to_branch_id from stock_transfers where id = '${own}'`), a2);
  });
});

describe('procedures', { skip }, () => {
  test('L8: sale and expense amounts must be finite and not negative', async () => {
    const item = await newItem(10);
    const sales = () => sql(`select count(*) from sales where branch_id = '${a1}'`);
    const expenses = () => sql(`select count(*) from expenses where branch_id = '${a1}'`);
    const salesBefore = sales();
    const expensesBefore = expenses();
    const cases = [['NaN', 'NaN'], ['Infinity', 'Infinity'], ['-Infinity', '-Infinity'], ['negative', -5]];
    for (const [name, amount] of cases) {
      const s = await M.c.rpc('create_sale', {
        p_branch_id: a1, p_customer: '', p_items: '1x Soap', p_amount: amount, p_payment: 'cash',
        p_product_id: item, p_qty: 1, p_price_type: 'retail', p_client_tx_id: randomUUID(),
      });
      assert.ok(s.error, `sale ${name}`);
      assert.match(s.error.message, /invalid amount/, `sale ${name}`);
      const e = await A.c.rpc('create_expense', { p_branch_id: a1, p_category: 'other', p_description: name, p_amount: amount, p_client_tx_id: randomUUID() });
      assert.ok(e.error, `expense ${name}`);
      assert.match(e.error.message, /invalid amount/, `expense ${name}`);
    }
    for (const qty of ['NaN', 'Infinity']) {
      const s = await M.c.rpc('create_sale', {
        p_branch_id: a1, p_customer: '', p_items: 'Soap', p_amount: 1000, p_payment: 'cash',
        p_product_id: item, p_qty: qty, p_price_type: 'retail', p_client_tx_id: randomUUID(),
      });
      assert.ok(s.error, `quantity ${qty}`);
      assert.match(s.error.message, /invalid quantity/);
    }
    // Written straight into the tables, the same amounts are refused too.
    for (const [name, amount] of cases.slice(0, 3)) {
      const s = await A.c.from('sales').insert({ id: randomUUID(), branch_id: a1, items: '1x Soap', amount, payment_method: 'cash' });
      assert.equal(s.error?.code, '23514', `direct sale ${name}: ${s.error?.message}`);
      const e = await A.c.from('expenses').insert({ id: randomUUID(), branch_id: a1, category: 'other', description: name, amount });
      assert.equal(e.error?.code, '23514', `direct expense ${name}: ${e.error?.message}`);
    }
    assert.equal(sales(), salesBefore);
    assert.equal(expenses(), expensesBefore);
    assert.equal(stock(item), 10);
    // a sound sale and expense still go through
    assert.equal((await M.c.rpc('create_sale', {
      p_branch_id: a1, p_customer: '', p_items: '1x Soap', p_amount: 1000.5, p_payment: 'cash',
      p_product_id: item, p_qty: 1, p_price_type: 'retail', p_client_tx_id: randomUUID(),
    })).error, null);
    assert.equal((await A.c.rpc('create_expense', { p_branch_id: a1, p_category: 'other', p_description: 'ok', p_amount: 0, p_client_tx_id: randomUUID() })).error, null);
    assert.equal(stock(item), 9);
  });

  test('L10: access requests are limited per address and per owner, not for everybody', async () => {
    const flood = anonFrom('127.0.0.21');
    let refused = null;
    for (let i = 0; i < 31 && !refused; i++) {
      const r = await flood.rpc('request_branch_access', { p_owner_email: `nobody-${randomUUID().slice(0, 8)}@contract.test`, p_branch_name: 'x' });
      if (r.error) refused = { at: i, message: r.error.message };
    }
    assert.deepEqual(refused, { at: 30, message: 'Too many requests. Please try again later.' });
    // everybody else is still served
    const other = await anonFrom('127.0.0.22').rpc('request_branch_access', { p_owner_email: B.email, p_branch_name: 'B Till' });
    assert.equal(other.data.success, true);
    // one owner's requests: five per ten minutes, whatever the address
    let last;
    for (let i = 0; i < 5; i++) {
      last = await anonFrom(`127.0.0.${30 + i}`).rpc('request_branch_access', { p_owner_email: B.email, p_branch_name: 'B Till' });
    }
    assert.ok(last.error);
    assert.match(last.error.message, /Too many requests/);
    const pending = sql(`select count(*) from access_requests where owner_id = '${B.id}' and status = 'pending'`);
    assert.equal(pending, '1', 'one pending request per branch, reused');
    const stillA = await anonFrom('127.0.0.40').rpc('request_branch_access', { p_owner_email: A.email, p_branch_name: 'Second Till' });
    assert.equal(stillA.data.success, true, 'another owner is unaffected');
  });
});
