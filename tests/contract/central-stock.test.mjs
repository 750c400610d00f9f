// The main store's procedures through the real client: dispatch, return,
// transfer, restock, registration, deletion and the stock correction. Each
// case states what the main store, both branches and the ledger hold
// afterwards, so a refusal that still changed something fails as well as a
// move that wrote the wrong figures. The two races run on two real database
// connections, the first holding its transaction open until the second is
// seen waiting for its lock.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';
import { spawn } from 'node:child_process';
import { join } from 'node:path';
import { skip, client, sql, uniqueEmail, DATA_DIR } from './support/backend-harness.mjs';

const PASSWORD = 'central-pass-1';
let A; let B; let M;
let a1; let a2; let bB;

async function owner(tag) {
  const c = client();
  const email = uniqueEmail(tag);
  const { data, error } = await c.auth.signUp({ email, password: PASSWORD, options: { data: { business_name: `${tag} Ltd` } } });
  assert.equal(error, null);
  return { c, email, id: data.user.id };
}

const num = (q) => Number(sql(q) || 0);
const mainStock = (id) => num(`select main_store_stock from central_inventory where id = '${id}'`);
const branchQty = (central, branch) => num(`select coalesce(sum(quantity), 0) from inventory where central_item_id = '${central}' and branch_id = '${branch}'`);
const linkedItems = (central, branch) => num(`select count(*) from inventory where central_item_id = '${central}' and branch_id = '${branch}'`);
const movements = (central) => JSON.parse(sql(`select coalesce(json_agg(json_build_object(
    'type', movement_type, 'quantity', quantity, 'branch', branch_id, 'to', destination_branch_id,
    'total_cost', total_cost, 'total_selling', total_selling, 'notes', notes) order by created_at, id), '[]')
  from stock_movements where central_item_id = '${central}'`));

// The ledger accounts for every unit of an item: the main store holds what
// came in (opening stock, restocks) less what left for branches plus what
// came back, and the branches hold what was dispatched less what returned
// (transfers move units between branches; none of these cases sells).
function assertLedgerBalanced(central) {
  const sum = (type) => movements(central).filter((m) => m.type === type).reduce((s, m) => s + Number(m.quantity), 0);
  assert.equal(mainStock(central), sum('purchase') + sum('restock') - sum('dispatch') + sum('return_to_main'), 'main store against the ledger');
  assert.equal(num(`select coalesce(sum(quantity), 0) from inventory where central_item_id = '${central}'`),
    sum('dispatch') - sum('return_to_main'), 'branches against the ledger');
}

// A central item of owner A with `stock` units (cost 600, retail 1000),
// optionally with some units already dispatched to branches.
async function centralItem(stock, dispatched = {}) {
  const id = randomUUID();
  const { data, error } = await A.c.rpc('create_central_item', {
    p_id: id, p_name: `Rice ${id.slice(0, 6)}`, p_sku: `RC-${id.slice(0, 6)}`, p_category: 'Grains',
    p_price: 1000, p_cost_price: 600, p_wholesale_price: 900, p_main_store_stock: stock,
  });
  assert.equal(error, null);
  assert.equal(data, id);
  for (const [branch, qty] of Object.entries(dispatched)) {
    const r = await A.c.rpc('dispatch_central_stock', { p_central_item_id: id, p_branch_id: branch, p_qty: qty, p_notes: null });
    assert.equal(r.error, null);
  }
  return id;
}

before(async () => {
  if (skip) return;
  A = await owner('cs-a');
  B = await owner('cs-b');
  a1 = randomUUID(); a2 = randomUUID(); bB = randomUUID();
  for (const [c, id, name] of [[A.c, a1, 'Arusha'], [A.c, a2, 'Dodoma'], [B.c, bB, 'Other Ltd Till']]) {
    assert.equal((await c.from('branches').insert({ id, name, pin: '121212' })).error, null);
  }
  const email = uniqueEmail('cs-m');
  const made = await A.c.rpc('create_branch_manager', { mgr_email: email, mgr_password: PASSWORD, mgr_meta: {}, p_branch_id: a1 });
  assert.equal(made.error, null);
  M = { c: client(), email, id: made.data };
  assert.equal((await M.c.auth.signInWithPassword({ email, password: PASSWORD })).error, null);
});

