// The data model checked inside PostgreSQL itself: a private cluster with
// every migration applied, callers simulated exactly as the service sets
// them up per request (role + JWT claims in one transaction).
import { test, before, after, describe } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { randomUUID } from 'node:crypto';
import {
  startPrivatePostgres, HARNESS_SQL, newUsers, fixtureSql, actorsOf, expected, probeApplies,
  formatMatrix,
} from './datamodel-harness.mjs';

let pg;
let U;
let A;
let registry;
let fixtures;

const claimsOf = (actor) => (actor.kind === 'anon'
  ? { role: 'anon', claims: { role: 'anon' } }
  : { role: 'authenticated', claims: { sub: actor.uid, role: 'authenticated', email: actor.email } });

const lit = (s) => `'${String(s).replace(/'/g, "''")}'`;

// Runs SQL as the actor inside one transaction; answers the last result
// (psql -At) or throws with the server's message.
function as(actor, sql) {
  const { role, claims } = claimsOf(actor);
  return pg.psql.run(`begin;
set local role ${role};
select set_config('request.jwt.claims', ${lit(JSON.stringify(claims))}, true) \\g /dev/null
${sql};
commit;`).trim();
}

// The server's message of a refused statement, or null when it went through.
function refusal(fn) {
  try {
    fn();
  } catch (e) {
    const m = /ERROR:\s+(.*)/.exec(String(e.message));
    return m ? m[1] : String(e.message);
  }
  return null;
}

before(async () => {
  pg = await startPrivatePostgres();
  pg.psql.run(HARNESS_SQL);
  U = newUsers();
  A = actorsOf(U);
  pg.psql.run(fixtureSql(U));
  registry = pg.psql.json(`select to_jsonb(r) - 'read_sql_auth' - 'read_sql_anon' from orv.table_registry r order by table_name`);
  fixtures = pg.psql.json('select to_jsonb(f) from dmtest.fixture f order by tbl, key');
});

after(() => pg && pg.stop());

describe('registry', () => {
  test('every business table is registered and guarded by generated policies', () => {
    const tables = pg.psql.run(`select tablename from pg_tables where schemaname = 'public' order by 1`)
      .split('\n').filter(Boolean);
    const registered = new Set(registry.map((r) => r.table_name));
    assert.deepEqual(tables.filter((t) => !registered.has(t)), ['tombstones'],
      'only the tombstone feed (guarded by can_read) lives outside the registry');
    const unguarded = pg.psql.run(`select c.relname from pg_class c join pg_namespace n on n.oid = c.relnamespace
      where n.nspname = 'public' and c.relkind = 'r' and not c.relrowsecurity`).split('\n').filter(Boolean);
    assert.deepEqual(unguarded, []);
  });

  test('money, assets, loans, payroll and PIN requests are owner-private', () => {
    const priv = registry.filter((r) => r.class === 'owner_private').map((r) => r.table_name).sort();
    for (const t of ['capital_accounts', 'capital_transactions', 'business_assets', 'asset_maintenance_logs',
      'business_loans', 'loan_repayments', 'payroll', 'access_requests']) {
      assert.ok(priv.includes(t), `${t} must be owner-private`);
    }
  });
});

