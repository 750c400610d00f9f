// The REST dialect beyond what the page itself sends, as any client written
// against it expects it: media types, preferences, ranges, relationship
// errors and honest answers to repeated creations. Each group is a table of
// requests and the answers expected (status, headers, body), against the
// real service on a schema of its own (tables rd_*).
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { skip, available, client, sql, waitForTable, waitForFunction, keys, BACKEND } from './support/backend-harness.mjs';

const SCHEMA = `
drop view if exists public.rd_staff_v;
drop table if exists public.rd_values;
drop table if exists public.rd_moves, public.rd_staff, public.rd_shops, public.rd_docs, public.rd_tags,
  public.rd_shop_tags, public.rd_profiles cascade;
create table public.rd_shops (id int primary key, name text not null, region text);
create table public.rd_moves (
  id int primary key,
  from_shop int not null constraint rd_moves_from_fkey references public.rd_shops (id),
  to_shop int not null constraint rd_moves_to_fkey references public.rd_shops (id),
  qty int not null
);
create table public.rd_staff (
  id int primary key,
  shop_id int references public.rd_shops (id),
  manager_id int constraint rd_staff_manager_fkey references public.rd_staff (id),
  name text not null,
  pay numeric(10,2) not null default 0
);
create table public.rd_tags (id int primary key, label text not null);
create table public.rd_shop_tags (
  shop_id int references public.rd_shops (id),
  tag_id int references public.rd_tags (id),
  primary key (shop_id, tag_id)
);
create table public.rd_profiles (shop_id int primary key references public.rd_shops (id), motto text);
create view public.rd_staff_v as select id, shop_id, name from public.rd_staff;
create or replace function public.rd_label(public.rd_shops) returns text
  language sql stable as $$ select $1.name || ' (' || coalesce($1.region, '-') || ')' $$;
create table public.rd_docs (id uuid primary key, price numeric(10,2), meta json, tags text[], at timestamptz);
create or replace function public.rd_double(p int) returns int language sql immutable as $$ select 2 * p $$;
create or replace function public.rd_shops_from(p_min int) returns setof public.rd_shops
  language sql stable as $$ select * from public.rd_shops where id >= p_min order by id $$;
grant select, insert, update, delete on public.rd_shops, public.rd_moves, public.rd_staff, public.rd_docs,
  public.rd_tags, public.rd_shop_tags, public.rd_profiles, public.rd_staff_v to anon, authenticated, service_role;
insert into public.rd_shops values (1, 'North', 'n'), (2, 'South, "old"', null), (3, 'East', 'e');
insert into public.rd_moves values (1, 1, 2, 5);
insert into public.rd_staff values (1, 1, null, 'Amina', 300), (2, 1, 1, 'Baraka', 200), (3, 2, 1, 'Chausiku', 250.5);
insert into public.rd_tags values (1, 'big'), (2, 'coastal'), (3, 'new');
insert into public.rd_shop_tags values (1, 1), (1, 3), (2, 2);
insert into public.rd_profiles values (1, 'Always open');
create table public.rd_values (id int primary key, label text, code varchar(8), flag boolean, amount numeric(12,2),
  ratio double precision, big bigint, day date, at timestamptz, at3 timestamp(3) with time zone, local timestamp,
  doc jsonb, raw json, ref uuid);
grant select on public.rd_values to anon, authenticated, service_role;
insert into public.rd_values values
  (1, 'Say "hi" \\ ' || chr(10) || chr(9) || 'bye é' || chr(1), 'A-1', true, 1250.5, 0.1, 9007199254740993, '2026-12-14',
   '2026-12-14 18:45:00.123456+00', '2026-12-14 18:45:00.5+00', '2026-12-14 18:45:00', '{"b": [1, "x"], "a": null}',
   '{"z":1,  "y" : 2}', '4b1f0c3e-9a57-4d1e-8c5a-0f0c1d2e3f40'),
  (2, '', null, false, 'NaN', 'Infinity', -1, 'infinity', '-infinity', '2026-06-01 00:00:00+00', '2026-06-01 23:59:59.999999',
   '[]', 'null', null),
  (3, null, null, null, null, null, null, null, null, null, null, null, null, null);
notify pgrst, 'reload schema';
`;

before(async () => {
  if (!available) return;
  sql(SCHEMA);
  await waitForTable('rd_staff_v');
  await waitForTable('rd_values');
  await waitForFunction('rd_shops_from', { p_min: 1 });
});

