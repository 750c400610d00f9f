// The data model through the service, with the real client: the tenant
// isolation probe (every registered table × six callers × select, insert,
// update, delete), the sale procedure and the sign-in procedures. Fixture
// rows are written straight into the service's database; everything the
// probe creates is removed afterwards.
import { test, before, after, describe } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, existsSync } from 'node:fs';
import { join } from 'node:path';
import { randomUUID } from 'node:crypto';
import ws from 'ws';
import { createClient } from '@supabase/supabase-js';
import {
  backendPostgres, HARNESS_SQL, newUsers, fixtureSql, actorsOf, expected, probeApplies,
  formatMatrix, PASSWORD, KEYWORD,
} from './datamodel-harness.mjs';

const BACKEND = process.env.ORVANTA_TEST_BACKEND;
const DATA = process.env.ORVANTA_TEST_DATA_DIR;
const keysPath = DATA ? join(DATA, 'keys.json') : '';
const psql = DATA && existsSync(keysPath) ? backendPostgres(DATA) : null;
const skip = !BACKEND || !psql ? 'no running backend with a reachable database (run through make test)' : false;

let U;
let A;
let keys;
let registry;
let fixtures;
const clients = {};
let platformBefore = {};
let startedAt;
const insertOnlyFaults = [];
const has = (reg, op, actor) => expected(actor, reg, { scope: 'P', owner_id: actor.owner, branch_ids: actor.branch ? [actor.branch] : [], all_null: false, user_id: actor.uid, key: '' }, op);

const lit = (s) => `'${String(s).replace(/'/g, "''")}'`;
const newClient = () => createClient(BACKEND, keys.anon_key, {
  auth: { persistSession: false, autoRefreshToken: false, detectSessionInUrl: false },
  realtime: { transport: ws },
});

async function signedIn(email, password = PASSWORD) {
  const c = newClient();
  const { error } = await c.auth.signInWithPassword({ email, password });
  if (error) throw new Error(`sign-in of ${email}: ${error.message}`);
  return c;
}

// Runs async jobs with a few in flight at a time.
async function pool(jobs, width = 8) {
  const out = new Array(jobs.length);
  let next = 0;
  await Promise.all(Array.from({ length: width }, async () => {
    while (next < jobs.length) {
      const i = next++;
      out[i] = await jobs[i]();
    }
  }));
  return out;
}