describe('tenant isolation', () => {
  test('each caller sees and changes exactly the rows the rule allows', () => {
    const regBy = new Map(registry.map((r) => [r.table_name, r]));
    const fixBy = new Map();
    for (const f of fixtures) (fixBy.get(f.tbl) || fixBy.set(f.tbl, []).get(f.tbl)).push(f);
    const matrix = new Map();
    const faults = [];
    for (const [name, actor] of Object.entries(A)) {
      const { role, claims } = claimsOf(actor);
      const calls = [];
      for (const reg of registry) {
        const rows = fixBy.get(reg.table_name) || [];
        calls.push({ kind: 'select', reg, rows });
        for (const row of rows) {
          for (const kind of ['insert', 'update', 'delete']) calls.push({ kind, reg, row });
        }
      }
      const script = calls.map((c) => `select dmtest.try(${lit(role)}, ${lit(JSON.stringify(claims))}, '${c.kind}', '${c.reg.table_name}', ${lit(c.row ? c.row.key : '')});`).join('\n');
      const out = pg.psql.run(script).split('\n');
      calls.forEach((c, i) => {
        const res = out[i] || '';
        const t = c.reg.table_name;
        const cell = matrix.get(t) || matrix.set(t, new Map()).get(t);
        const sum = cell.get(name) || { s: 0, i: 0, u: 0, d: 0, n: 0 };
        if (c.kind === 'select') {
          const seen = new Set(res.startsWith('ok:') ? JSON.parse(res.slice(3)) : []);
          for (const row of c.rows) {
            const want = expected(actor, c.reg, row, 's');
            const got = seen.has(row.key);
            if (want !== got) faults.push(`${name} select ${t}/${row.scope}: expected ${want ? 'visible' : 'hidden'}, got ${got ? 'visible' : 'hidden'}`);
            if (got) sum.s += 1;
          }
          sum.n = c.rows.length;
        } else {
          const op = c.kind[0];
          if (!probeApplies(c.reg, op)) return;
          const got = res === 'ok:1';
          const want = expected(actor, c.reg, c.row, op);
          if (want !== got) faults.push(`${name} ${c.kind} ${t}/${c.row.scope}: expected ${want ? 'allowed' : 'refused'}, got ${res}`);
          if (got) sum[op] += 1;
        }
        cell.set(name, sum);
      });
    }
    const shown = new Map([...matrix].map(([t, m]) => [t, new Map([...m].map(([a, s]) =>
      [a, `s${s.s}/${s.n} i${s.i} u${s.u} d${s.d}`]))]));
    console.log(`rows visible / fixture rows, and rows each caller could insert (copy), update, delete:\n${formatMatrix(shown, Object.keys(A))}`);
    assert.deepEqual(faults, []);
  });

  test('can_read (used for realtime deliveries) agrees with the policies', () => {
    const regBy = new Map(registry.map((r) => [r.table_name, r]));
    const faults = [];
    for (const [name, actor] of Object.entries(A)) {
      const uid = actor.kind === 'anon' ? 'null' : `'${actor.uid}'`;
      const rows = pg.psql.json(`select to_jsonb(x) from dmtest.can_read_all(${uid}) x`);
      const fixBy = new Map(fixtures.map((f) => [`${f.tbl}/${f.key}`, f]));
      for (const r of rows) {
        const want = expected(actor, regBy.get(r.tbl), fixBy.get(`${r.tbl}/${r.key}`), 's');
        if (want !== r.ok) faults.push(`${name} ${r.tbl}/${fixBy.get(`${r.tbl}/${r.key}`).scope}: can_read ${r.ok}`);
      }
    }
    assert.deepEqual(faults, []);
  });

  test('the rules read the same identity the realtime check computes, for every kind of caller', () => {
    // The rules take the caller from the view orv.caller, realtime from
    // orv.identity(uid): both must name the same role, business and branch,
    // including an account made for a manager but bound to no branch yet
    // (nobody) and one that manages a branch of its own business (its owner).
    const unbound = { kind: 'branch', uid: randomUUID() };
    pg.psql.run(`insert into auth.users (id, email, raw_app_meta_data)
      values ('${unbound.uid}', 'unbound-${unbound.uid}@dm.test', '{"role":"branch_manager"}')`);
    const selfManaged = { kind: 'owner', uid: randomUUID() };
    pg.psql.run(`insert into auth.users (id, email) values ('${selfManaged.uid}', 'self-${selfManaged.uid}@dm.test');
      set session_replication_role = replica;
      insert into public.branches (id, name, owner_id, manager_id)
      values (gen_random_uuid(), 'Own Till', '${selfManaged.uid}', '${selfManaged.uid}');
      set session_replication_role = origin`);
    const callers = { ...A, unbound, selfManaged };
    for (const [name, actor] of Object.entries(callers)) {
      const uid = actor.kind === 'anon' ? 'null' : `'${actor.uid}'`;
      const viaView = as(actor, `select coalesce((select row(c.role, c.owner_id, c.branch_id)::text from orv.caller c), 'nobody')`);
      const viaFunction = pg.psql.one(`select coalesce((select row(i.role, i.owner_id, i.branch_id)::text from orv.identity(${uid}) i), 'nobody')`);
      assert.equal(viaView, viaFunction, name);
    }
    assert.equal(as(unbound, 'select count(*) from public.sales'), '0');
    assert.match(as(selfManaged, 'select role from orv.caller'), /^owner$/);
  });

  test('tenant ids are filled and cannot be forged', () => {
    const b1 = U.branches.b1;
    // a manager sending only branch_id gets the owner filled in
    const owner = as(A.managerA1, `insert into notes (branch_id, title, content) values ('${b1}', 'fill', 'c') returning owner_id`);
    assert.equal(owner.split('\n').pop(), U.ownerA.id);
    // a row claimed for business B but placed in A's branch is A's (and so refused for B's owner)
    const err = refusal(() => as(A.ownerB, `insert into tasks (branch_id, owner_id, title) values ('${b1}', '${U.ownerB.id}', 'forged')`));
    assert.match(err, /row-level security/);
    // child rows follow their parent, whatever the client says
    const saleId = pg.psql.one(`select key from dmtest.fixture where tbl = 'sales' and scope = 'A1'`);
    const err2 = refusal(() => as(A.ownerB, `insert into sale_tags (sale_id, branch_id, owner_id, tag) values ('${saleId}', '${U.branches.bB}', '${U.ownerB.id}', 'x')`));
    assert.match(err2, /row-level security/);
  });
});

