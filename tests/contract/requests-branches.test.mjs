// Branch requests, their approval, and branch management, through the real
// client against the real backend. Two owners (A, B) and A's branch manager
// (M, made with the branch by create_branch). Each case checks the refusal
// or the effect, and that nothing was done twice or half: assertions read
// the database directly.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';
import { skip, client, sql, uniqueEmail } from './support/backend-harness.mjs';

const PASSWORD = 'branch-pass-1';
const lit = (s) => `'${String(s).replace(/'/g, "''")}'`;
const count = (q) => Number(sql(`select count(*) from (${q}) x`));
const one = (q) => sql(q);

let A; let B; let M; let branch;

async function owner(tag) {
  const c = client();
  const email = uniqueEmail(tag);
  const { data, error } = await c.auth.signUp({ email, password: PASSWORD });
  assert.equal(error, null);
  return { c, email, id: data.user.id };
}

async function signIn(email, password = PASSWORD) {
  const c = client();
  const { error } = await c.auth.signInWithPassword({ email, password });
  return { c, error };
}

async function newBranch(who, { manager = false, name = 'till' } = {}) {
  const email = manager ? uniqueEmail('mgr') : null;
  const { data, error } = await who.c.rpc('create_branch', {
    p_id: randomUUID(), p_name: name, p_location: 'Market St', p_manager: 'Asha', p_target: 0,
    p_currency: 'KES', p_manager_email: email, p_manager_password: manager ? PASSWORD : null,
  });
  assert.equal(error, null, error?.message);
  return { row: data, email };
}

async function request(type, metadata, c = M.c, id = randomUUID()) {
  const { error } = await c.from('requests').insert({
    id, branch_id: branch, type, subject: `${type} please`, message: 'see metadata', metadata,
  });
  assert.equal(error, null, error?.message);
  return id;
}

async function item(quantity, extra = {}) {
  const { data, error } = await A.c.rpc('create_branch_item', {
    p_branch_id: branch, p_name: `Soap ${randomUUID().slice(0, 4)}`, p_price: 1000, p_cost_price: 600,
    p_quantity: quantity, ...extra,
  });
  assert.equal(error, null, error?.message);
  return data;
}

const status = (id) => one(`select status from requests where id = '${id}'`);

// The version of a request as the owner reads it, and an approval that names it.
async function seen(id) {
  const { data, error } = await A.c.from('requests').select('updated_at').eq('id', id).single();
  assert.equal(error, null, error?.message);
  return data.updated_at;
}
async function approve(id, c = A.c) {
  return c.rpc('approve_request', { p_request_id: id, p_version: await seen(id) });
}

before(async () => {
  if (skip) return;
  A = await owner('rb-a');
  B = await owner('rb-b');
  const made = await newBranch(A, { manager: true, name: 'WESTSIDE' });
  branch = made.row.id;
  const signed = await signIn(made.email);
  assert.equal(signed.error, null);
  M = { c: signed.c, email: made.email, id: made.row.manager_id };
  // sales, stock and expenses all need the owner's approval in this business
  sql(`update branches set preferences = '{"sales_add": false, "inventory_add": false, "inventory_update": false, "expenses_add": false, "customers_add": false}' where id = '${branch}'`);
});

after(() => {
  if (skip || !A) return;
  sql(`delete from auth.users where id in ('${A.id}', '${B.id}'${M?.id ? `, '${M.id}'` : ''});`);
});

describe('creating a branch with its manager', { skip }, () => {
  test('the branch and the manager account are made together; the target falls back to 10000', () => {
    const row = JSON.parse(one(`select to_jsonb(b) from branches b where id = '${branch}'`));
    assert.equal(row.name, 'WESTSIDE');
    assert.equal(row.target, 10000);
    assert.equal(row.manager_email, M.email);
    assert.equal(one(`select raw_app_meta_data ->> 'role' from auth.users where id = '${row.manager_id}'`), 'branch_manager');
  });

  test('a manager e-mail that is taken leaves no branch behind', async () => {
    const id = randomUUID();
    const { error } = await A.c.rpc('create_branch', {
      p_id: id, p_name: 'Dup', p_manager_email: B.email, p_manager_password: PASSWORD,
    });
    assert.ok(error);
    assert.equal(count(`select 1 from branches where id = '${id}'`), 0);
  });
});