after(() => {
  if (skip || !A) return;
  sql(`delete from auth.users where id in ('${A.id}', '${B.id}', '${M.id}');`);
});

describe('stock moves', { skip }, () => {
  // start: main-store stock and branch holdings before the call;
  // call(item) the procedure and its arguments; then: the figures after it
  // (main, a1, a2) and the movements the call added, or the refusal.
  const cases = [
    {
      name: 'dispatch 10 of 50 creates and links the branch item',
      start: { main: 50 },
      call: (item) => ['dispatch_central_stock', { p_central_item_id: item, p_branch_id: a1, p_qty: 10, p_notes: 'Weekly' }],
      then: { main: 40, a1: 10, a2: 0, moves: [{ type: 'dispatch', quantity: 10, branch: () => a1, total_cost: 6000, total_selling: 10000, notes: 'Weekly' }] },
    },
    {
      name: 'dispatch 60 of 50 is refused',
      start: { main: 50 },
      call: (item) => ['dispatch_central_stock', { p_central_item_id: item, p_branch_id: a1, p_qty: 60, p_notes: null }],
      refused: /^Insufficient main store stock: 50 available, 60 requested$/,
      then: { main: 50, a1: 0, a2: 0, moves: [] },
    },
    ...[0, -3, 0.5].map((qty) => ({
      name: `dispatch of ${qty} is refused`,
      start: { main: 50 },
      call: (item) => ['dispatch_central_stock', { p_central_item_id: item, p_branch_id: a1, p_qty: qty, p_notes: null }],
      refused: /^Quantity must be a whole number greater than 0$/,
      then: { main: 50, a1: 0, a2: 0, moves: [] },
    })),
    {
      name: 'dispatch to another owner\'s branch is refused',
      start: { main: 50 },
      call: (item) => ['dispatch_central_stock', { p_central_item_id: item, p_branch_id: bB, p_qty: 5, p_notes: null }],
      refused: /another business/,
      then: { main: 50, a1: 0, a2: 0, moves: [] },
    },
    {
      name: 'return 5 of the 10 held',
      start: { main: 50, a1: 10 },
      call: (item) => ['return_stock_to_main_store', { p_branch_id: a1, p_central_item_id: item, p_qty: 5, p_notes: 'Recall' }],
      then: { main: 45, a1: 5, a2: 0, moves: [{ type: 'return_to_main', quantity: 5, branch: () => a1, total_cost: 3000, total_selling: 5000, notes: 'Recall' }] },
    },
    {
      name: 'return of more than the branch holds is refused',
      start: { main: 50, a1: 10 },
      call: (item) => ['return_stock_to_main_store', { p_branch_id: a1, p_central_item_id: item, p_qty: 11, p_notes: null }],
      refused: /^Insufficient branch stock: 10 available, 11 requested$/,
      then: { main: 40, a1: 10, a2: 0, moves: [] },
    },
    {
      name: 'return from a branch that never held the item is refused',
      start: { main: 50 },
      call: (item) => ['return_stock_to_main_store', { p_branch_id: a2, p_central_item_id: item, p_qty: 1, p_notes: null }],
      refused: /^Insufficient branch stock: 0 available, 1 requested$/,
      then: { main: 50, a1: 0, a2: 0, moves: [] },
    },
    {
      name: 'transfer 3 from A to B',
      start: { main: 50, a1: 10 },
      call: (item) => ['transfer_branch_to_branch_stock', { p_from_branch_id: a1, p_to_branch_id: a2, p_central_item_id: item, p_qty: 3, p_notes: 'Rebalance' }],
      then: { main: 40, a1: 7, a2: 3, transfers: 1, moves: [{ type: 'transfer', quantity: 3, branch: () => a1, to: () => a2, total_cost: 1800, total_selling: 3000, notes: 'Rebalance' }] },
    },
    {
      name: 'transfer to the same branch is refused',
      start: { main: 50, a1: 10 },
      call: (item) => ['transfer_branch_to_branch_stock', { p_from_branch_id: a1, p_to_branch_id: a1, p_central_item_id: item, p_qty: 3, p_notes: null }],
      refused: /^Source and destination branches must be different$/,
      then: { main: 40, a1: 10, a2: 0, moves: [] },
    },
    {
      name: 'transfer to another owner\'s branch is refused',
      start: { main: 50, a1: 10 },
      call: (item) => ['transfer_branch_to_branch_stock', { p_from_branch_id: a1, p_to_branch_id: bB, p_central_item_id: item, p_qty: 3, p_notes: null }],
      refused: /another business/,
      then: { main: 40, a1: 10, a2: 0, moves: [] },
    },
    {
      name: 'transfer of more than the source holds is refused',
      start: { main: 50, a1: 2 },
      call: (item) => ['transfer_branch_to_branch_stock', { p_from_branch_id: a1, p_to_branch_id: a2, p_central_item_id: item, p_qty: 3, p_notes: null }],
      refused: /^Insufficient branch stock: 2 available, 3 requested$/,
      then: { main: 48, a1: 2, a2: 0, moves: [] },
    },
  ];

  for (const c of cases) {
    test(c.name, async () => {
      const { main, ...held } = c.start;
      const item = await centralItem(main, Object.fromEntries(Object.entries(held).map(([k, v]) => [k === 'a1' ? a1 : a2, v])));
      const before = movements(item).length;
      const transfersBefore = num(`select count(*) from stock_transfers where central_item_id = '${item}'`);
      const [fn, args] = c.call(item);
      const { error } = await A.c.rpc(fn, args);
      if (c.refused) {
        assert.ok(error, 'the call is refused');
        assert.match(error.message, c.refused);
      } else {
        assert.equal(error, null);
      }
      assert.equal(mainStock(item), c.then.main, 'main store');
      assert.equal(branchQty(item, a1), c.then.a1, 'branch A');
      assert.equal(branchQty(item, a2), c.then.a2, 'branch B');
      assert.ok(linkedItems(item, a1) <= 1 && linkedItems(item, a2) <= 1, 'one linked item per branch');
      const added = movements(item).slice(before);
      assert.equal(added.length, c.then.moves.length, 'movements written');
      c.then.moves.forEach((want, i) => {
        for (const [k, v] of Object.entries(want)) {
          const expected = typeof v === 'function' ? v() : v;
          assert.equal(typeof expected === 'number' ? Number(added[i][k]) : added[i][k], expected, `movement ${k}`);
        }
      });
      assert.equal(num(`select count(*) from stock_transfers where central_item_id = '${item}'`) - transfersBefore,
        c.then.transfers ?? 0, 'transfer records');
      assertLedgerBalanced(item);
    });
  }

  test('only the owner of the item moves it', async () => {
    const item = await centralItem(20, { [a1]: 5 });
    for (const [who, c] of [['another owner', B.c], ['the branch manager', M.c]]) {
      for (const [fn, args] of [
        ['dispatch_central_stock', { p_central_item_id: item, p_branch_id: a1, p_qty: 1, p_notes: null }],
        ['return_stock_to_main_store', { p_branch_id: a1, p_central_item_id: item, p_qty: 1, p_notes: null }],
        ['transfer_branch_to_branch_stock', { p_from_branch_id: a1, p_to_branch_id: a2, p_central_item_id: item, p_qty: 1, p_notes: null }],
        ['restock_central_items', { p_items: [{ item_id: item, quantity: 5, cost_price: 1 }] }],
        ['set_central_item_stock', { p_item_id: item, p_expected_stock: 15, p_new_stock: 999 }],
        ['delete_central_item', { p_item_id: item }],
      ]) {
        const { error } = await c.rpc(fn, args);
        assert.ok(error, `${who} may not call ${fn}`);
        assert.equal(error.code, '42501', `${who}: ${fn}: ${error.message}`);
      }
    }
    assert.equal(mainStock(item), 15);
    assert.equal(branchQty(item, a1), 5);
  });

  test('the main-store figure and procedure movements cannot be written directly', async () => {
    const item = await centralItem(20);
    const upd = await A.c.from('central_inventory').update({ main_store_stock: 500 }).eq('id', item);
    assert.equal(upd.error?.code, '42501');
    const ins = await A.c.from('central_inventory').insert({ name: 'Ghost', main_store_stock: 100 });
    assert.equal(ins.error?.code, '42501');
    for (const type of ['dispatch', 'return_to_main', ' Transfer ']) {
      const forged = await A.c.from('stock_movements').insert({ central_item_id: item, item_name: 'x', movement_type: type, quantity: 10 });
      assert.equal(forged.error?.code, '42501', `a ${type} movement`);
    }
    assert.equal(mainStock(item), 20);
    // catalogue fields stay editable
    assert.equal((await A.c.from('central_inventory').update({ name: 'Renamed' }).eq('id', item)).error, null);
  });
});