describe('branches', () => {
  test('a PIN is stored hashed, never read back, and must have 6 characters', () => {
    const b1 = U.branches.b1;
    as(A.ownerA, `update branches set pin = '654321' where id = '${b1}'`);
    assert.equal(as(A.ownerA, `select coalesce(pin, 'none') from branches where id = '${b1}'`), 'none');
    assert.equal(pg.psql.one(`select pin_hash = crypt('654321', pin_hash) from orv.branch_pins where branch_id = '${b1}'`), 't');
    for (const bad of ['12345', '1234567']) {
      assert.match(refusal(() => as(A.ownerA, `update branches set pin = '${bad}' where id = '${b1}'`)), /Invalid PIN/);
    }
    assert.match(refusal(() => as(A.managerA1, `select * from orv.branch_pins`)), /permission denied/);
  });

  test('manager_id is set only through create_branch_manager', () => {
    const b2 = U.branches.b2;
    // the owner cannot point a branch at an arbitrary account, not even an existing manager
    assert.match(refusal(() => as(A.ownerA, `update branches set manager_id = '${U.m1.id}' where id = '${b2}'`)), /unauthorized/);
    assert.match(refusal(() => as(A.ownerA, `insert into branches (name, manager_id) values ('X', '${U.ownerB.id}')`)), /unauthorized/);
    // the page's flow: create the account, then insert the branch naming it
    const email = `new-${randomUUID().slice(0, 6)}@probe.test`;
    const id = as(A.ownerA, `select create_branch_manager(${lit(email)}, 'secret-1', '{"role":"branch_manager","branch_name":"NEW"}')`);
    const row = JSON.parse(as(A.ownerA, `with b as (insert into branches (name, manager_id, manager_email) values ('NEW', '${id}', ${lit(email)}) returning *) select to_jsonb(b) from b`));
    assert.equal(row.manager_id, id);
    assert.equal(row.preferences.sales_add, true);
    assert.equal(row.preferences.expenses_add, false);
    const who = pg.psql.one(`select to_jsonb(i) from orv.identity('${id}') i`);
    assert.deepEqual(JSON.parse(who), { role: 'branch', owner_id: U.ownerA.id, branch_id: row.id });
    // the same grant cannot be claimed twice, nor by another owner
    assert.match(refusal(() => as(A.ownerA, `insert into branches (name, manager_id) values ('AGAIN', '${id}')`)), /unauthorized/);
    // a manager of one owner's branch cannot be reset by another owner
    assert.match(refusal(() => as(A.ownerB, `select reset_branch_manager_password('${id}', 'another-1')`)), /unauthorized/);
    assert.equal(as(A.ownerA, `select reset_branch_manager_password('${id}', 'another-1')`), 't');
    assert.equal(pg.psql.one(`select encrypted_password = crypt('another-1', encrypted_password) from auth.users where id = '${id}'`), 't');
  });

  test('a branch manager edits only its own branch profile, never its allowlist', () => {
    const b1 = U.branches.b1;
    assert.equal(as(A.managerA1, `update branches set phone = '0711' where id = '${b1}' returning phone`), '0711');
    for (const change of [`preferences = '{"expenses_add":true}'`, `manager_id = null`, `target = 1`, `is_active = false`]) {
      assert.match(refusal(() => as(A.managerA2, `update branches set ${change} where id = '${U.branches.b2}'`)), /unauthorized/, change);
    }
    assert.match(refusal(() => as(A.managerA1, `update branches set phone = '1' where id = '${U.branches.b2}'`)), /unauthorized/);
  });

  test('the allowlist guards direct writes of a branch manager', () => {
    const b2 = U.branches.b2;
    const item = pg.psql.one(`select key from dmtest.fixture where tbl = 'inventory' and scope = 'A2'`);
    for (const [sql, key] of [
      [`insert into customers (name) values ('c')`, 'customers_add'],
      [`insert into inventory (name, quantity) values ('i', 1)`, 'inventory_add'],
      [`insert into expenses (description, amount) values ('e', 1)`, 'expenses_add'],
      [`insert into sales (amount) values (1)`, 'sales_add'],
      [`update inventory set quantity = quantity + 5 where id = '${item}'`, 'inventory_update'],
    ]) {
      assert.match(refusal(() => as(A.managerA2, sql)), new RegExp(`unauthorized.*${key}`), sql);
    }
    // lowering stock (a basket line sold) needs no permission
    pg.psql.run(`update inventory set quantity = 10 where id = '${item}'`);
    assert.equal(as(A.managerA2, `update inventory set quantity = quantity - 1 where id = '${item}' returning quantity`), '9');
    // the owner writes for the branch regardless (approvals)
    assert.ok(as(A.ownerA, `insert into customers (branch_id, name) values ('${b2}', 'approved') returning id`));
  });

  test('the access request finds the branch by owner e-mail and answers only the sign-in texts', () => {
    const anon = A.anon;
    const ok = JSON.parse(as(anon, `select request_branch_access(${lit(U.ownerA.email.toUpperCase())}, 'probe a2', null)`));
    assert.equal(ok.success, true);
    const row = JSON.parse(pg.psql.one(`select to_jsonb(r) from access_requests r where id = '${ok.id}'`));
    assert.equal(row.branch_id, U.branches.b2);
    assert.equal(row.owner_id, U.ownerA.id);
    assert.equal(row.status, 'pending');
    const ask = (email, branch) => JSON.parse(as(anon, `select request_branch_access(${lit(email)}, ${lit(branch)}, null)`));
    assert.deepEqual(ask('nobody@probe.test', 'x'), { success: false, error: 'Owner email not found.' });
    assert.deepEqual(ask(U.ownerA.email, 'NO SUCH'), { success: false, error: 'Branch not found.' });
    assert.equal(Number(pg.psql.one(`select count(*) from access_requests where requester_email ilike 'nobody%'`)), 0);
    // anonymous callers still cannot read or write the table itself
    assert.match(refusal(() => as(anon, `select * from access_requests`)), /permission denied/);
    // a burst is cut off
    let last = null;
    for (let i = 0; i < 6; i += 1) last = refusal(() => ask(`flood-${U.tag}@probe.test`, 'x'));
    assert.match(last, /Too many requests/);
  });
});