describe('approval happens once', { skip }, () => {
  test('a sale request approved twice at once records one sale with the branch\'s client id', async () => {
    const soap = await item(10);
    const tx = randomUUID();
    const id = await request('sales_add', {
      customer: 'Juma', items: '2x Soap', amount: 2000, payment: 'cash', productId: soap.id, qty: 2,
      price_type: 'retail', client_tx_id: tx,
      cart_items: [{ product_id: soap.id, name: soap.name, qty: 2, subtotal: 2000 }],
    });
    const version = await seen(id);
    const answers = await Promise.all([1, 2].map(() => A.c.rpc('approve_request', { p_request_id: id, p_version: version })));
    for (const a of answers) assert.equal(a.error, null, a.error?.message);
    assert.deepEqual(answers.map((a) => a.data.performed).sort(), [false, true]);
    assert.equal(count(`select 1 from sales where client_tx_id = '${tx}'`), 1);
    assert.equal(one(`select quantity from inventory where id = '${soap.id}'`), '8');
    assert.equal(status(id), 'approved');
    const again = await approve(id);
    assert.equal(again.data.performed, false);
    assert.equal(count(`select 1 from sales where client_tx_id = '${tx}'`), 1);
  });

  test('an approved sale of 2.5 units takes exactly 2.5 from stock', async () => {
    const rice = await item(10);
    const tx = randomUUID();
    const id = await request('sales_add', {
      customer: 'Juma', items: '2.5x Rice', amount: 2500, payment: 'cash', productId: rice.id, qty: 2.5, price_type: 'retail', client_tx_id: tx,
    });
    const { error } = await approve(id);
    assert.equal(error, null, error?.message);
    assert.equal(one(`select quantity from inventory where id = '${rice.id}'`), '7.5');
    assert.equal(one(`select quantity from sales where client_tx_id = '${tx}'`), '2.5');
  });

  test('an action that fails leaves the request pending and records nothing', async () => {
    const soap = await item(1);
    const tx = randomUUID();
    const id = await request('sales_add', {
      customer: 'Juma', items: '5x Soap', amount: 5000, payment: 'cash', client_tx_id: tx,
      cart_items: [{ product_id: soap.id, name: soap.name, qty: 5, subtotal: 5000 }],
    });
    const { error } = await approve(id);
    assert.match(error.message, /Insufficient stock/);
    assert.equal(status(id), 'pending');
    assert.equal(count(`select 1 from sales where client_tx_id = '${tx}'`), 0);
  });

  test('a sale request without a readable amount is refused, not recorded as 0', async () => {
    const tx = randomUUID();
    const id = await request('sales_add', { customer: 'Juma', items: '1x Soap', amount: '1,000', client_tx_id: tx });
    const { error } = await approve(id);
    assert.match(error?.message ?? '', /no amount/);
    assert.equal(status(id), 'pending');
    assert.equal(count(`select 1 from sales where client_tx_id = '${tx}'`), 0);
  });

  test('a request whose approval acts cannot be marked approved by a plain write', async () => {
    const id = await request('expenses_add', { category: 'Rent', description: 'May rent', amount: 300 });
    const { error } = await A.c.from('requests').update({ status: 'approved' }).eq('id', id);
    assert.equal(error?.code, '42501');
    assert.equal(status(id), 'pending');
    const ok = await approve(id);
    assert.equal(ok.error, null);
    assert.equal(count(`select 1 from expenses where branch_id = '${branch}' and description = 'May rent' and amount = 300`), 1);
  });

  test('an approved stock request keeps its quantity and writes the purchase and the movement', async () => {
    const id = await request('inventory_add', {
      name: 'Rice 5kg', sku: 'RICE5', category: 'Food', price: 9000, quantity: 24, min_threshold: 4,
      cost_price: 7000, supplier: '',
    });
    const { data, error } = await approve(id);
    assert.equal(error, null, error?.message);
    const made = data.record.item;
    assert.equal(Number(made.quantity), 24);
    assert.equal(one(`select count(*) || ':' || sum(quantity) || ':' || min(supplier_info) from inventory_purchases where request_id = '${id}'`), '1:24:Unknown');
    assert.equal(one(`select previous_quantity || '>' || new_quantity from stock_movements where item_id = '${made.id}'`), '0>24');
  });

  test('another owner cannot approve, and learns nothing about the request', async () => {
    const id = await request('general', null);
    const { error } = await B.c.rpc('approve_request', { p_request_id: id, p_version: one(`select to_json(updated_at) #>> '{}' from requests where id = '${id}'`) });
    assert.match(error.message, /Request not found/);
    assert.equal(status(id), 'pending');
  });
});

