// A spreadsheet import written through import_branch_items, by the real
// client against the real backend: one call stores a batch and names the
// rows it refused and the rows already present; a batch sent twice stores
// nothing twice; the branch's right to add stock is checked; the import is
// announced by one change event, not one per row. Effects are read from the
// database directly.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';
import { skip, client, sql, uniqueEmail } from './support/backend-harness.mjs';
import { inbox, subscribe, closeClient } from './realtime-support.mjs';

const PASSWORD = 'import-pass-1';
let A; let M; let branch;

const count = (q) => Number(sql(`select count(*) from (${q}) x`));
const row = (i, extra = {}) => ({
  id: randomUUID(), branch_id: branch, name: `Imp ${i}`, sku: `IMP-${i}`, category: 'Groceries', item_type: 'product',
  quantity: i % 7, min_threshold: 5, price: 1000 + i, retail_price: 1000 + i, wholesale_price: 900, cost_price: 500, unit: 'pcs', ...extra,
});

before(async () => {
  if (skip) return;
  const c = client();
  const email = uniqueEmail('imp-a');
  const { data, error } = await c.auth.signUp({ email, password: PASSWORD });
  assert.equal(error, null);
  A = { c, id: data.user.id };
  const managerEmail = uniqueEmail('imp-m');
  const made = await c.rpc('create_branch', {
    p_id: randomUUID(), p_name: 'IMPORTS', p_manager_email: managerEmail, p_manager_password: PASSWORD,
  });
  assert.equal(made.error, null, made.error?.message);
  branch = made.data.id;
  M = { c: client(), id: made.data.manager_id };
  assert.equal((await M.c.auth.signInWithPassword({ email: managerEmail, password: PASSWORD })).error, null);
  sql(`update branches set preferences = preferences || '{"inventory_add": true}' where id = '${branch}'`);
});

after(async () => {
  if (skip || !A) return;
  await closeClient(A.c);
  sql(`delete from auth.users where id in ('${A.id}'${M?.id ? `, '${M.id}'` : ''})`);
});

describe('import_branch_items', { skip }, () => {
  test('a batch is stored in one call; bad rows are named by position, rows whose SKU is held are present', async () => {
    sql(`insert into inventory (owner_id, branch_id, name, sku) values ('${A.id}', '${branch}', 'Held', 'held-1')`);
    const rows = [row(1), row(2, { name: '  ' }), row(3, { sku: 'HELD-1' }), row(4, { quantity: -2 }), row(5)];
    const { data, error } = await M.c.rpc('import_branch_items', { p_branch_id: branch, p_rows: rows });
    assert.equal(error, null, error?.message);
    assert.deepEqual(data.stored.sort(), [rows[0].id, rows[4].id].sort());
    assert.deepEqual(data.refused.map((r) => [r.position, r.reason]), [[1, 'Name is missing'],
      [3, 'invalid item: quantities and prices are finite and not negative']]);
    assert.deepEqual(data.present, [2]);
    assert.equal(data.owner_id, A.id);
    assert.equal(sql(`select string_agg(name || ':' || quantity || ':' || retail_price || ':' || owner_id, ',' order by name) from inventory where id in ('${rows[0].id}', '${rows[4].id}')`),
      `Imp 1:1:1001:${A.id},Imp 5:5:1005:${A.id}`);
  });

  test('a batch sent again after a lost answer stores nothing twice and answers the same ids', async () => {
    const rows = [row(10), row(11)];
    const first = await M.c.rpc('import_branch_items', { p_branch_id: branch, p_rows: rows });
    const again = await M.c.rpc('import_branch_items', { p_branch_id: branch, p_rows: rows });
    assert.equal(again.error, null, again.error?.message);
    assert.deepEqual(again.data.stored.sort(), first.data.stored.sort());
    assert.equal(count(`select 1 from inventory where id in ('${rows[0].id}', '${rows[1].id}')`), 2);
  });

  const refusals = [
    ['a branch without the right to add stock', async () => {
      sql(`update branches set preferences = preferences || '{"inventory_add": false}' where id = '${branch}'`);
      try { return await M.c.rpc('import_branch_items', { p_branch_id: branch, p_rows: [row(20)] }); } finally {
        sql(`update branches set preferences = preferences || '{"inventory_add": true}' where id = '${branch}'`);
      }
    }, /inventory_add/],
    ['another business', async () => {
      const b = client();
      await b.auth.signUp({ email: uniqueEmail('imp-b'), password: PASSWORD });
      return b.rpc('import_branch_items', { p_branch_id: branch, p_rows: [row(21)] });
    }, /unauthorized/],
  ];
  for (const [who, call, message] of refusals) {
    test(`an import by ${who} is refused and stores nothing`, async () => {
      const before = count(`select 1 from inventory where branch_id = '${branch}'`);
      const { error } = await call();
      assert.match(error?.message ?? '', message);
      assert.equal(count(`select 1 from inventory where branch_id = '${branch}'`), before);
    });
  }

  test('an id another branch holds is refused, not taken over', async () => {
    const other = await A.c.rpc('create_branch', { p_id: randomUUID(), p_name: 'OTHER' });
    const theirs = await A.c.rpc('create_branch_item', { p_branch_id: other.data.id, p_name: 'Theirs', p_quantity: 3 });
    const { data, error } = await A.c.rpc('import_branch_items', { p_branch_id: branch, p_rows: [row(30, { id: theirs.data.id })] });
    assert.equal(error, null, error?.message);
    assert.deepEqual(data.stored, []);
    assert.match(data.refused[0].reason, /already used by another item/);
    assert.equal(sql(`select branch_id || ':' || name from inventory where id = '${theirs.data.id}'`), `${other.data.id}:Theirs`);
  });

  test('the import is announced by one change event, not one per row', async () => {
    const events = inbox();
    const channel = A.c.channel(`imp-${randomUUID()}`)
      .on('postgres_changes', { event: 'INSERT', schema: 'public', table: 'inventory' }, (p) => events.push(p.new));
    assert.equal((await subscribe(channel)).status, 'SUBSCRIBED');
    const rows = Array.from({ length: 40 }, (_, i) => row(100 + i));
    const { error } = await M.c.rpc('import_branch_items', { p_branch_id: branch, p_rows: rows });
    assert.equal(error, null, error?.message);
    // a plain insert after the import: once its event is here, every event of the import has been delivered
    const marker = await A.c.rpc('create_branch_item', { p_branch_id: branch, p_name: 'Marker' });
    await events.next((r) => r.id === marker.data.id);
    const ids = new Set(rows.map((r) => r.id));
    assert.deepEqual(events.items.filter((r) => ids.has(r.id)).map((r) => r.id), [rows[39].id]);
    await A.c.removeChannel(channel);
  });
});