describe('create_sale', () => {
  let item;
  const b1 = () => U.branches.b1;
  const sale = (actor, { amount = 1000, qty = 1, product = item, tx = randomUUID(), cart = null, branch = b1() } = {}) =>
    JSON.parse(as(actor, `select to_jsonb(s) from create_sale('${branch}', 'Walk-in Customer', '${qty}x Soap', ${amount}, 'mobile',
      ${product ? `'${product}'` : 'null'}, ${qty}, 'retail', ${tx ? `'${tx}'` : 'null'}, ${cart ? lit(JSON.stringify(cart)) + '::jsonb' : 'null'}) s`));
  const stock = (id) => Number(pg.psql.one(`select quantity from inventory where id = '${id}'`));
  const newItem = (qty, extra = '') => pg.psql.one(`insert into inventory (owner_id, branch_id, name, quantity, retail_price, cost_price${extra ? ', item_type' : ''})
    values ('${U.ownerA.id}', '${U.branches.b1}', 'Item ${randomUUID().slice(0, 4)}', ${qty}, 1000, 600${extra ? `, '${extra}'` : ''}) returning id`);

  before(() => { item = newItem(10); });

  test('a single item: one row with payment, owner, cost and profit, stock lowered', () => {
    const s = sale(A.managerA1, { amount: 2000, qty: 2 });
    assert.equal(s.payment, 'mobile');
    assert.equal(s.payment_method, 'mobile');
    assert.equal(s.owner_id, U.ownerA.id);
    assert.equal(s.item_type, 'product');
    assert.equal(Number(s.cost_amount), 1200);
    assert.equal(Number(s.gross_profit), 800);
    assert.equal(stock(item), 8);
    const move = JSON.parse(pg.psql.one(`select to_jsonb(m) from stock_movements m where item_id = '${item}' and movement_type = 'sale'`));
    assert.equal(Number(move.previous_quantity), 10);
    assert.equal(Number(move.new_quantity), 8);
  });

  test('a basket of three lines, one of them a service, is deducted line by line', () => {
    const a = newItem(5); const b = newItem(5); const svc = newItem(0, 'service');
    const s = sale(A.managerA1, {
      amount: 4500, qty: 6, product: a,
      cart: [{ product_id: a, name: 'A', qty: 2, subtotal: 2000 }, { product_id: b, name: 'B', qty: 1, subtotal: 1000 },
        { product_id: svc, name: 'S', qty: 3, subtotal: 1500, item_type: 'service' }],
    });
    assert.equal(stock(a), 3);
    assert.equal(stock(b), 4);
    assert.equal(stock(svc), 0, 'services keep no stock');
    assert.equal(Number(s.cost_amount), 3 * 600 + 3 * 600);
    assert.equal(Number(s.quantity), 6);
  });

  test('a service sale needs no stock', () => {
    const svc = newItem(0, 'service');
    const s = sale(A.managerA1, { amount: 500, qty: 4, product: svc });
    assert.equal(s.item_type, 'service');
    assert.equal(stock(svc), 0);
  });

  test('insufficient stock is refused with a final message and changes nothing', () => {
    const few = newItem(1);
    const before = Number(pg.psql.one('select count(*) from sales'));
    const msg = refusal(() => sale(A.managerA1, { qty: 3, product: few }));
    assert.match(msg, /Insufficient stock: .* \(has 1, requested 3\)/);
    assert.doesNotMatch(msg, /failed|fetch|network|offline/i);
    const msg2 = refusal(() => sale(A.managerA1, { product: few, cart: [{ product_id: few, qty: 1 }, { product_id: few, qty: 1 }] }));
    assert.match(msg2, /Insufficient stock/, 'two lines of one item count together');
    assert.equal(Number(pg.psql.one('select count(*) from sales')), before);
    assert.equal(stock(few), 1);
  });

  test('a replayed client transaction id gives the first sale: one row, one deduction', () => {
    const it = newItem(5);
    const tx = randomUUID();
    const first = sale(A.managerA1, { qty: 2, product: it, tx });
    const again = sale(A.managerA1, { qty: 2, product: it, tx });
    assert.equal(again.id, first.id);
    assert.equal(Number(pg.psql.one(`select count(*) from sales where client_tx_id = '${tx}'`)), 1);
    assert.equal(stock(it), 3);
    // an approval replayed by the owner with the branch's id is the same sale too
    assert.equal(sale(A.ownerA, { qty: 2, product: it, tx }).id, first.id);
  });

  test('two concurrent sales of the last unit: exactly one succeeds', async () => {
    const last = newItem(1);
    const { role, claims } = claimsOf(A.managerA1);
    const run = (delayMs) => new Promise((resolve) => {
      setTimeout(() => {
        const [cmd, args] = pg.psql.argv();
        const child = spawn(cmd, args, { stdio: ['pipe', 'pipe', 'pipe'] });
        let out = ''; let err = '';
        child.stdout.on('data', (d) => { out += d; });
        child.stderr.on('data', (d) => { err += d; });
        child.on('close', (code) => resolve({ code, out, err }));
        child.stdin.end(`begin; set local role ${role};
select set_config('request.jwt.claims', ${lit(JSON.stringify(claims))}, true);
select id from create_sale('${U.branches.b1}', 'c', '1x L', 1000, 'cash', '${last}', 1, 'retail', '${randomUUID()}');
select pg_sleep(0.6);
commit;`);
      }, delayMs);
    });
    const results = await Promise.all([run(0), run(150)]);
    const ok = results.filter((r) => r.code === 0);
    const refused = results.filter((r) => r.code !== 0);
    assert.equal(ok.length, 1, JSON.stringify(results));
    assert.match(refused[0].err, /Insufficient stock/);
    assert.equal(stock(last), 0);
  });

  test('who may record: sales_add for managers, own branch only, never the operator', () => {
    assert.match(refusal(() => sale(A.managerA2, { branch: U.branches.b2, product: null })), /unauthorized.*sales_add/);
    assert.match(refusal(() => sale(A.managerA1, { branch: U.branches.b2, product: null })), /unauthorized/);
    assert.match(refusal(() => sale(A.ownerB, { product: null })), /unauthorized/);
    assert.match(refusal(() => sale(A.operator, { product: null })), /unauthorized/);
    assert.match(refusal(() => sale(A.anon, { product: null })), /permission denied/);
    // the owner records for a branch that may not (approval performed as the owner)
    assert.equal(sale(A.ownerA, { branch: U.branches.b2, product: null }).branch_id, U.branches.b2);
  });

  test('the lines are kept with the sale: exact quantity, price, cost and type, read under the sale\'s rule', () => {
    const rice = newItem(10); const sugar = newItem(10); const svc = newItem(0, 'service');
    pg.psql.run(`update inventory set cost_price = 1200 where id = '${rice}'; update inventory set cost_price = 2000 where id = '${sugar}'`);
    const s = sale(A.managerA1, {
      amount: 12600, qty: 7.5, product: rice,
      cart: [{ product_id: rice, name: 'Rice', qty: 4, unit_price: 1600, subtotal: 6400 },
        { product_id: sugar, name: 'Sugar', qty: 2.5, unit_price: 2000, subtotal: 5000, price_type: 'wholesale' },
        { product_id: svc, name: 'Delivery', qty: 1, unit_price: 1200, subtotal: 1200, item_type: 'service' },
        { product_id: null, name: 'Bag', qty: 1, unit_price: 0, subtotal: 0 }],
    });
    const lines = JSON.parse(as(A.managerA1, `select coalesce(jsonb_agg(jsonb_build_object('n', line_no, 'name', name, 'qty', quantity,
      'price', unit_price, 'sub', subtotal, 'cost', unit_cost, 'line_cost', cost_amount, 'type', item_type, 'pt', price_type) order by line_no), '[]')
      from sale_items where sale_id = '${s.id}'`));
    const nameOf = (id) => pg.psql.one(`select name from inventory where id = '${id}'`);
    assert.deepEqual(lines.map((l) => [l.n, l.name, Number(l.qty), Number(l.price), Number(l.sub), Number(l.cost), Number(l.line_cost), l.type]), [
      [1, nameOf(rice), 4, 1600, 6400, 1200, 4800, 'product'],
      [2, nameOf(sugar), 2.5, 2000, 5000, 2000, 5000, 'product'],
      [3, nameOf(svc), 1, 1200, 1200, 600, 600, 'service'],
      [4, 'Bag', 1, 0, 0, 0, 0, 'product'],
    ]);
    assert.equal(lines[1].pt, 'wholesale');
    assert.equal(Number(s.cost_amount), 4800 + 5000 + 600, 'the sale\'s cost is the sum of its lines\' costs');
    assert.equal(Number(s.quantity), 8.5);
    assert.equal(stock(sugar), 7.5, 'fractional quantities are taken exactly');
    // the lines follow the sale's visibility and are written by the procedure only
    assert.equal(as(A.managerA2, `select count(*) from sale_items where sale_id = '${s.id}'`), '0');
    assert.equal(as(A.ownerA, `select count(*) from sale_items where sale_id = '${s.id}'`), '4');
    assert.equal(as(A.ownerB, `select count(*) from sale_items where sale_id = '${s.id}'`), '0');
    assert.match(refusal(() => as(A.managerA1, `insert into sale_items (sale_id, line_no, quantity) values ('${s.id}', 9, 1)`)) ?? '', /permission denied|row-level security/);
    assert.match(refusal(() => as(A.managerA1, `update sale_items set unit_cost = 0 where sale_id = '${s.id}'`)) ?? '', /permission denied/);
    as(A.managerA1, `delete from sales where id = '${s.id}'`);
    assert.equal(pg.psql.one(`select count(*) from sale_items where sale_id = '${s.id}'`), '0', 'the lines go with their sale');
  });

  test('one item of 2.5 units takes exactly 2.5 and keeps one line', () => {
    const it = newItem(10);
    const s = sale(A.managerA1, { amount: 2500, qty: 2.5, product: it });
    assert.equal(stock(it), 7.5);
    assert.equal(Number(s.quantity), 2.5);
    assert.equal(Number(s.cost_amount), 1500);
    const line = JSON.parse(pg.psql.one(`select to_jsonb(l) from sale_items l where sale_id = '${s.id}'`));
    assert.equal(Number(line.quantity), 2.5);
    assert.equal(Number(line.unit_price), 1000);
    assert.equal(line.name.startsWith('Item '), true, 'the line carries the item\'s own name');
  });

  test('a line with a negative or unreadable amount is refused', () => {
    const it = newItem(10);
    for (const bad of [{ subtotal: -5 }, { unit_price: -1 }, { qty: -2 }, { subtotal: '1'.padEnd(401, '0') }, { qty: '1'.padEnd(20, '0') }]) {
      const msg = refusal(() => sale(A.managerA1, { product: it, cart: [{ product_id: it, name: 'X', qty: 1, subtotal: 10, ...bad }] }));
      assert.match(msg ?? '', /invalid (amount|quantity)/, JSON.stringify(bad));
    }
    assert.equal(stock(it), 10);
  });

  test('a sale and an expense keep the moment the device made them, within a sane window', () => {
    const at = (iso) => JSON.parse(as(A.managerA1, `select jsonb_build_object('sale', (select created_at from create_sale('${b1()}', 'c', '1x Soap', 10, 'cash',
      null, 1, 'retail', '${randomUUID()}', null, ${iso})), 'expense', (select created_at from create_expense('${b1()}', 'rent', 'x', 1, '${randomUUID()}', ${iso})),
      'now', now())`));
    const cases = [
      // [moment sent, kept?]
      ["now() - interval '3 days'", true],
      ["now() - interval '20 days'", true],
      ["now() + interval '2 minutes'", true],
      ["now() + interval '1 hour'", false],
      ["now() - interval '400 days'", false],
      ['null', false],
    ];
    for (const [sent, kept] of cases) {
      const r = at(sent);
      const want = kept ? JSON.parse(pg.psql.one(`select to_jsonb(${sent})`)) : r.now;
      for (const k of ['sale', 'expense']) {
        if (kept) assert.ok(Math.abs(Date.parse(r[k]) - Date.parse(want)) < 5000, `${k} ${sent}: ${r[k]} vs ${want}`);
        else assert.equal(r[k], r.now, `${k} ${sent} takes the server's time`);
      }
    }
  });

  test('a basket of 9,000 lines is recorded well inside the statement time-out', () => {
    const ids = pg.psql.run(`insert into inventory (owner_id, branch_id, name, quantity, retail_price, cost_price)
      select '${U.ownerA.id}', '${U.branches.b1}', 'Bulk ' || g, 5, 10, 6 from generate_series(1, 3000) g returning id`).split('\n').filter(Boolean);
    const cart = Array.from({ length: 9000 }, (_, i) => ({ product_id: ids[i % ids.length], name: `Bulk ${i}`, qty: 1, unit_price: 10, subtotal: 10 }));
    const started = Date.now();
    const s = JSON.parse(as(A.managerA1, `set local statement_timeout = '6s';
select to_jsonb(s) from create_sale('${b1()}', 'c', 'bulk', 90000, 'cash', null, 9000, 'retail', '${randomUUID()}', ${lit(JSON.stringify(cart))}::jsonb) s`));
    const took = Date.now() - started;
    assert.equal(Number(s.cost_amount), 9000 * 6);
    assert.equal(pg.psql.one(`select count(*) from sale_items where sale_id = '${s.id}'`), '9000');
    assert.equal(pg.psql.one(`select sum(quantity) from inventory where id = any('{${ids.join(',')}}'::uuid[])`), String(3000 * 5 - 9000));
    console.log(`# 9,000-line basket recorded in ${took} ms`);
  });

  test("today's summary and profit count only the caller's visible rows", () => {
    const mine = JSON.parse(as(A.managerA1, `select to_jsonb(x) from get_branch_sales_summary('${U.branches.b1}', now() - interval '1 hour') x`));
    const direct = JSON.parse(pg.psql.one(`select jsonb_build_object('t', sum(amount), 'n', count(*)) from sales where branch_id = '${U.branches.b1}' and created_at > now() - interval '1 hour'`));
    assert.equal(Number(mine.today_total), Number(direct.t));
    assert.equal(Number(mine.transaction_count), Number(direct.n));
    const other = JSON.parse(as(A.managerA2, `select to_jsonb(x) from get_branch_sales_summary('${U.branches.b1}', now() - interval '1 hour') x`));
    assert.equal(Number(other.transaction_count), 0);
    const profit = JSON.parse(as(A.managerA1, `select to_jsonb(x) from get_branch_profit_stats('${U.branches.b1}') x`));
    const want = pg.psql.one(`select sum(coalesce(gross_profit, greatest(0, amount - cost_amount))) from sales
      where branch_id = '${U.branches.b1}' and created_at >= date_trunc('day', now() at time zone 'utc') at time zone 'utc'`);
    assert.equal(Number(profit.gross_profit), Number(want));
    assert.equal(Number(profit.sale_count), Number(direct.n));
  });
});