describe('approval performs the version the owner read', { skip }, () => {
  test('an expense raised by the branch after the owner read it is refused; nothing is recorded', async () => {
    const id = await request('expenses_add', { category: 'Rent', description: 'Read as 100', amount: 100 });
    const version = await seen(id);
    const patched = await M.c.from('requests').update({ metadata: { category: 'Rent', description: 'Read as 100', amount: 99000 } }).eq('id', id);
    assert.equal(patched.error, null, 'the branch may still edit its pending request');
    const { error } = await A.c.rpc('approve_request', { p_request_id: id, p_version: version });
    assert.match(error?.message ?? '', /changed by the branch after you opened it/);
    assert.equal(status(id), 'pending');
    assert.equal(count(`select 1 from expenses where branch_id = '${branch}' and description = 'Read as 100'`), 0);
    // read again, the owner approves what is now there
    assert.equal((await approve(id)).error, null);
    assert.equal(one(`select amount from expenses where branch_id = '${branch}' and description = 'Read as 100'`), '99000');
  });

  test('an approval that names no version is refused', async () => {
    const id = await request('expenses_add', { category: 'Rent', description: 'No version', amount: 50 });
    const { error } = await A.c.rpc('approve_request', { p_request_id: id });
    assert.match(error?.message ?? '', /version/);
    assert.equal(status(id), 'pending');
  });

  test('after the approval the branch can no longer change what was approved', async () => {
    const id = await request('expenses_add', { category: 'Rent', description: 'Final 70', amount: 70 });
    assert.equal((await approve(id)).error, null);
    const { error } = await M.c.from('requests').update({ metadata: { category: 'Rent', description: 'Final 70', amount: 7000 } }).eq('id', id);
    assert.equal(error?.code, '42501');
    assert.equal(one(`select metadata ->> 'amount' from requests where id = '${id}'`), '70');
  });

  test('a sale request is recorded as its lines, not as the branch\'s text', async () => {
    const soap = await item(40);
    const tx = randomUUID();
    const id = await request('sales_add', {
      customer: 'Juma', items: '1x Soap', amount: 1000, payment: 'cash', client_tx_id: tx,
      cart_items: [{ product_id: soap.id, name: soap.name, qty: 30, subtotal: 1000 }],
    });
    assert.equal((await approve(id)).error, null);
    assert.equal(one(`select items from sales where client_tx_id = '${tx}'`), `30x ${soap.name}`);
    assert.equal(one(`select quantity from inventory where id = '${soap.id}'`), '10');
  });
});

describe('a customer return is decided in the version the owner read', { skip }, () => {
  async function filedReturn(quantity) {
    const soap = await item(5);
    const { data, error } = await M.c.from('product_returns').insert({
      branch_id: branch, item_name: soap.name, quantity, return_amount: 1000, restock: true, reason: 'Damaged',
    }).select().single();
    assert.equal(error, null, error?.message);
    return { soap, ret: data };
  }

  test('a return raised from 1 to 5,000 after the owner read it is refused and restocks nothing', async () => {
    const { soap, ret } = await filedReturn(1);
    assert.equal((await M.c.from('product_returns').update({ quantity: 5000 }).eq('id', ret.id)).error, null);
    const { error } = await A.c.rpc('decide_return', { p_return_id: ret.id, p_status: 'approved', p_version: ret.updated_at });
    assert.match(error?.message ?? '', /changed by the branch after you opened it/);
    assert.equal(one(`select status from product_returns where id = '${ret.id}'`), 'pending');
    assert.equal(one(`select quantity from inventory where id = '${soap.id}'`), '5');
  });

  test('an approved return restocks its units once and is no longer the branch\'s to change', async () => {
    const { soap, ret } = await filedReturn(2);
    const ok = await A.c.rpc('decide_return', { p_return_id: ret.id, p_status: 'approved', p_version: ret.updated_at });
    assert.equal(ok.error, null, ok.error?.message);
    assert.equal(one(`select quantity from inventory where id = '${soap.id}'`), '7');
    for (const act of [(c) => c.from('product_returns').update({ quantity: 5000 }).eq('id', ret.id),
      (c) => c.from('product_returns').delete().eq('id', ret.id)]) {
      assert.equal((await act(M.c)).error?.code, '42501');
    }
    assert.equal(one(`select quantity || ':' || status from product_returns where id = '${ret.id}'`), '2:approved');
    const twice = await A.c.rpc('decide_return', { p_return_id: ret.id, p_status: 'approved', p_version: ret.updated_at });
    assert.equal(twice.error, null);
    assert.equal(one(`select quantity from inventory where id = '${soap.id}'`), '7');
  });
});

