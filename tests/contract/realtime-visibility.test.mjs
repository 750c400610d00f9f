// Row-change deliveries agree with the REST visibility rule: every fixture
// row of every registered table is updated once, and each identity must
// receive exactly the rows orv.can_read lets it read.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { HARNESS_SQL, newUsers, fixtureSql } from './datamodel-harness.mjs';
import { available, backendKeys, database, mint, connect, subscribe, sleep } from './realtime-support.mjs';

const skip = available ? false : 'needs a running backend (ORVANTA_TEST_DATA_DIR)';
let keys, psql, U;
const open = [];

before(() => {
  if (skip) return;
  keys = backendKeys();
  psql = database();
  U = newUsers();
  psql.run(HARNESS_SQL);
  // The fixtures add this platform row; a previous run on the same database left it.
  psql.run(`delete from public.sys_settings where key = 'suspended_users' and value = '[]'`);
  psql.run(fixtureSql(U));
});
after(async () => { for (const c of open) await c.close(); });

test('each identity receives exactly the changed rows it may read', { skip }, async () => {
  const who = { ownerA: U.ownerA.id, m1: U.m1.id, m2: U.m2.id, ownerB: U.ownerB.id, op: U.op.id };
  const got = {};
  for (const [name, uid] of Object.entries(who)) {
    const c = await connect(keys, mint(keys.secret, uid));
    open.push(c);
    got[name] = new Set();
    const ch = c.client.channel('orv-global')
      .on('postgres_changes', { event: 'UPDATE', schema: 'public' }, (p) => {
        got[name].add(`${p.table}/${p.new.key ?? p.new.id}`);
      });
    const r = await subscribe(ch);
    assert.equal(r.status, 'SUBSCRIBED', `${name}: ${r.error}`);
  }

  const fixtures = psql.json(`select json_build_object('tbl', tbl, 'key', key) from dmtest.fixture`);
  assert.ok(fixtures.length > 100, `fixtures in every table (${fixtures.length})`);
  psql.run(`do $$ declare f dmtest.fixture; begin
    for f in select * from dmtest.fixture loop
      execute format('update public.%1$I t set %2$I = t.%2$I where t.%2$I::text = $1', f.tbl, dmtest.key_col(f.tbl)) using f.key;
    end loop; end $$;`);

  const expected = {};
  for (const [name, uid] of Object.entries(who)) {
    expected[name] = new Set(psql.json(`select to_json(tbl || '/' || key) from dmtest.can_read_all('${uid}') where ok`));
  }
  // Settle: wait until every identity has all it may read (a loaded machine
  // may take seconds), then a little longer for anything it must not get.
  const complete = () => Object.keys(who).every((n) => [...expected[n]].every((k) => got[n].has(k)));
  for (let i = 0; i < 300 && !complete(); i++) await sleep(100);
  await sleep(500);

  const fixtureKeys = new Set(fixtures.map((f) => `${f.tbl}/${f.key}`));
  for (const name of Object.keys(who)) {
    const mine = new Set([...got[name]].filter((k) => fixtureKeys.has(k)));
    const missing = [...expected[name]].filter((k) => !mine.has(k));
    const extra = [...mine].filter((k) => !expected[name].has(k));
    assert.deepEqual({ missing, extra }, { missing: [], extra: [] }, `${name} deliveries agree with orv.can_read`);
  }
  assert.ok(expected.m1.size > 0 && expected.m1.size < expected.ownerA.size);
  if (process.env.RT_DEBUG) console.log(Object.fromEntries(Object.entries(expected).map(([k, v]) => [k, [v.size, got[k].size]])));
});