describe('stock that follows other rows', () => {
  const newItem = (qty, name = `Item ${randomUUID().slice(0, 4)}`) => pg.psql.one(`insert into inventory (owner_id, branch_id, name, quantity, retail_price, cost_price)
    values ('${U.ownerA.id}', '${U.branches.b1}', ${lit(name)}, ${qty}, 1000, 600) returning id`);
  const stock = (id) => Number(pg.psql.one(`select quantity from inventory where id = '${id}'`));

  test('a basket sent without its lines takes only the first line from the named item', () => {
    const soap = newItem(10);
    as(A.managerA1, `select create_sale('${U.branches.b1}', 'c', '2x Soap, 1x Rice', 3000, 'cash', '${soap}', 3, 'retail', null)`);
    assert.equal(stock(soap), 8);
  });

  test('deleting a sale gives back what it took; deleting a branch with sales still works', () => {
    const it = newItem(5);
    const id = as(A.managerA1, `select id from create_sale('${U.branches.b1}', 'c', '3x I', 3000, 'cash', '${it}', 3, 'retail', null)`);
    assert.equal(stock(it), 2);
    as(A.managerA1, `delete from sales where id = '${id}'`);
    assert.equal(stock(it), 5);
    const branch = as(A.ownerA, `insert into branches (name) values ('GONE') returning id`);
    const item = pg.psql.one(`insert into inventory (owner_id, branch_id, name, quantity) values ('${U.ownerA.id}', '${branch}', 'x', 4) returning id`);
    as(A.ownerA, `select create_sale('${branch}', 'c', '1x x', 10, 'cash', '${item}', 1, 'retail', null)`);
    assert.equal(JSON.parse(as(A.ownerA, `select delete_branch_cascade('${branch}')`)).success, true);
    assert.equal(pg.psql.one(`select count(*) from sales where branch_id = '${branch}'`), '0');
  });

  test('an approved return restocks once; a branch cannot decide its own return', () => {
    const name = `Ret ${randomUUID().slice(0, 4)}`;
    const it = newItem(1, name);
    const ret = as(A.managerA1, `insert into product_returns (item_name, quantity, return_amount, restock, item_type) values (${lit(name)}, 2, 500, true, 'product') returning id`);
    assert.match(refusal(() => as(A.managerA1, `update product_returns set status = 'approved' where id = '${ret}'`)), /unauthorized/);
    assert.equal(stock(it), 1);
    as(A.ownerA, `update product_returns set status = 'approved' where id = '${ret}'`);
    as(A.ownerA, `update product_returns set notes = 'seen' where id = '${ret}'`);
    assert.equal(stock(it), 3);
  });
});