describe('a stock request is approved only for what it can honestly make', { skip }, () => {
  test('half a unit is refused and no item is made', async () => {
    const id = await request('inventory_add', { name: 'Half soap', price: 100, quantity: 0.5, cost_price: 50 });
    const { error } = await approve(id);
    assert.match(error?.message ?? '', /whole number/);
    assert.equal(status(id), 'pending');
    assert.equal(count(`select 1 from inventory where branch_id = '${branch}' and name = 'Half soap'`), 0);
  });

  test('a request filed under an existing item\'s id books no purchase of that item\'s stock', async () => {
    const soap = await item(900);
    const id = await request('inventory_add', { name: 'Trojan', price: 100, quantity: 1, cost_price: 5000 }, M.c, soap.id);
    const { error } = await approve(id);
    assert.match(error?.message ?? '', /already used by an existing item/);
    assert.equal(count(`select 1 from inventory_purchases where inventory_id = '${soap.id}'`), 0);
    assert.equal(one(`select quantity from inventory where id = '${soap.id}'`), '900');
    assert.equal(status(id), 'pending');
  });
});

describe('Approve & Dispatch and Approve Adjustments move stock', { skip }, () => {
  async function linked(mainStock, branchQty) {
    const central = randomUUID();
    sql(`insert into central_inventory (id, owner_id, name, main_store_stock, cost_price, retail_price) values ('${central}', '${A.id}', 'Maize ${central.slice(0, 4)}', ${mainStock}, 800, 1200)`);
    const made = await A.c.rpc('create_branch_item', { p_branch_id: branch, p_name: `Maize ${central.slice(0, 4)}`, p_quantity: branchQty, p_central_item_id: central, p_price: 1200 });
    assert.equal(made.error, null, made.error?.message);
    return { central, itemId: made.data.id };
  }
  const restockRequest = (itemId, qty) => request('restock_request', { inventory_id: itemId, item_name: 'Maize', current_qty: 2, requested_qty: qty, suggested_qty: qty, reason: 'low' });

  test('approving a restock request dispatches the requested units from the main store', async () => {
    const { central, itemId } = await linked(10, 2);
    const id = await restockRequest(itemId, 4);
    const { error } = await approve(id);
    assert.equal(error, null, error?.message);
    assert.equal(status(id), 'approved');
    assert.equal(one(`select main_store_stock from central_inventory where id = '${central}'`), '6');
    assert.equal(one(`select quantity from inventory where id = '${itemId}'`), '6');
    assert.equal(one(`select previous_quantity || '>' || new_quantity || ':' || quantity from stock_movements where central_item_id = '${central}' and movement_type = 'dispatch'`), '2>6:4');
  });

  const refused = [
    ['more than the main store holds', 10, 50, /Insufficient main store stock/],
    ['a fraction', 10, 1.5, /whole number/],
  ];
  for (const [what, mainStock, qty, message] of refused) {
    test(`a restock request for ${what} is refused with the dispatch's text and moves nothing`, async () => {
      const { central, itemId } = await linked(mainStock, 2);
      const id = await restockRequest(itemId, qty);
      const { error } = await approve(id);
      assert.match(error?.message ?? '', message);
      assert.equal(status(id), 'pending');
      assert.equal(one(`select main_store_stock || ':' || (select quantity from inventory where id = '${itemId}') from central_inventory where id = '${central}'`), `${mainStock}:2`);
    });
  }

  test('a restock request for an item not stocked from the main store is refused', async () => {
    const soap = await item(3);
    const id = await restockRequest(soap.id, 4);
    const { error } = await approve(id);
    assert.match(error?.message ?? '', /not stocked from the main store/);
    assert.equal(status(id), 'pending');
    assert.equal(one(`select quantity from inventory where id = '${soap.id}'`), '3');
  });

  test('approving a stock take applies each variance with an adjustment movement', async () => {
    const short = await item(10);
    const over = await item(4);
    const even = await item(6);
    const id = await request('stock_take', { total_counted: 3, items_with_variance: 2, items: [
      { id: short.id, name: short.name, system_qty: 10, physical_qty: 7, variance: -3 },
      { id: over.id, name: over.name, system_qty: 4, physical_qty: 5, variance: 1 },
      { id: even.id, name: even.name, system_qty: 6, physical_qty: 6, variance: 0 },
    ] });
    const { error } = await approve(id);
    assert.equal(error, null, error?.message);
    const moves = (itemId) => one(`select coalesce(string_agg(previous_quantity || '>' || new_quantity, ','), '-') from stock_movements where item_id = '${itemId}' and movement_type = 'adjustment'`);
    assert.deepEqual([short, over, even].map((i) => one(`select quantity from inventory where id = '${i.id}'`)), ['7', '5', '6']);
    assert.deepEqual([short, over, even].map((i) => moves(i.id)), ['10>7', '4>5', '-']);
  });

  test('a stock take naming another branch\'s item is refused and changes nothing', async () => {
    const other = await newBranch(A, { name: 'elsewhere' });
    const foreign = await A.c.rpc('create_branch_item', { p_branch_id: other.row.id, p_name: 'Foreign', p_quantity: 9 });
    const id = await request('stock_take', { items: [{ id: foreign.data.id, name: 'Foreign', system_qty: 9, physical_qty: 0, variance: -9 }] });
    const { error } = await approve(id);
    assert.match(error?.message ?? '', /no longer in this branch/);
    assert.equal(one(`select quantity from inventory where id = '${foreign.data.id}'`), '9');
  });
});