describe('registration, restock, correction and deletion', { skip }, () => {
  test('an item is registered with its stock, a linked item in every branch and its capital drawing, once', async () => {
    const account = randomUUID();
    assert.equal((await A.c.from('capital_accounts').insert({ id: account, account_name: 'CRDB', account_type: 'bank', balance: 100000 })).error, null);
    const id = randomUUID();
    const args = {
      p_id: id, p_name: 'Sugar 50kg', p_sku: 'SUG-50', p_category: 'Grains', p_price: 1200, p_cost_price: 800,
      p_wholesale_price: 1100, p_min_threshold: 4, p_main_store_stock: 30, p_item_type: 'product', p_unit: 'bag',
      p_capital_account_id: account,
    };
    for (let i = 0; i < 2; i++) {
      const { data, error } = await A.c.rpc('create_central_item', args);
      assert.equal(error, null);
      assert.equal(data, id, 'the id is answered, also on a replay');
    }
    const row = JSON.parse(sql(`select row_to_json(c) from central_inventory c where id = '${id}'`));
    assert.deepEqual([Number(row.main_store_stock), Number(row.retail_price), Number(row.price), Number(row.wholesale_price), row.unit, row.item_type],
      [30, 1200, 1200, 1100, 'bag', 'product']);
    for (const b of [a1, a2]) {
      const links = JSON.parse(sql(`select json_agg(json_build_object('q', quantity, 'm', is_from_main_store)) from inventory where central_item_id = '${id}' and branch_id = '${b}'`));
      assert.deepEqual(links, [{ q: 0, m: true }], 'one zero-quantity linked item per branch');
    }
    assert.equal(num(`select count(*) from central_inventory where id = '${id}'`), 1);
    assert.equal(num(`select balance from capital_accounts where id = '${account}'`), 100000 - 30 * 800, 'drawn once');
    assert.deepEqual(movements(id).map((m) => [m.type, Number(m.quantity), Number(m.total_cost)]), [['purchase', 30, 24000]]);
    // another owner cannot claim the id
    const stolen = await B.c.rpc('create_central_item', { ...args, p_capital_account_id: null });
    assert.ok(stolen.error);
  });

  test('a restock adds, writes its movements and one expense; lines of nothing are skipped', async () => {
    const [x, y] = [await centralItem(4), await centralItem(0)];
    const account = randomUUID();
    assert.equal((await A.c.from('capital_accounts').insert({ id: account, account_name: 'Till', balance: 10000 })).error, null);
    const ref = `INV-${randomUUID().slice(0, 6)}`;
    const { data, error } = await A.c.rpc('restock_central_items', {
      p_items: [{ item_id: x, quantity: 6, cost_price: 650 }, { item_id: y, quantity: 2, cost_price: 0 }, { item_id: y, quantity: 0, cost_price: 9 }],
      p_reference_no: ref, p_capital_account_id: account,
    });
    assert.equal(error, null);
    assert.deepEqual([data.updated, Number(data.total_units), Number(data.total_cost)], [2, 8, 3900]);
    assert.deepEqual([mainStock(x), mainStock(y)], [10, 2]);
    assert.equal(num(`select cost_price from central_inventory where id = '${x}'`), 650);
    assert.equal(num(`select cost_price from central_inventory where id = '${y}'`), 600, 'a zero cost keeps the stored cost');
    assert.deepEqual(movements(x).slice(-1).map((m) => [m.type, Number(m.quantity), Number(m.total_cost)]), [['restock', 6, 3900]]);
    const expense = JSON.parse(sql(`select json_agg(json_build_object('amount', amount, 'category', category, 'notes', notes)) from expenses where account_id = '${account}'`));
    assert.deepEqual(expense, [{ amount: 3900, category: 'Inventory Restock', notes: `Batch Restock: 2 products (8 total units) - Ref: ${ref}` }]);
    assert.equal(num(`select balance from capital_accounts where id = '${account}'`), 10000 - 3900, 'the paying account is drawn');
    assert.deepEqual(JSON.parse(sql(`select json_agg(json_build_object('type', transaction_type, 'amount', amount, 'ref', reference_no))
      from capital_transactions where account_id = '${account}'`)), [{ type: 'drawing', amount: 3900, ref }]);

    const none = await A.c.rpc('restock_central_items', { p_items: [{ item_id: x, quantity: 0, cost_price: 1 }] });
    assert.equal(none.error?.message, 'No items were updated. Please check restock quantities.');
    assert.equal(mainStock(x), 10);
  });

  test('a stock correction replaces only the figure that was read and records an adjustment', async () => {
    const item = await centralItem(20);
    const stale = await A.c.rpc('set_central_item_stock', { p_item_id: item, p_expected_stock: 25, p_new_stock: 18 });
    assert.equal(stale.error?.message, 'The main store stock changed to 20 since it was read. Reopen the item and try again.');
    assert.equal(mainStock(item), 20);
    const ok = await A.c.rpc('set_central_item_stock', { p_item_id: item, p_expected_stock: 20, p_new_stock: 17 });
    assert.equal(ok.error, null);
    assert.equal(mainStock(item), 17);
    assert.deepEqual(movements(item).slice(-1).map((m) => [m.type, Number(m.quantity)]), [['adjustment', 3]]);
  });

  test('deleting removes the item with its linked branch items; a refusal deletes nothing', async () => {
    const [x, y] = [await centralItem(5, { [a1]: 2 }), await centralItem(5)];
    const other = (await B.c.rpc('create_central_item', { p_name: 'B only', p_price: 1 })).data;
    const mixed = await A.c.rpc('bulk_delete_central_items', { p_item_ids: [x, other] });
    assert.equal(mixed.error?.code, '42501');
    assert.equal(num(`select count(*) from central_inventory where id in ('${x}', '${other}')`), 2);

    const { data, error } = await A.c.rpc('bulk_delete_central_items', { p_item_ids: [x, y] });
    assert.equal(error, null);
    assert.equal(data.deleted, 2);
    assert.equal(num(`select count(*) from central_inventory where id in ('${x}', '${y}')`), 0);
    assert.equal(num(`select count(*) from inventory where central_item_id in ('${x}', '${y}')`), 0);
    assert.ok(movements(x).length > 0, 'the ledger keeps its rows');
    assert.equal((await A.c.rpc('delete_central_item', { p_item_id: x })).error?.message, 'Central item not found');
  });
});