describe('create_expense', () => {
  test('idempotent on the client transaction id, which becomes the row id', () => {
    const tx = randomUUID();
    const call = () => JSON.parse(as(A.managerA1, `select to_jsonb(e) from create_expense('${U.branches.b1}', 'rent', 'Shop rent', 12500.5, '${tx}') e`));
    const a = call(); const b = call();
    assert.equal(a.id, tx);
    assert.equal(b.id, tx);
    assert.equal(Number(a.amount), 12500.5);
    assert.equal(a.owner_id, U.ownerA.id);
    assert.equal(Number(pg.psql.one(`select count(*) from expenses where client_tx_id = '${tx}'`)), 1);
    assert.match(refusal(() => as(A.managerA2, `select create_expense('${U.branches.b2}', 'rent', 'x', 1, null)`)), /unauthorized.*expenses_add/);
  });
});

describe('sign-in procedures', () => {
  test('validate_user_login_role refuses the wrong tab with the page texts', () => {
    const cases = [
      [A.ownerA, 'owner', null], [A.ownerA, 'branch', /belongs to a Business Owner/],
      [A.managerA1, 'branch', null], [A.managerA1, 'owner', /belongs to a Branch Manager/],
      [A.operator, 'sysadmin', null], [A.ownerA, 'sysadmin', /Access Denied/],
    ];
    for (const [actor, tab, err] of cases) {
      const got = refusal(() => as(actor, `select validate_user_login_role('${tab}')`));
      if (err) assert.match(got || '', err, `${tab}`); else assert.equal(got, null, `${tab}: ${got}`);
    }
    assert.deepEqual(JSON.parse(as(A.managerA1, `select validate_user_login_role('branch')`)),
      { role: 'branch', owner_id: U.ownerA.id, branch_id: U.branches.b1 });
  });

  test('operator checks: listed operator, right keyword; portal passcode only when set', () => {
    assert.equal(as(A.operator, 'select is_sys_admin()'), 't');
    assert.equal(as(A.ownerA, 'select is_sys_admin()'), 'f');
    assert.equal(as(A.operator, `select verify_sys_admin('probe-keyword')`), 't');
    assert.equal(as(A.operator, `select verify_sys_admin('wrong')`), 'f');
    assert.equal(as(A.ownerA, `select verify_sys_admin('probe-keyword')`), 'f');
    assert.equal(JSON.parse(as(A.operator, `select register_sysadmin_session('probe-keyword')`)).success, true);
    assert.deepEqual(JSON.parse(as(A.ownerA, `select register_sysadmin_session('probe-keyword')`)),
      { success: false, error: 'unauthorized: invalid System Admin keyword' });

    assert.equal(as(A.anon, `select validate_admin_portal_passcode('opensesame')`), 'f', 'unset passcode never unlocks');
    assert.deepEqual(JSON.parse(as(A.anon, `select validate_admin_portal_access(9, null)`)), { prompt_passcode: false, unlocked: false });
    pg.psql.run(`select orv.set_portal_passcode('opensesame')`);
    assert.equal(pg.psql.one(`select value like '$2%' from orv.server_settings where key = 'admin_portal_passcode'`), 't');
    assert.equal(as(A.anon, `select validate_admin_portal_passcode('opensesame')`), 't');
    assert.equal(as(A.anon, `select validate_admin_portal_passcode('nope')`), 'f');
    assert.deepEqual(JSON.parse(as(A.anon, `select validate_admin_portal_access(2, null)`)), { prompt_passcode: false, unlocked: false });
    assert.deepEqual(JSON.parse(as(A.anon, `select validate_admin_portal_access(5, null)`)), { prompt_passcode: true, unlocked: false });
    assert.deepEqual(JSON.parse(as(A.anon, `select validate_admin_portal_access(5, 'opensesame')`)), { prompt_passcode: false, unlocked: true });
    assert.match(refusal(() => as(A.anon, `select orv.set_portal_passcode('x1234')`)), /permission denied/);
  });

  test('five wrong keywords lock the keyword check for that account', () => {
    // wrong keywords count through either procedure
    for (let i = 0; i < 3; i += 1) as(A.operator, `select verify_sys_admin('bad-${i}')`);
    for (let i = 0; i < 2; i += 1) as(A.operator, `select register_sysadmin_session('bad-${i}')`);
    assert.equal(as(A.operator, `select verify_sys_admin('probe-keyword')`), 'f');
    pg.psql.run(`delete from orv.rate_hits where bucket like 'sysadmin_keyword:%'`);
    assert.equal(as(A.operator, `select verify_sys_admin('probe-keyword')`), 't');
  });
});

