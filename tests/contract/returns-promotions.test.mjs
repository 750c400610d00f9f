// Customer returns and promotion campaigns through the real client against
// the real backend: what a branch may write on a return, the owner's
// decision (the units put back exactly once, nothing else moved), a replay
// under the same client id, and the campaign rules. Two owners (A, B); A's
// branch with its manager M, made by create_branch. Effects are read from
// the database directly.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';
import { skip, client, sql, uniqueEmail } from './support/backend-harness.mjs';

const PASSWORD = 'returns-pass-1';
const one = (q) => sql(q);

let A; let B; let M; let branch; let bBranch;

async function owner(tag) {
  const c = client();
  const { data, error } = await c.auth.signUp({ email: uniqueEmail(tag), password: PASSWORD });
  assert.equal(error, null);
  return { c, id: data.user.id };
}

async function newBranch(who, managerEmail = null) {
  const { data, error } = await who.c.rpc('create_branch', {
    p_id: randomUUID(), p_name: 'CITY', p_location: 'Main Rd', p_manager: 'Juma', p_target: 0,
    p_currency: 'KES', p_manager_email: managerEmail, p_manager_password: managerEmail ? PASSWORD : null,
  });
  assert.equal(error, null, error?.message);
  return data;
}

async function item(quantity, extra = {}) {
  const { data, error } = await A.c.rpc('create_branch_item', {
    p_branch_id: branch, p_name: `Kettle ${randomUUID().slice(0, 6)}`, p_price: 5000, p_cost_price: 3000,
    p_quantity: quantity, ...extra,
  });
  assert.equal(error, null, error?.message);
  return data;
}

async function file(fields, c = M.c) {
  const { data, error } = await c.from('product_returns').insert({
    id: randomUUID(), branch_id: branch, quantity: 1, return_amount: 2500, reason: 'defective', restock: true, ...fields,
  }).select().single();
  assert.equal(error, null, error?.message);
  return data;
}

const stock = (id) => Number(one(`select quantity from inventory where id = '${id}'`));

before(async () => {
  if (skip) return;
  A = await owner('ret-a');
  B = await owner('ret-b');
  const email = uniqueEmail('ret-m');
  const made = await newBranch(A, email);
  branch = made.id;
  bBranch = (await newBranch(B)).id;
  const c = client();
  const { error } = await c.auth.signInWithPassword({ email, password: PASSWORD });
  assert.equal(error, null);
  M = { c, id: made.manager_id };
});

after(() => {
  if (skip || !A) return;
  sql(`delete from auth.users where id in ('${A.id}', '${B.id}'${M?.id ? `, '${M.id}'` : ''});`);
});

describe('what a branch may write on a return', { skip }, () => {
  test('refused: filing it approved, deciding it, withdrawing or changing it once decided, a refund of 0 or less', async () => {
    const kettle = await item(3);
    const pending = await file({ item_name: kettle.name });
    const decided = await file({ item_name: kettle.name });
    assert.equal((await A.c.rpc('decide_return', { p_return_id: decided.id, p_status: 'rejected', p_version: decided.updated_at })).error, null);
    const cases = [
      ['files an approved return', () => M.c.from('product_returns').insert({ branch_id: branch, item_name: kettle.name, quantity: 1, return_amount: 10, status: 'approved' }), '42501'],
      ['approves its pending return', () => M.c.from('product_returns').update({ status: 'approved' }).eq('id', pending.id), '42501'],
      ['rejects its pending return', () => M.c.from('product_returns').update({ status: 'rejected' }).eq('id', pending.id), '42501'],
      ['deletes a decided return', () => M.c.from('product_returns').delete().eq('id', decided.id), '42501'],
      ['reopens a decided return', () => M.c.from('product_returns').update({ status: 'pending' }).eq('id', decided.id), '42501'],
      ['files a refund of 0', () => M.c.from('product_returns').insert({ branch_id: branch, item_name: 'x', quantity: 1, return_amount: 0 }), '22023'],
      ['files a negative refund', () => M.c.from('product_returns').insert({ branch_id: branch, item_name: 'x', quantity: 1, return_amount: -50 }), '22023'],
      ['decides through the owner\'s procedure', () => M.c.rpc('decide_return', { p_return_id: pending.id, p_status: 'approved', p_version: pending.updated_at }), '42501'],
    ];
    for (const [what, act, code] of cases) {
      const { error } = await act();
      assert.equal(error?.code, code, `a branch ${what}: ${error?.message ?? 'accepted'}`);
    }
    assert.equal(one(`select string_agg(status, ',' order by status) from product_returns where id in ('${pending.id}', '${decided.id}')`), 'pending,rejected');
    assert.equal(one(`select count(*) from product_returns where branch_id = '${branch}' and item_name = 'x'`), '0');
    assert.equal(stock(kettle.id), 3, 'nothing was put back');
    // what it may do: withdraw a pending return
    assert.equal((await M.c.from('product_returns').delete().eq('id', pending.id)).error, null);
    assert.equal(one(`select count(*) from product_returns where id = '${pending.id}'`), '0');
  });

  test('a service is stored without restock even when the box was ticked', async () => {
    const row = await file({ item_name: 'Repair', item_type: 'service', restock: true });
    assert.equal(row.restock, false);
    assert.equal(row.status, 'pending');
  });

  test('a replay under the client id the return was filed with is the same return', async () => {
    const kettle = await item(1);
    const id = randomUUID();
    const send = () => M.c.from('product_returns').upsert({ id, branch_id: branch, item_name: kettle.name, quantity: 1, return_amount: 900, status: 'pending' },
      { onConflict: 'id', ignoreDuplicates: true });
    assert.equal((await send()).error, null);
    assert.equal((await send()).error, null);
    assert.equal(one(`select count(*) from product_returns where id = '${id}'`), '1');
  });
});