describe('an item\'s master data is the owner\'s', { skip }, () => {
  const master = [
    ['name', { name: 'Renamed' }], ['sku', { sku: 'HACK-1' }], ['category', { category: 'Other' }],
    ['price', { price: 50 }], ['retail_price', { retail_price: 50 }], ['wholesale_price', { wholesale_price: 50 }],
    ['cost_price', { cost_price: 1 }], ['item_type', { item_type: 'service' }], ['unit', { unit: 'kg' }],
  ];
  for (const [column, patch] of master) {
    test(`a manager changing an item's ${column} is refused and nothing changes`, async () => {
      const soap = await item(5, { p_sku: 'SOAP-1', p_unit: 'pcs', p_wholesale_price: 900 });
      const before = one(`select to_jsonb(i) - 'updated_at' from inventory i where id = '${soap.id}'`);
      const { error } = await M.c.from('inventory').update(patch).eq('id', soap.id);
      assert.equal(error?.code, '42501', `${column} must be refused`);
      assert.equal(one(`select to_jsonb(i) - 'updated_at' from inventory i where id = '${soap.id}'`), before);
    });
  }

  test('a manager cannot delete an item; the alert level stays the branch\'s; the owner edits and deletes', async () => {
    const soap = await item(5);
    // the row rule gives a manager no delete on items: nothing is deleted
    const gone = await M.c.from('inventory').delete().eq('id', soap.id).select('id');
    assert.deepEqual(gone.data ?? [], []);
    assert.equal(count(`select 1 from inventory where id = '${soap.id}'`), 1);
    assert.equal((await M.c.from('inventory').update({ min_threshold: 2 }).eq('id', soap.id)).error, null);
    assert.equal(one(`select min_threshold from inventory where id = '${soap.id}'`), '2');
    assert.equal((await A.c.from('inventory').update({ retail_price: 1500, price: 1500 }).eq('id', soap.id)).error, null);
    assert.equal(one(`select retail_price from inventory where id = '${soap.id}'`), '1500');
    assert.equal((await A.c.from('inventory').delete().eq('id', soap.id)).error, null);
    assert.equal(count(`select 1 from inventory where id = '${soap.id}'`), 0);
  });
});