describe('row bookkeeping', () => {
  test('updated_at is the server clock and moves only on a real change', () => {
    const id = as(A.ownerA, `insert into tasks (branch_id, title, updated_at) values ('${U.branches.b1}', 't', '2001-01-01') returning id`);
    const t0 = pg.psql.one(`select updated_at from tasks where id = '${id}'`);
    assert.ok(!t0.startsWith('2001'), 'a client-sent updated_at is replaced');
    as(A.ownerA, `update tasks set title = title where id = '${id}'`);
    assert.equal(pg.psql.one(`select updated_at from tasks where id = '${id}'`), t0, 'no change, same cursor');
    as(A.ownerA, `update tasks set title = 'changed' where id = '${id}'`);
    assert.ok(pg.psql.one(`select updated_at from tasks where id = '${id}'`) > t0);
  });

  test('deletions leave tombstones visible under the same rule', () => {
    const id = as(A.managerA1, `insert into notes (title, content) values ('n', 'c') returning id`);
    as(A.managerA1, `delete from notes where id = '${id}'`);
    const see = (actor) => as(actor, `select count(*) from tombstones where table_name = 'notes' and row_id = '${id}'`);
    assert.equal(see(A.managerA1), '1');
    assert.equal(see(A.ownerA), '1');
    assert.equal(see(A.managerA2), '0');
    assert.equal(see(A.ownerB), '0');
    const keys = JSON.parse(pg.psql.one(`select row_keys from tombstones where row_id = '${id}'`));
    assert.equal(keys.branch_id, U.branches.b1);
    assert.equal(keys.owner_id, U.ownerA.id);
  });

  test('a creation repeated with the same client id yields the existing row, not a second one', () => {
    const id = randomUUID();
    const ins = `insert into customers (id, branch_id, name) values ('${id}', '${U.branches.b1}', 'Offline Cust')
      on conflict (id) do nothing returning id`;
    assert.equal(as(A.managerA1, ins), id);
    assert.equal(as(A.managerA1, ins), '', 'the duplicate inserts nothing');
    assert.equal(as(A.managerA1, `select count(*) from customers where id = '${id}'`), '1');
    // another business re-using the id learns nothing and writes nothing
    assert.equal(as(A.ownerB, `insert into customers (id, branch_id, name) values ('${id}', '${U.branches.bB}', 'x') on conflict (id) do nothing returning id`), '');
    assert.equal(as(A.ownerB, `select count(*) from customers where id = '${id}'`), '0');
  });
});