describe('transfer requests of a branch manager', { skip }, () => {
  test('leave from the own branch, as pending, under the server\'s owner id', async () => {
    const id = randomUUID();
    const ok = await M.c.from('stock_transfers').insert({
      id, owner_id: B.id, from_branch_id: a1, to_branch_id: a2, item_name: 'Rice', quantity: 4, status: 'completed',
    });
    assert.equal(ok.error, null);
    const row = JSON.parse(sql(`select row_to_json(t) from stock_transfers t where id = '${id}'`));
    assert.deepEqual([row.owner_id, row.status], [A.id, 'pending']);

    for (const [what, from, to] of [['from another branch', a2, a1], ['to another business', a1, bB], ['to itself', a1, a1]]) {
      const r = await M.c.from('stock_transfers').insert({ from_branch_id: from, to_branch_id: to, item_name: 'Rice', quantity: 1 });
      assert.ok(r.error, `a request ${what} is refused`);
    }
    const approve = await M.c.from('stock_transfers').update({ status: 'completed' }).eq('id', id);
    assert.ok(approve.error, 'the manager cannot complete the request');
  });
});

// Two real database connections acting as owner A: the first runs `first`
// and keeps its transaction open until the second is seen waiting for a
// lock, then commits. Answers each connection's exit status and output.
function asOwner(sqlText, appName) {
  const claims = JSON.stringify({ sub: A.id, role: 'authenticated' }).replace(/'/g, "''");
  const script = `set application_name = '${appName}';
begin;
set local role authenticated;
select set_config('request.jwt.claims', '${claims}', true);
${sqlText}
commit;
`;
  return new Promise((resolve) => {
    const p = spawn('psql', ['-h', join(DATA_DIR, 'pg'), '-U', 'orvanta', '-d', 'postgres', '-X', '-q', '-At', '-v', 'ON_ERROR_STOP=1']);
    let out = ''; let err = '';
    p.stdout.on('data', (d) => { out += d; });
    p.stderr.on('data', (d) => { err += d; });
    p.on('close', (code) => resolve({ code, out, err }));
    p.stdin.end(script);
  });
}

async function race(call) {
  const tag = randomUUID().slice(0, 8);
  const waitForSecond = `reset role;
do $$ begin
  for i in 1..600 loop
    perform pg_stat_clear_snapshot();
    exit when exists (select 1 from pg_stat_activity where application_name = 'orv-race-2-${tag}' and wait_event_type = 'Lock');
    perform pg_sleep(0.05);
  end loop;
end $$;`;
  const first = asOwner(`${call}\n${waitForSecond}`, `orv-race-1-${tag}`);
  // the second starts once the first has made its move
  for (let i = 0; i < 600; i++) {
    if (sql(`select count(*) from pg_stat_activity where application_name = 'orv-race-1-${tag}' and query like 'do $$%'`) !== '0') break;
    await new Promise((r) => setTimeout(r, 50));
  }
  const second = asOwner(call, `orv-race-2-${tag}`);
  return Promise.all([first, second]);
}

describe('two moves at once', { skip }, () => {
  test('two dispatches of the last units: exactly one succeeds', async () => {
    const item = await centralItem(5);
    const results = await race(`select dispatch_central_stock('${item}', '${a1}', 5, null);`);
    assert.deepEqual(results.map((r) => r.code).sort(), [0, 3], results.map((r) => r.err).join(' | '));
    assert.match(results.find((r) => r.code !== 0).err, /Insufficient main store stock: 0 available, 5 requested/);
    assert.equal(mainStock(item), 0);
    assert.equal(branchQty(item, a1), 5);
    assert.equal(linkedItems(item, a1), 1);
    assert.equal(movements(item).filter((m) => m.type === 'dispatch').length, 1);
    assertLedgerBalanced(item);
  });

  test('two restocks of one item: both count', async () => {
    const item = await centralItem(10);
    const results = await race(`select restock_central_items('[{"item_id": "${item}", "quantity": 5, "cost_price": 600}]'::jsonb);`);
    assert.deepEqual(results.map((r) => r.code), [0, 0], results.map((r) => r.err).join(' | '));
    assert.equal(mainStock(item), 20);
    assert.equal(movements(item).filter((m) => m.type === 'restock').length, 2);
    assertLedgerBalanced(item);
  });
});

describe('an item registered offline', { skip }, () => {
  test('replays through the registration with its own id: stock and links once, however often it is sent', async () => {
    const { indexedDB, IDBKeyRange } = await import('fake-indexeddb');
    const { createLocalDb } = await import('../../page/data/local-db.js');
    const { createSyncManager } = await import('../../page/data/sync-manager.js');
    const local = createLocalDb({ name: `cs-${randomUUID()}`, indexedDB, IDBKeyRange });
    const who = { userId: A.id, ownerId: A.id, branchId: null, branchIds: [] };
    const manager = createSyncManager({ client: A.c, local, identity: async () => who, getState: () => ({ role: 'owner', ...who }), isOnline: () => true });
    const id = randomUUID();
    const entry = {
      operation_id: id, operation_type: 'CREATE_CENTRAL_ITEM', entity_type: 'central_inventory', entity_id: id,
      payload: { name: 'Offline Oil 5L', category: 'Oils', retail_price: 9000, cost_price: 7000, main_store_stock: 12 },
      status: 'PENDING', attempt_count: 0, user_id: A.id, owner_id: A.id,
    };
    // the first answer was lost: the device sends the same entry again
    for (let i = 0; i < 2; i++) {
      await local.queue.add({ ...entry });
      await manager.processPendingQueue();
    }
    assert.deepEqual((await local.queue.all()).map((e) => e.status), ['CONFIRMED', 'CONFIRMED']);
    assert.equal(num(`select count(*) from central_inventory where id = '${id}'`), 1);
    assert.equal(mainStock(id), 12);
    assert.deepEqual([linkedItems(id, a1), linkedItems(id, a2)], [1, 1]);
    assert.deepEqual(movements(id).map((m) => [m.type, Number(m.quantity)]), [['purchase', 12]]);
  });
});