describe('a branch edits only what is pending and never decides', { skip }, () => {
  const cases = [
    ['edit the text of a decided request', (c, id) => c.from('requests').update({ message: 'changed' }).eq('id', id)],
    ['withdraw a decided request', (c, id) => c.from('requests').delete().eq('id', id)],
  ];
  for (const [what, act] of cases) {
    test(`a branch cannot ${what}`, async () => {
      const id = await request('general', null);
      assert.equal((await A.c.from('requests').update({ status: 'rejected', admin_response: 'No' }).eq('id', id)).error, null);
      const { error } = await act(M.c, id);
      assert.equal(error?.code, '42501');
      assert.equal(one(`select status || ':' || admin_response || ':' || message from requests where id = '${id}'`), 'rejected:No:see metadata');
    });
  }

  const decisions = [
    ['approve its own request', { status: 'approved' }],
    ['answer its own request', { admin_response: 'fine by me' }],
  ];
  for (const [what, patch] of decisions) {
    test(`a branch cannot ${what}`, async () => {
      const id = await request('general', null);
      const { error } = await M.c.from('requests').update(patch).eq('id', id);
      assert.equal(error?.code, '42501');
      assert.equal(one(`select status || ':' || coalesce(admin_response, '-') from requests where id = '${id}'`), 'pending:-');
    });
  }

  test('a branch cannot send a request already decided', async () => {
    const { error } = await M.c.from('requests').insert({ branch_id: branch, type: 'general', status: 'approved', admin_response: 'ok' });
    assert.equal(error?.code, '42501');
  });

  test('a pending request can be edited and withdrawn by its branch; a decision is final', async () => {
    const id = await request('general', null);
    assert.equal((await M.c.from('requests').update({ message: 'more detail' }).eq('id', id)).error, null);
    assert.equal((await A.c.from('requests').update({ status: 'rejected' }).eq('id', id)).error, null);
    const flip = await A.c.from('requests').update({ status: 'approved' }).eq('id', id);
    assert.ok(flip.error);
    assert.equal(status(id), 'rejected');
    const gone = await request('general', null);
    assert.equal((await M.c.from('requests').delete().eq('id', gone)).error, null);
    assert.equal(count(`select 1 from requests where id = '${gone}'`), 0);
  });
});

describe('a manager cannot change who runs the branch or what it may do', { skip }, () => {
  const forbidden = [
    ['preferences', { preferences: { sales_add: true, inventory_add: true } }, 'preferences::text'],
    ['owner_id', () => ({ owner_id: B.id }), 'owner_id::text'],
    ['manager_id', () => ({ manager_id: null }), 'manager_id::text'],
    ['manager_email', { manager_email: 'someone@else.test' }, 'manager_email'],
    ['pin', { pin: '123456' }, `coalesce((select pin_hash from orv.branch_pins where branch_id = b.id), '-')`],
    ['target', { target: 1 }, 'target::text'],
    ['status', { status: 'closed' }, 'status'],
    ['is_active', { is_active: false }, 'is_active::text'],
  ];
  for (const [column, patch, read] of forbidden) {
    test(`a manager writing ${column} is refused`, async () => {
      const before = one(`select ${read} from branches b where id = '${branch}'`);
      const body = typeof patch === 'function' ? patch() : patch;
      const { error } = await M.c.from('branches').update(body).eq('id', branch);
      assert.ok(error, `${column} must be refused`);
      assert.equal(one(`select ${read} from branches b where id = '${branch}'`), before);
    });
  }

  test('the branch profile stays the manager\'s to edit', async () => {
    const { error } = await M.c.from('branches').update({ phone: '+255 700 000 000' }).eq('id', branch);
    assert.equal(error, null);
  });
});