describe('demo seed', () => {
  test('creates one business with two bound managers and answers working credentials; a rerun re-keys it', () => {
    const first = JSON.parse(pg.psql.one('select orv.seed_demo()'));
    const second = JSON.parse(pg.psql.one('select orv.seed_demo()'));
    assert.equal(second.owner.id, first.owner.id);
    assert.notEqual(second.owner.password, first.owner.password);
    assert.equal(second.managers.length, 2);
    for (const acct of [second.owner, ...second.managers]) {
      assert.equal(pg.psql.one(`select encrypted_password = crypt(${lit(acct.password)}, encrypted_password)
        from auth.users where email = ${lit(acct.email)}`), 't', acct.email);
    }
    for (const m of second.managers) {
      const who = JSON.parse(pg.psql.one(`select to_jsonb(i) from orv.identity((select id from auth.users where email = ${lit(m.email)})) i`));
      assert.deepEqual(who, { role: 'branch', owner_id: first.owner.id, branch_id: m.branch_id });
    }
    const counts = JSON.parse(pg.psql.one(`select jsonb_build_object('branches', (select count(*) from branches where owner_id = '${first.owner.id}'),
      'sales', (select count(*) from sales where owner_id = '${first.owner.id}'), 'items', (select count(*) from inventory where owner_id = '${first.owner.id}'))`));
    assert.deepEqual(counts, { branches: 2, sales: 8, items: 10 });
  });
});