describe('the owner decides a return', { skip }, () => {
  test('approval with restock adds exactly the returned units once, with one "return" movement; the sale is untouched', async () => {
    const kettle = await item(4);
    const sale = await A.c.rpc('create_sale', {
      p_branch_id: branch, p_customer: 'Neema', p_items: `1x ${kettle.name}`, p_amount: 5000, p_payment: 'cash',
      p_product_id: kettle.id, p_qty: 1, p_price_type: 'retail', p_client_tx_id: randomUUID(),
    });
    assert.equal(sale.error, null, sale.error?.message);
    assert.equal(stock(kettle.id), 3);
    const ret = await file({ item_name: kettle.name.toLowerCase(), quantity: 2, return_amount: 5000, sale_id: sale.data.id });
    const decide = () => A.c.rpc('decide_return', { p_return_id: ret.id, p_status: 'approved', p_version: ret.updated_at });
    const first = await decide();
    assert.equal(first.error, null, first.error?.message);
    assert.equal(first.data.status, 'approved');
    const again = await decide();
    assert.equal(again.error, null);
    // the owner cannot undo and redo it either
    assert.equal((await A.c.from('product_returns').update({ status: 'pending' }).eq('id', ret.id)).error?.code, '22023');
    assert.equal(stock(kettle.id), 5);
    assert.equal(one(`select string_agg(movement_type || ':' || quantity || ':' || previous_quantity || '>' || new_quantity, ',')
      from stock_movements where item_id = '${kettle.id}' and movement_type = 'return'`), 'return:2:3>5');
    assert.equal(one(`select amount || ':' || quantity from sales where id = '${sale.data.id}'`), '5000:1');
  });

  test('a rejection, or a return without restock, puts nothing back', async () => {
    const kettle = await item(2);
    const rejected = await file({ item_name: kettle.name });
    const kept = await file({ item_name: kettle.name, restock: false });
    for (const [r, status] of [[rejected, 'rejected'], [kept, 'approved']]) {
      const { error } = await A.c.rpc('decide_return', { p_return_id: r.id, p_status: status, p_version: r.updated_at });
      assert.equal(error, null, error?.message);
    }
    assert.equal(stock(kettle.id), 2);
    assert.equal(one(`select count(*) from stock_movements where item_id = '${kettle.id}' and movement_type = 'return'`), '0');
  });

  test('another owner cannot decide it, and a status outside the two is refused', async () => {
    const ret = await file({ item_name: 'Cup' });
    const stranger = await B.c.rpc('decide_return', { p_return_id: ret.id, p_status: 'approved', p_version: ret.updated_at });
    assert.match(stranger.error?.message ?? '', /Return not found/);
    const odd = await A.c.rpc('decide_return', { p_return_id: ret.id, p_status: 'pending', p_version: ret.updated_at });
    assert.equal(odd.error?.code, '22023');
    assert.equal(one(`select status from product_returns where id = '${ret.id}'`), 'pending');
  });
});

describe('promotion campaigns', { skip }, () => {
  const campaign = (fields) => ({ name: 'Weekend 15%', discount_type: 'percentage', discount_value: 15, is_active: true, ...fields });

  test('refused: a percentage outside (0, 100], a value of 0, another business as owner or branch, a branch manager', async () => {
    const cases = [
      ['101%', () => A.c.from('promotions').insert(campaign({ owner_id: A.id, discount_value: 101 })), '22023'],
      ['0%', () => A.c.from('promotions').insert(campaign({ owner_id: A.id, discount_value: 0 })), '22023'],
      ['a negative fixed amount', () => A.c.from('promotions').insert(campaign({ owner_id: A.id, discount_type: 'fixed', discount_value: -500 })), '22023'],
      ['an unknown type', () => A.c.from('promotions').insert(campaign({ owner_id: A.id, discount_type: 'bogo' })), '22023'],
      ['another business\'s branch', () => A.c.from('promotions').insert(campaign({ owner_id: A.id, branch_id: bBranch })), '42501'],
      ['another owner\'s id', () => A.c.from('promotions').insert(campaign({ owner_id: B.id })), '42501'],
      ['a branch manager\'s campaign', () => M.c.from('promotions').insert(campaign({ branch_id: branch })), '42501'],
    ];
    for (const [what, act, code] of cases) {
      const { error } = await act();
      assert.equal(error?.code, code, `${what}: ${error?.message ?? 'accepted'}`);
    }
    assert.equal(one(`select count(*) from promotions where owner_id in ('${A.id}', '${B.id}')`), '0');
  });

  test('accepted: 100% for all branches and a fixed amount for the own branch; the manager reads both and cannot pause them', async () => {
    const all = await A.c.from('promotions').insert(campaign({ owner_id: A.id, discount_value: 100 })).select().single();
    assert.equal(all.error, null, all.error?.message);
    const own = await A.c.from('promotions').insert(campaign({ owner_id: A.id, branch_id: branch, discount_type: 'fixed', discount_value: 5000, min_amount: null }))
      .select().single();
    assert.equal(own.error, null, own.error?.message);
    const read = await M.c.from('promotions').select('id').in('id', [all.data.id, own.data.id]);
    assert.equal(read.data?.length, 2);
    await M.c.from('promotions').update({ is_active: false }).eq('id', own.data.id);
    assert.equal(one(`select is_active from promotions where id = '${own.data.id}'`), 't');
    // B never sees A's campaigns
    assert.equal((await B.c.from('promotions').select('id').eq('id', all.data.id)).data?.length, 0);
  });
});