describe('stock grows only through the procedures', { skip }, () => {
  test('a quick restock of 5 on 7 units writes 7 → 12 with its movement', async () => {
    const soap = await item(7);
    const { data, error } = await A.c.rpc('restock_branch_item', {
      p_item_id: soap.id, p_quantity: 5, p_reference_no: 'BRANCH-RESTOCK-123456', p_notes: 'Quick restocked 5 units',
    });
    assert.equal(error, null, error?.message);
    assert.equal(Number(data.item.quantity), 12);
    assert.equal(one(`select previous_quantity || '>' || new_quantity || ':' || reference_no from stock_movements where item_id = '${soap.id}' and movement_type = 'restock' and quantity = 5`), '7>12:BRANCH-RESTOCK-123456');
  });

  const refusals = [
    ['a manager without the restock right', () => M.c, 5, /inventory_update/],
    ['another owner', () => B.c, 5, /unauthorized/],
    ['a fraction', () => A.c, 1.5, /valid restock quantity/],
    ['zero', () => A.c, 0, /valid restock quantity/],
  ];
  for (const [who, c, qty, message] of refusals) {
    test(`a restock by ${who} is refused and nothing moves`, async () => {
      const soap = await item(3);
      const { error } = await c().rpc('restock_branch_item', { p_item_id: soap.id, p_quantity: qty });
      assert.match(error?.message ?? '', message);
      assert.equal(one(`select quantity || ':' || (select count(*) from stock_movements where item_id = i.id) from inventory i where id = '${soap.id}'`), '3:1');
    });
  }

  test('create_branch_item answers a replay with the item it made', async () => {
    const id = randomUUID();
    const first = await item(4, { p_id: id });
    const again = await item(4, { p_id: id });
    assert.equal(again.id, first.id);
    assert.equal(count(`select 1 from inventory where id = '${id}'`), 1);
    assert.equal(count(`select 1 from stock_movements where item_id = '${id}'`), 1);
  });
});

describe('the manager\'s password', { skip }, () => {
  test('another owner cannot reset it; a short password is refused; the owner\'s reset works', async () => {
    const byB = await B.c.rpc('reset_branch_manager_password', { mgr_id: M.id, new_password: 'taken-over-1' });
    assert.match(byB.error?.message ?? '', /unauthorized/);
    const short = await A.c.rpc('reset_branch_manager_password', { mgr_id: M.id, new_password: '12345' });
    assert.match(short.error?.message ?? '', /at least 6/);
    assert.ok((await signIn(M.email, 'taken-over-1')).error);
    const ok = await A.c.rpc('reset_branch_manager_password', { mgr_id: M.id, new_password: 'fresh-pass-2' });
    assert.equal(ok.error, null);
    assert.equal((await signIn(M.email, 'fresh-pass-2')).error, null);
    const again = await signIn(M.email, 'fresh-pass-2');
    M.c = again.c;
  });
});

describe('deleting a branch', { skip }, () => {
  test('only its owner deletes it; the main-store units return with movements, its rows and its manager go', async () => {
    const made = await newBranch(A, { manager: true, name: 'closing' });
    const doomed = made.row.id;
    const central = randomUUID();
    sql(`insert into central_inventory (id, owner_id, name, main_store_stock) values ('${central}', '${A.id}', 'Flour', 10)`);
    const flour = await A.c.rpc('create_branch_item', { p_branch_id: doomed, p_name: 'Flour', p_quantity: 4, p_central_item_id: central });
    assert.equal(flour.error, null, flour.error?.message);
    const mgr = await signIn(made.email);
    assert.equal(mgr.error, null);
    assert.equal((await mgr.c.from('requests').insert({ branch_id: doomed, type: 'general', subject: 'hi' })).error, null);

    const byB = await B.c.rpc('delete_branch_cascade', { p_branch_id: doomed });
    assert.equal(byB.data?.success ?? false, false);
    assert.equal(count(`select 1 from branches where id = '${doomed}'`), 1);

    const { data, error } = await A.c.rpc('delete_branch_cascade', { p_branch_id: doomed });
    assert.equal(error, null, error?.message);
    assert.deepEqual(data, { success: true, reassigned_units: 4 });
    assert.equal(one(`select main_store_stock from central_inventory where id = '${central}'`), '14');
    assert.equal(one(`select previous_quantity || '>' || new_quantity || ':' || coalesce(branch_id::text, 'main') from stock_movements where central_item_id = '${central}' and movement_type = 'return_to_main'`), '10>14:main');
    for (const table of ['inventory', 'requests', 'stock_movements']) {
      assert.equal(count(`select 1 from ${table} where branch_id = '${doomed}'`), 0, `${table} rows remain`);
    }
    assert.equal(count(`select 1 from auth.users where id = '${made.row.manager_id}'`), 0);
    assert.ok((await signIn(made.email)).error, 'the manager can no longer sign in');
  });
});