// One request straight over HTTP, so every header is the test's own.
async function call(path, { method = 'GET', headers = {}, body } = {}) {
  const res = await fetch(`${BACKEND}/rest/v1/${path}`, {
    method,
    headers: { apikey: keys().anon_key, ...(body !== undefined ? { 'Content-Type': 'application/json' } : {}), ...headers },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await res.text();
  let json;
  try { json = JSON.parse(text); } catch { json = undefined; }
  return { status: res.status, headers: res.headers, text, json };
}

// Runs a table of { name, req: [path, options], status, headers, text, json, code, check }.
async function runTable(cases) {
  for (const c of cases) {
    const r = await call(...c.req);
    const where = `${c.name}: ${r.status} ${r.text.slice(0, 300)}`;
    assert.equal(r.status, c.status, where);
    for (const [h, v] of Object.entries(c.headers ?? {})) {
      if (v instanceof RegExp) assert.match(r.headers.get(h) ?? '', v, `${where} (${h})`);
      else assert.equal(r.headers.get(h), v, `${where} (${h})`);
    }
    if ('text' in c) assert.equal(r.text, c.text, where);
    if ('json' in c) assert.deepEqual(r.json, c.json, where);
    if (c.code) {
      assert.equal(r.json?.code, c.code, where);
      assert.deepEqual(Object.keys(r.json).sort(), ['code', 'details', 'hint', 'message'], where);
    }
    if (c.check) await c.check(r);
  }
}

test('Accept: CSV, one object, and 406 for what is not served', { skip }, async () => {
  await runTable([
    { name: 'table as CSV', req: ['rd_shops?select=id,name,region&order=id', { headers: { Accept: 'text/csv' } }],
      status: 200, headers: { 'content-type': /^text\/csv/ },
      text: 'id,name,region\n1,North,n\n2,"South, ""old""",\n3,East,e' },
    { name: 'procedure as CSV', req: ['rpc/rd_shops_from?select=name', { method: 'POST', body: { p_min: 2 }, headers: { Accept: 'text/csv' } }],
      status: 200, headers: { 'content-type': /^text\/csv/ }, text: 'name\n"South, ""old"""\nEast' },
    // Each value as in the row's text form: quoted when it holds white space,
    // a quote, a backslash or a comma, or is empty; quotes and backslashes
    // doubled; booleans t and f; null empty.
    { name: 'CSV quoting of spaces', req: ['rd_profiles?select=shop_id,motto', { headers: { Accept: 'text/csv' } }],
      status: 200, text: 'shop_id,motto\n1,"Always open"' },
    { name: 'CSV quoting of quotes, backslashes, empty text, booleans and nulls',
      req: ['rd_values?select=id,label,flag&order=id', { headers: { Accept: 'text/csv' } }],
      status: 200, text: 'id,label,flag\n1,"Say ""hi"" \\\\ \n\tbye \u00e9\u0001",t\n2,"",f\n3,,' },
    { name: 'first served type of a list', req: ['rd_shops?select=id&id=eq.1', { headers: { Accept: 'text/html, text/csv;q=0.9' } }],
      status: 200, text: 'id\n1' },
    { name: 'one object', req: ['rd_shops?select=name&id=eq.1', { headers: { Accept: 'application/vnd.pgrst.object+json' } }],
      status: 200, headers: { 'content-type': /^application\/vnd\.pgrst\.object\+json/ }, json: { name: 'North' } },
    { name: 'one object, but two rows', req: ['rd_shops?select=name&id=lt.3', { headers: { Accept: 'application/vnd.pgrst.object+json' } }],
      status: 406, code: 'PGRST116' },
    { name: 'a type not served', req: ['rd_shops', { headers: { Accept: 'text/html' } }],
      status: 406, code: 'PGRST107', json: { code: 'PGRST107', details: null, hint: null, message: 'None of these media types are available: text/html' } },
    { name: 'a refused write is not written', req: ['rd_shops', { method: 'POST', body: { id: 9, name: 'Nine' }, headers: { Accept: 'application/xml' } }],
      status: 406, code: 'PGRST107', check: () => assert.equal(sql('select count(*) from public.rd_shops where id = 9'), '0') },
  ]);
  const csv = await client().from('rd_shops').select('id,name').eq('id', 3).csv();
  assert.equal(csv.data, 'id,name\n3,East');
});

test('an upsert answers 201 when it made a row and 200 when it only merged into stored ones', { skip }, async () => {
  const db = client();
  const ids = [70 + Math.floor(Math.random() * 1000) * 3, 0, 0];
  ids[1] = ids[0] + 1; ids[2] = ids[0] + 2;
  const names = () => sql(`select string_agg(id || '=' || name, ',' order by id) from public.rd_shops where id in (${ids})`);
  const made = await db.from('rd_shops').upsert([{ id: ids[0], name: 'A' }, { id: ids[1], name: 'B' }]).select();
  assert.equal(made.status, 201);
  const merged = await db.from('rd_shops').upsert([{ id: ids[0], name: 'A2' }, { id: ids[1], name: 'B2' }]).select();
  assert.equal(merged.status, 200);
  assert.deepEqual(merged.data.map((r) => r.name), ['A2', 'B2']);
  const mixed = await db.from('rd_shops').upsert([{ id: ids[1], name: 'B3' }, { id: ids[2], name: 'C' }]).select();
  assert.equal(mixed.status, 201);
  // Without representation nothing is read back, not even which rows were new.
  const quiet = await db.from('rd_shops').upsert({ id: ids[2], name: 'C2' });
  assert.equal(quiet.status, 201);
  const byKey = await db.from('rd_shops').upsert({ id: ids[0], name: 'A3' }, { onConflict: 'id' }).select();
  assert.equal(byKey.status, 200);
  assert.equal(names(), `${ids[0]}=A3,${ids[1]}=B3,${ids[2]}=C2`);
  sql(`delete from public.rd_shops where id in (${ids})`);
});

test('procedures answer the count asked for, set-returning and scalar alike', { skip }, async () => {
  const db = client();
  for (const [name, call, count, data] of [
    ['set, POST', () => db.rpc('rd_shops_from', { p_min: 2 }, { count: 'exact' }), 2, 2],
    ['set, GET', () => db.rpc('rd_shops_from', { p_min: 2 }, { count: 'exact', get: true }), 2, 2],
    ['set, HEAD', () => db.rpc('rd_shops_from', { p_min: 1 }, { count: 'exact', head: true }), 3, null],
    ['scalar, POST', () => db.rpc('rd_double', { p: 21 }, { count: 'exact' }), 1, 42],
    ['scalar, GET', () => db.rpc('rd_double', { p: 4 }, { count: 'exact', get: true }), 1, 8],
  ]) {
    const r = await call();
    assert.equal(r.error, null, name);
    assert.equal(r.count, count, name);
    assert.deepEqual(Array.isArray(r.data) ? r.data.length : r.data, data, name);
  }
});

test('Prefer: strict handling, max-affected, counts and partial content', { skip }, async () => {
  const strict = (more) => ({ Prefer: `handling=strict, ${more}` });
  await runTable([
    { name: 'unknown preference, lenient', req: ['rd_shops?select=id&id=eq.1', { headers: { Prefer: 'frobnicate=yes' } }], status: 200 },
    { name: 'unknown preference, strict', req: ['rd_shops?select=id', { headers: strict('count=bogus, frobnicate') }],
      status: 400, code: 'PGRST122',
      json: { code: 'PGRST122', details: 'Invalid preferences: count=bogus, frobnicate', hint: null, message: 'Invalid preferences given with handling=strict' } },
    { name: 'update over max-affected is undone', req: ['rd_staff?shop_id=eq.1', { method: 'PATCH', body: { name: 'X' }, headers: strict('max-affected=1') }],
      status: 400, code: 'PGRST124',
      check: (r) => {
        assert.equal(r.json.details, 'The query affects 2 rows');
        assert.equal(sql("select count(*) from public.rd_staff where name = 'X'"), '0');
      } },
    { name: 'delete over max-affected is undone', req: ['rd_staff?id=gt.0', { method: 'DELETE', headers: strict('max-affected=2') }],
      status: 400, code: 'PGRST124', check: () => assert.equal(sql('select count(*) from public.rd_staff'), '3') },
    { name: 'update within max-affected', req: ['rd_staff?id=eq.3', { method: 'PATCH', body: { name: 'Chausiku' }, headers: strict('max-affected=1') }],
      status: 204, headers: { 'preference-applied': 'handling=strict, max-affected=1' } },
    { name: 'max-affected without strict is ignored', req: ['rd_staff?shop_id=eq.1', { method: 'PATCH', body: { shop_id: 1 }, headers: { Prefer: 'max-affected=1' } }],
      status: 204 },
    { name: 'limit cuts a counted read', req: ['rd_shops?select=id&order=id&limit=2', { headers: { Prefer: 'count=exact' } }],
      status: 206, headers: { 'content-range': '0-1/3' }, json: [{ id: 1 }, { id: 2 }] },
    { name: 'Range cuts a counted read', req: ['rd_shops?select=id&order=id', { headers: { Prefer: 'count=exact', Range: '1-1' } }],
      status: 206, headers: { 'content-range': '1-1/3' }, json: [{ id: 2 }] },
    { name: 'a limit that cuts nothing', req: ['rd_shops?select=id&limit=10', { headers: { Prefer: 'count=exact' } }],
      status: 200, headers: { 'content-range': '0-2/3' } },
    { name: 'uncounted reads stay 200', req: ['rd_shops?select=id&limit=1'], status: 200, headers: { 'content-range': '0-0/*' } },
    { name: 'offset past the end', req: ['rd_shops?select=id&offset=7', { headers: { Prefer: 'count=exact' } }],
      status: 416, code: 'PGRST103' },
    { name: 'planned count on a procedure', req: ['rpc/rd_shops_from?select=id&limit=1', { method: 'POST', body: { p_min: 2 }, headers: { Prefer: 'count=planned' } }],
      status: 206, headers: { 'content-range': '0-0/2' } },
    { name: 'HEAD with a count', req: ['rd_shops?select=id', { method: 'HEAD', headers: { Prefer: 'count=estimated' } }],
      status: 200, text: '', headers: { 'content-range': '0-2/3' } },
    { name: 'HEAD of a procedure', req: ['rpc/rd_shops_from?p_min=3', { method: 'HEAD', headers: { Prefer: 'count=exact' } }],
      status: 200, text: '', headers: { 'content-range': '0-0/1' } },
  ]);
  const db = client();
  const head = await db.from('rd_shops').select('*', { count: 'exact', head: true });
  assert.equal(head.error, null);
  assert.equal(head.count, 3);
  const rpcCount = await db.rpc('rd_shops_from', { p_min: 1 }, { count: 'exact' }).limit(1);
  assert.equal(rpcCount.error, null);
  assert.equal(rpcCount.count, 3);
  assert.equal(rpcCount.status, 206);
});

test('an embedding with two candidate relationships lists both', { skip }, async () => {
  await runTable([
    { name: 'ambiguous', req: ['rd_moves?select=qty,rd_shops(name)'], status: 300,
      json: {
        code: 'PGRST201',
        message: "Could not embed because more than one relationship was found for 'rd_moves' and 'rd_shops'",
        details: [
          { cardinality: 'many-to-one', embedding: 'rd_moves with rd_shops', relationship: 'rd_moves_from_fkey using rd_moves(from_shop) and rd_shops(id)' },
          { cardinality: 'many-to-one', embedding: 'rd_moves with rd_shops', relationship: 'rd_moves_to_fkey using rd_moves(to_shop) and rd_shops(id)' },
        ],
        hint: "Try changing 'rd_shops' to one of the following: 'rd_shops!rd_moves_from_fkey', 'rd_shops!rd_moves_to_fkey'. Find the desired relationship in the 'details' key.",
      } },
    { name: 'seen from the other side', req: ['rd_shops?select=rd_moves(qty)'], status: 300, code: 'PGRST201',
      check: (r) => assert.deepEqual(r.json.details.map((d) => [d.cardinality, d.relationship]), [
        ['one-to-many', 'rd_moves_from_fkey using rd_shops(id) and rd_moves(from_shop)'],
        ['one-to-many', 'rd_moves_to_fkey using rd_shops(id) and rd_moves(to_shop)'],
      ]) },
    { name: 'a hint picks one', req: ['rd_moves?select=qty,to:rd_shops!rd_moves_to_fkey(name)'], status: 200,
      json: [{ qty: 5, to: { name: 'South, "old"' } }] },
  ]);
});

// A creation sent again after a lost answer is answered with the stored
// row only when it is the same creation, column for column.
test('a repeated primary key: exact replay or 409', { skip }, async () => {
  const id = '00000000-0000-4000-8000-00000000d0c1';
  const doc = { id, price: 1.5, meta: { a: [1, 2] }, tags: ['x', 'y'], at: '2026-01-02T03:04:05+00:00' };
  const post = (body) => ['rd_docs?select=id,price', { method: 'POST', body, headers: { Prefer: 'return=representation' } }];
  await runTable([
    { name: 'first', req: post(doc), status: 201, json: [{ id, price: 1.5 }] },
    { name: 'exact replay', req: post(doc), status: 201, json: [{ id, price: 1.5 }] },
    // The same values in other spellings are the same row.
    { name: 'replay, other spellings', req: post({ ...doc, price: '1.50', at: '2026-01-02T06:04:05+03:00' }), status: 201 },
    { name: 'replay naming fewer columns', req: post({ id, price: 1.5 }), status: 201 },
    ...[['price', 2], ['meta', { a: [2, 1] }], ['tags', ['x']], ['at', null]].map(([k, v]) => (
      { name: `differing ${k}`, req: post({ ...doc, [k]: v }), status: 409, code: '23505' })),
  ]);
  assert.equal(sql(`select price::text || ':' || array_length(tags, 1) from public.rd_docs where id = '${id}'`), '1.50:2');
});

test('embedding: spread, join tables, one-to-one, views, computed fields, self-reference, empty', { skip }, async () => {
  await runTable([
    { name: 'spread a to-one', req: ['rd_staff?select=name,...rd_shops(shop:name,region)&id=eq.2'], status: 200,
      json: [{ name: 'Baraka', shop: 'North', region: 'n' }] },
    { name: 'spread a to-many', req: ['rd_shops?select=name,...rd_staff(name)'], status: 400, code: 'PGRST119',
      json: { code: 'PGRST119', message: "A spread operation on 'rd_staff' is not possible",
        details: "'rd_shops' and 'rd_staff' do not form a many-to-one or one-to-one relationship", hint: null } },
    { name: 'many-to-many through the join table', req: ['rd_shops?select=name,rd_tags(label)&order=id&rd_tags.order=label.desc'],
      status: 200, json: [{ name: 'North', rd_tags: [{ label: 'new' }, { label: 'big' }] },
        { name: 'South, "old"', rd_tags: [{ label: 'coastal' }] }, { name: 'East', rd_tags: [] }] },
    { name: 'many-to-many, named by the join table', req: ['rd_tags?select=label,rd_shops!rd_shop_tags(id)&id=eq.2'],
      status: 200, json: [{ label: 'coastal', rd_shops: [{ id: 2 }] }] },
    { name: 'one-to-one is an object', req: ['rd_shops?select=id,rd_profiles(motto)&id=lt.3&order=id'], status: 200,
      json: [{ id: 1, rd_profiles: { motto: 'Always open' } }, { id: 2, rd_profiles: null }] },
    { name: 'a foreign key by name, with an alias', req: ['rd_moves?select=qty,dest:rd_moves_to_fkey(name)'], status: 200,
      json: [{ qty: 5, dest: { name: 'South, "old"' } }] },
    { name: 'a foreign key by name, from the table it points at', req: ['rd_shops?select=id,sent:rd_moves_from_fkey(qty),got:rd_moves_to_fkey(qty)&id=lt.3&order=id'],
      status: 200, json: [{ id: 1, sent: [{ qty: 5 }], got: [] }, { id: 2, sent: [], got: [{ qty: 5 }] }] },
    { name: 'one table embedded twice under one name', req: ['rd_shops?select=id,rd_moves!rd_moves_from_fkey(qty),rd_moves!rd_moves_to_fkey(qty)'],
      status: 400, code: '42712' },
    { name: 'the same, each under its alias', req: ['rd_shops?select=id,a:rd_moves!rd_moves_from_fkey(qty),b:rd_moves!rd_moves_to_fkey(qty)&id=eq.1'],
      status: 200, json: [{ id: 1, a: [{ qty: 5 }], b: [] }] },
    { name: 'a view embeds its table\'s relation', req: ['rd_staff_v?select=name,rd_shops(name)&id=eq.3'], status: 200,
      json: [{ name: 'Chausiku', rd_shops: { name: 'South, "old"' } }] },
    { name: 'a table embeds a view', req: ['rd_shops?select=id,rd_staff_v(name)&id=eq.2'], status: 200,
      json: [{ id: 2, rd_staff_v: [{ name: 'Chausiku' }] }] },
    { name: 'computed field: read, filtered and ordered', req: ['rd_shops?select=id,rd_label&rd_label=like.*-*&order=rd_label.desc'],
      status: 200, json: [{ id: 2, rd_label: 'South, "old" (-)' }] },
    { name: 'self-reference, the rows pointing here', req: ['rd_staff?select=name,reports:rd_staff(name)&id=eq.1&reports.order=name'],
      status: 200, json: [{ name: 'Amina', reports: [{ name: 'Baraka' }, { name: 'Chausiku' }] }] },
    { name: 'self-reference with a hint is the same direction', req: ['rd_staff?select=name,rd_staff!manager_id(name)&id=eq.2'],
      status: 200, json: [{ name: 'Baraka', rd_staff: [] }] },
    { name: 'self-reference, the row pointed to', req: ['rd_staff?select=name,boss:manager_id(name)&id=eq.2'],
      status: 200, json: [{ name: 'Baraka', boss: { name: 'Amina' } }] },
    { name: 'an empty embedding only filters', req: ['rd_shops?select=name,rd_staff!inner()&rd_staff.name=eq.Chausiku'],
      status: 200, json: [{ name: 'South, "old"' }] },
  ]);
  // The client library's own spelling of the same.
  const db = client();
  const { data, error } = await db.from('rd_shops').select('name, rd_tags(label), rd_staff!inner()').eq('rd_staff.name', 'Baraka');
  assert.equal(error, null);
  assert.deepEqual(data.map((r) => ({ ...r, rd_tags: r.rd_tags.map((t) => t.label).sort() })), [{ name: 'North', rd_tags: ['big', 'new'] }]);
});

test('aggregates: top level, grouped, in embeddings, with casts and aliases', { skip }, async () => {
  await runTable([
    { name: 'count of all rows', req: ['rd_staff?select=count()'], status: 200, json: [{ count: 3 }] },
    { name: 'a cast the list does not know', req: ['rd_staff?select=pay.sum(),pay.avg()::numeric(10,1),low:pay.min(),pay.max(),id.count()'],
      status: 400, code: 'PGRST100' },
    { name: 'sum, min, max, count with aliases', req: ['rd_staff?select=pay.sum(),low:pay.min(),pay.max(),n:id.count()'],
      status: 200, json: [{ sum: 750.5, low: 200, max: 300, n: 3 }] },
    { name: 'grouped by the other columns', req: ['rd_staff?select=shop_id,total:pay.sum(),count()&order=shop_id'],
      status: 200, json: [{ shop_id: 1, total: 500, count: 2 }, { shop_id: 2, total: 250.5, count: 1 }] },
    { name: 'cast of the result and of the column', req: ['rd_staff?select=pay.avg()::int,pay::int.sum()'],
      status: 200, json: [{ avg: 250, sum: 751 }] },
    { name: 'inside an embedding', req: ['rd_shops?select=name,rd_staff(count(),pay.max())&order=id'],
      status: 200, json: [{ name: 'North', rd_staff: [{ count: 2, max: 300 }] }, { name: 'South, "old"', rd_staff: [{ count: 1, max: 250.5 }] },
        { name: 'East', rd_staff: [{ count: 0, max: null }] }] },
    { name: 'an aggregate of an unknown column', req: ['rd_staff?select=nope.sum()'], status: 400, code: '42703' },
  ]);
});

// A plain read's JSON is written by the service, not by json_agg; it must
// be the same values, strings and numbers alike, for every column type the
// service writes itself (the session's zone written as hours and minutes).
test('plain reads answer exactly what json_agg answers', { skip }, async () => {
  const expected = JSON.parse(sql("select json_agg(v order by id) from public.rd_values v"));
  for (const path of ['rd_values?order=id', 'rd_values?select=*&order=id.asc&limit=10',
    'rd_values?select=id,label,at,amount,doc&order=id']) {
    const r = await call(path);
    assert.equal(r.status, 200, r.text);
    const keys = new URL(`http://x/${path}`).searchParams.get('select');
    const want = !keys || keys === '*' ? expected
      : expected.map((row) => Object.fromEntries(keys.split(',').map((k) => [k, row[k]])));
    assert.deepEqual(r.json, want, path);
    assert.deepEqual(r.json.map(Object.keys), want.map(Object.keys), `${path}: key order`);
  }
  // The big integer stays as PostgreSQL wrote it, beyond double precision.
  assert.match((await call('rd_values?select=big&id=eq.1')).text, /9007199254740993/);
});