describe('data model through the service', { skip }, () => {
  before(async () => {
    keys = JSON.parse(readFileSync(keysPath, 'utf8'));
    psql.run(HARNESS_SQL);
    startedAt = psql.one('select clock_timestamp()');
    platformBefore = Object.fromEntries(
      psql.json(`select jsonb_build_object('t', table_name) from orv.table_registry where class = 'platform'`)
        .map(({ t }) => [t, psql.run(`select ${t === 'sys_settings' ? 'key' : 'id'} from public.${t}`).split('\n').filter(Boolean)]));
    U = newUsers();
    A = actorsOf(U);
    psql.run(fixtureSql(U));
    registry = psql.json(`select to_jsonb(r) - 'read_sql_auth' - 'read_sql_anon' from orv.table_registry r order by table_name`);
    fixtures = psql.json('select to_jsonb(f) from dmtest.fixture f order by tbl, key');
    for (const [name, actor] of Object.entries(A)) {
      clients[name] = actor.kind === 'anon' ? newClient() : await signedIn(actor.email);
    }
  });

  after(() => {
    if (!U) return;
    const ids = [U.ownerA, U.ownerB, U.m1, U.m2, U.mB, U.op].map((u) => `'${u.id}'`).join(',');
    const principals = `${ids}, '${U.branches.b1}', '${U.branches.b2}', '${U.branches.bB}'`;
    // deleting the accounts removes every tenant row with them (owner_id cascades)
    const perUser = registry.filter((r) => r.class === 'per_user')
      .map((r) => `delete from public.${r.table_name} where ${r.user_column} in (${principals});`).join('\n');
    const platform = Object.entries(platformBefore).map(([t, kept]) => {
      const kc = t === 'sys_settings' ? 'key' : 'id';
      return `delete from public.${t} where ${kc}::text <> all (array[${kept.map(lit).join(',') || "''"}]::text[]);`;
    }).join('\n');
    psql.run(`${perUser}
${platform}
delete from orv.rate_hits where bucket like '%probe.test%';
delete from auth.users where id in (${ids}) or email like '%-${U.tag}@probe.test';
-- the probe's own deletions (test files run one at a time)
delete from public.tombstones where deleted_at >= '${startedAt}';
drop schema dmtest cascade;`);
  });

  test('tenant isolation: each caller reaches exactly the rows the rule allows', async () => {
    const fixBy = new Map();
    for (const f of fixtures) (fixBy.get(f.tbl) || fixBy.set(f.tbl, []).get(f.tbl)).push(f);
    const faults = [];
    const matrix = new Map();
    for (const [name, actor] of Object.entries(A)) {
      const c = clients[name];
      const tally = (t, op, ok, n) => {
        const cell = matrix.get(t) || matrix.set(t, new Map()).get(t);
        const s = cell.get(name) || { s: 0, i: 0, u: 0, d: 0, n: 0 };
        if (ok) s[op] += 1;
        if (n !== undefined) s.n = n;
        cell.set(name, s);
      };
      // reads
      await pool(registry.map((reg) => async () => {
        const rows = fixBy.get(reg.table_name) || [];
        const kc = reg.table_name === 'sys_settings' ? 'key' : 'id';
        const { data, error } = await c.from(reg.table_name).select(kc).in(kc, rows.map((r) => r.key));
        const seen = new Set(error ? [] : data.map((d) => String(d[kc])));
        for (const row of rows) {
          const want = expected(actor, reg, row, 's');
          const got = seen.has(row.key);
          if (want !== got) faults.push(`${name} select ${reg.table_name}/${row.scope}: expected ${want ? 'visible' : 'hidden'}${error ? ` (${error.message})` : ''}`);
          tally(reg.table_name, 's', got);
        }
        tally(reg.table_name, 's', false, rows.length);
      }));
      // rows to insert (fresh ids and unique texts for this caller) and
      // disposable copies for the delete probes
      const templates = new Map(psql.json(`select jsonb_build_array(tbl || '/' || key, dmtest.template(tbl, key)) from dmtest.fixture`));
      const regBy = new Map(registry.map((r) => [r.table_name, r]));
      // a profile is one account's row and cannot be copied: no delete probe
      const writable = fixtures;
      const clones = psql.run(writable.map((f) => (f.tbl === 'profiles' ? `select '';`
        : `select dmtest.clone('${f.tbl}', ${lit(f.key)});`)).join('\n')).split('\n');
      const jobs = [];
      writable.forEach((row, idx) => {
        const reg = regBy.get(row.tbl);
        const kc = row.tbl === 'sys_settings' ? 'key' : 'id';
        if (probeApplies(reg, 'i')) {
          jobs.push(async () => {
            const { error } = await c.from(row.tbl).insert(templates.get(`${row.tbl}/${row.key}`));
            return ['i', reg, row, !error, error];
          });
        }
        jobs.push(async () => {
          const { data, error } = await c.from(row.tbl).update({ updated_at: new Date().toISOString() }).eq(kc, row.key).select(kc);
          return ['u', reg, row, !error && data.length === 1, error];
        });
        if (row.tbl !== 'profiles') jobs.push(async () => {
          const { data, error } = await c.from(row.tbl).delete().eq(kc, clones[idx]).select(kc);
          return ['d', reg, row, !error && data.length === 1, error];
        });
      });
      for (const [op, reg, row, got, error] of await pool(jobs)) {
        const want = expected(actor, reg, row, op);
        if (want !== got && op === 'i' && !has(reg, 's', actor)) {
          insertOnlyFaults.push(`${name} insert ${reg.table_name}: ${error ? error.message : 'refused'}`);
        } else if (want !== got) faults.push(`${name} ${op} ${reg.table_name}/${row.scope}: expected ${want ? 'allowed' : 'refused'}${error ? ` (${error.message})` : ''}`);
        tally(reg.table_name, op, got);
      }
    }
    const shown = new Map([...matrix].sort().map(([t, m]) => [t, new Map([...m].map(([a, s]) =>
      [a, `s${s.s}/${s.n} i${s.i} u${s.u} d${s.d}`]))]));
    console.log(`REST: rows visible / fixture rows, and rows each caller could insert (copy), update, delete:\n${formatMatrix(shown, Object.keys(A))}`);
    assert.deepEqual(faults, []);
  });

  // Tables a caller may add to but not read (the support form, page views,
  // tickets): the client's default insert asks for no row back, so the
  // service must not read the new row back either.
  test('insert-only tables accept rows from callers who cannot read them', () => {
    assert.deepEqual(insertOnlyFaults, []);
  });

  // Offline-made rows reach the server again after a lost answer; the second
  // creation must answer with the stored row rather than a conflict.
  test('a creation repeated with the same client id answers with the stored row', async () => {
    const row = { id: randomUUID(), branch_id: U.branches.b1, name: 'Made offline' };
    const first = await clients.managerA1.from('customers').insert(row).select().single();
    assert.equal(first.error, null);
    const again = await clients.managerA1.from('customers').insert(row).select().single();
    assert.equal(again.error, null);
    assert.equal(again.data.id, row.id);
    const { count } = await clients.managerA1.from('customers').select('id', { count: 'exact', head: true }).eq('id', row.id);
    assert.equal(count, 1);
  });

  test('upserts on a natural key keep one row per reader (notification read marks)', async () => {
    const mark = { reader_id: U.branches.b1, reader_role: 'branch', notif_key: `req:${randomUUID()}` };
    for (let i = 0; i < 2; i += 1) {
      const { error } = await clients.managerA1.from('notification_reads').upsert(mark, { onConflict: 'reader_id,notif_key' });
      assert.equal(error, null);
    }
    const mine = await clients.managerA1.from('notification_reads').select('notif_key').eq('notif_key', mark.notif_key);
    assert.equal(mine.data.length, 1);
    const theirs = await clients.managerA2.from('notification_reads').select('notif_key').eq('notif_key', mark.notif_key);
    assert.deepEqual(theirs.data, []);
    const forged = await clients.managerA2.from('notification_reads').insert({ ...mark, notif_key: 'x:1' });
    assert.match(forged.error.message, /row-level security/);
  });

  describe('create_sale', () => {
    let items;
    const stock = async (id) => Number((await clients.ownerA.from('inventory').select('quantity').eq('id', id).single()).data.quantity);
    const addItem = async (quantity, item_type = 'product') => {
      const { data, error } = await clients.ownerA.from('inventory').insert({
        branch_id: U.branches.b1, name: `Item ${randomUUID().slice(0, 4)}`, quantity, item_type,
        retail_price: 1000, price: 1000, cost_price: 600,
      }).select().single();
      assert.equal(error, null);
      return data;
    };
    const sell = (client, { branch = U.branches.b1, product = null, qty = 1, amount = 1000, tx = randomUUID(), cart } = {}) =>
      client.rpc('create_sale', {
        p_branch_id: branch, p_customer: 'Walk-in Customer', p_items: `${qty}x Item`, p_amount: amount,
        p_payment: 'cash', p_product_id: product, p_qty: qty, p_price_type: 'retail', p_client_tx_id: tx,
        ...(cart ? { p_cart_items: cart } : {}),
      });

    before(async () => {
      items = { soap: await addItem(10), rice: await addItem(10), oil: await addItem(10), cut: await addItem(0, 'service') };
    });

    test('single item: the row as the page reads it, stock lowered', async () => {
      const { data, error } = await sell(clients.managerA1, { product: items.soap.id, qty: 2, amount: 2000 });
      assert.equal(error, null);
      assert.equal(data.payment, 'cash');
      assert.equal(data.payment_method, 'cash');
      assert.equal(data.owner_id, U.ownerA.id);
      assert.equal(data.item_type, 'product');
      assert.equal(Number(data.cost_amount), 1200);
      assert.equal(Number(data.gross_profit), 800);
      assert.equal(await stock(items.soap.id), 8);
    });

    test('a basket of three items and a service, deducted on the server', async () => {
      const cart = [
        { product_id: items.soap.id, name: 'Soap', qty: 2, unit_price: 1000, subtotal: 2000, item_type: 'product', price_type: 'retail' },
        { product_id: items.rice.id, name: 'Rice', qty: 1, unit_price: 1000, subtotal: 1000, item_type: 'product', price_type: 'retail' },
        { product_id: items.oil.id, name: 'Oil', qty: 3, unit_price: 1000, subtotal: 3000, item_type: 'product', price_type: 'retail' },
        { product_id: items.cut.id, name: 'Cut', qty: 2, unit_price: 500, subtotal: 1000, item_type: 'service', price_type: 'retail' },
      ];
      const before = [await stock(items.soap.id), await stock(items.rice.id), await stock(items.oil.id)];
      const { data, error } = await sell(clients.managerA1, { product: items.soap.id, qty: 8, amount: 7000, cart });
      assert.equal(error, null);
      assert.deepEqual([await stock(items.soap.id), await stock(items.rice.id), await stock(items.oil.id)],
        [before[0] - 2, before[1] - 1, before[2] - 3]);
      assert.equal(await stock(items.cut.id), 0);
      assert.equal(Number(data.cost_amount), (2 + 1 + 3 + 2) * 600);
    });

    test('a service alone sells without stock', async () => {
      const { data, error } = await sell(clients.managerA1, { product: items.cut.id, qty: 5, amount: 2500 });
      assert.equal(error, null);
      assert.equal(data.item_type, 'service');
    });

    test('insufficient stock: refused with "Insufficient stock", nothing recorded', async () => {
      const few = await addItem(1);
      const tx = randomUUID();
      const { error } = await sell(clients.managerA1, { product: few.id, qty: 2, tx });
      assert.match(error.message, /^Insufficient stock: .*\(has 1, requested 2\)/);
      assert.doesNotMatch(error.message, /failed|fetch|network|offline/i);
      const { data } = await clients.managerA1.from('sales').select('id').eq('client_tx_id', tx);
      assert.deepEqual(data, []);
      assert.equal(await stock(few.id), 1);
    });

    test('a replay with the same client transaction id: one row, one deduction', async () => {
      const it = await addItem(5);
      const tx = randomUUID();
      const a = await sell(clients.managerA1, { product: it.id, qty: 2, tx });
      const b = await sell(clients.managerA1, { product: it.id, qty: 2, tx });
      assert.equal(a.error, null);
      assert.equal(b.error, null);
      assert.equal(b.data.id, a.data.id);
      const { data } = await clients.ownerA.from('sales').select('id').eq('client_tx_id', tx);
      assert.equal(data.length, 1);
      assert.equal(await stock(it.id), 3);
    });

    test('two concurrent sales of the last unit: one succeeds', async () => {
      const last = await addItem(1);
      const other = await signedIn(U.m1.email);
      const [a, b] = await Promise.all([
        sell(clients.managerA1, { product: last.id }), sell(other, { product: last.id }),
      ]);
      const errors = [a.error, b.error].filter(Boolean);
      assert.equal(errors.length, 1, JSON.stringify([a.error, b.error]));
      assert.match(errors[0].message, /Insufficient stock/);
      assert.equal(await stock(last.id), 0);
    });

    test('a branch without sales_add is refused; its owner may record for it', async () => {
      const refused = await sell(clients.managerA2, { branch: U.branches.b2 });
      assert.match(refused.error.message, /unauthorized/);
      const other = await sell(clients.managerA1, { branch: U.branches.b2 });
      assert.match(other.error.message, /unauthorized/);
      const owner = await sell(clients.ownerA, { branch: U.branches.b2 });
      assert.equal(owner.error, null);
      assert.equal(owner.data.branch_id, U.branches.b2);
    });

    test('a basket\'s lines are read back with its sale by another device, and its moment is the device\'s', async () => {
      const rice = await addItem(10); const sugar = await addItem(10);
      await clients.ownerA.from('inventory').update({ cost_price: 1200 }).eq('id', rice.id);
      await clients.ownerA.from('inventory').update({ cost_price: 2200 }).eq('id', sugar.id);
      const at = new Date(Date.now() - 9 * 3600e3).toISOString();
      const cart = [
        { product_id: rice.id, name: 'Rice', qty: 4, unit_price: 1600, subtotal: 6400, item_type: 'product', price_type: 'retail' },
        { product_id: sugar.id, name: 'Sugar', qty: 2, unit_price: 2600, subtotal: 5200, item_type: 'product', price_type: 'retail' },
      ];
      const { data: sale, error } = await clients.managerA1.rpc('create_sale', {
        p_branch_id: U.branches.b1, p_customer: null, p_items: '4x Rice, 2x Sugar', p_amount: 11600, p_payment: 'cash',
        p_product_id: rice.id, p_qty: 6, p_price_type: 'retail', p_client_tx_id: randomUUID(), p_cart_items: cart, p_created_at: at,
      }).single();
      assert.equal(error, null);
      assert.equal(Date.parse(sale.created_at), Date.parse(at));
      assert.equal(Number(sale.gross_profit), 11600 - 4 * 1200 - 2 * 2200);
      const read = await clients.ownerA.from('sales').select('id, sale_items(line_no, name, quantity, unit_price, subtotal, unit_cost, item_type)')
        .eq('id', sale.id).single();
      assert.equal(read.error, null);
      const lines = read.data.sale_items.sort((a, b) => a.line_no - b.line_no)
        .map((l) => [Number(l.quantity), Number(l.unit_price), Number(l.subtotal), Number(l.unit_cost), l.item_type]);
      assert.deepEqual(lines, [[4, 1600, 6400, 1200, 'product'], [2, 2600, 5200, 2200, 'product']]);
      const foreign = await clients.managerA2.from('sale_items').select('id').eq('sale_id', sale.id);
      assert.deepEqual(foreign.data, []);
    });

    test("today's figures come back as a list with the page's fields", async () => {
      const start = new Date(Date.now() - 3600e3).toISOString();
      const { data, error } = await clients.managerA1.rpc('get_branch_sales_summary', { p_branch_id: U.branches.b1, p_today_start: start });
      assert.equal(error, null);
      assert.ok(Array.isArray(data) && data.length === 1);
      assert.ok(Number(data[0].today_total) > 0 && Number(data[0].transaction_count) > 0);
      const profit = await clients.managerA1.rpc('get_branch_profit_stats', { p_branch_id: U.branches.b1 });
      assert.equal(profit.error, null);
      assert.ok('gross_profit' in profit.data[0]);
      const foreign = await clients.managerA2.rpc('get_branch_sales_summary', { p_branch_id: U.branches.b1, p_today_start: start });
      assert.equal(Number(foreign.data[0].transaction_count), 0);
    });
  });

  describe('sign-in procedures', () => {
    test('each account is admitted on its own tab only', async () => {
      const cases = [
        ['ownerA', 'owner', null], ['ownerA', 'branch', 'Business Owner'],
        ['managerA1', 'branch', null], ['managerA1', 'owner', 'Branch Manager'],
      ];
      for (const [who, tab, denied] of cases) {
        const { data, error } = await clients[who].rpc('validate_user_login_role', { p_expected_role: tab });
        if (denied) assert.match(error.message, new RegExp(`^Access Denied: This email belongs to a ${denied}`));
        else assert.equal(error, null, `${who} on ${tab}: ${error && error.message}`);
        if (!denied) assert.equal(data.role, tab);
      }
    });

    test('operator: is_sys_admin, keyword and session; nobody else', async () => {
      assert.equal((await clients.operator.rpc('is_sys_admin')).data, true);
      assert.equal((await clients.ownerA.rpc('is_sys_admin')).data, false);
      assert.equal((await clients.operator.rpc('verify_sys_admin', { input_keyword: KEYWORD })).data, true);
      assert.equal((await clients.operator.rpc('verify_sys_admin', { input_keyword: 'wrong' })).data, false);
      assert.equal((await clients.ownerA.rpc('verify_sys_admin', { input_keyword: KEYWORD })).data, false);
      const s = await clients.operator.rpc('register_sysadmin_session', { p_keyword: KEYWORD });
      assert.equal(s.error, null);
      assert.equal(s.data.success, true);
      const portal = await clients.anon.rpc('validate_admin_portal_access', { p_taps: 1 });
      assert.deepEqual(portal.data, { prompt_passcode: false, unlocked: false });
    });

    test('a manager account made by the owner signs in as that branch only', async () => {
      const email = `made-${U.tag}@probe.test`;
      const made = await clients.ownerA.rpc('create_branch_manager', {
        mgr_email: email, mgr_password: 'Made-pass-1', mgr_meta: { role: 'branch_manager', branch_name: 'MADE' },
      });
      assert.equal(made.error, null);
      const branch = await clients.ownerA.from('branches').insert({ name: 'MADE', manager_id: made.data, manager_email: email }).select().single();
      assert.equal(branch.error, null);
      const manager = await signedIn(email, 'Made-pass-1');
      const role = await manager.rpc('validate_user_login_role', { p_expected_role: 'branch' });
      assert.deepEqual(role.data, { role: 'branch', owner_id: U.ownerA.id, branch_id: branch.data.id });
      const { data: mine } = await manager.from('branches').select('id, manager_id, pin').eq('manager_id', made.data);
      assert.deepEqual(mine, [{ id: branch.data.id, manager_id: made.data, pin: null }]);
      const forged = await clients.ownerB.from('branches').insert({ name: 'STEAL', manager_id: made.data });
      assert.match(forged.error.message, /unauthorized/);
      const reset = await clients.ownerA.rpc('reset_branch_manager_password', { mgr_id: made.data, new_password: 'Made-pass-2' });
      assert.equal(reset.error, null);
      await signedIn(email, 'Made-pass-2');
    });

    test('the access request works before sign-in and tells only the sign-in texts', async () => {
      const ok = await clients.anon.rpc('request_branch_access', { p_owner_email: U.ownerA.email, p_branch_name: 'probe a1' });
      assert.equal(ok.error, null);
      assert.equal(ok.data.success, true);
      const none = await clients.anon.rpc('request_branch_access', { p_owner_email: `nobody-${U.tag}@probe.test`, p_branch_name: 'x' });
      assert.deepEqual(none.data, { success: false, error: 'Owner email not found.' });
      const { data } = await clients.ownerA.from('access_requests').select('branch_id, status').eq('id', ok.data.id).single();
      assert.deepEqual(data, { branch_id: U.branches.b1, status: 'pending' });
    });
  });
});
