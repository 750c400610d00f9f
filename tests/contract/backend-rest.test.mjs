// The REST interface through the real supabase-js client: selects with
// embedding, every filter form, ordering and paging, counts, single rows,
// writes, procedures, errors and row-level security, on a test schema of
// its own (tables ct_*).
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { skip, available, client, serviceClient, sql, waitForTable, waitForFunction, signedInClient, keys, BACKEND, jwtSecret } from './support/backend-harness.mjs';
import { createHmac, randomUUID } from 'node:crypto';

const SCHEMA = `
drop table if exists public.ct_transfers, public.ct_items, public.ct_branches, public.ct_notes, public.ct_big, public.ct_counter, public.ct_inbox cascade;
create table public.ct_branches (
  id uuid primary key default gen_random_uuid(),
  name text not null unique,
  region text,
  created_at timestamptz not null default now()
);
create table public.ct_items (
  id uuid primary key default gen_random_uuid(),
  branch_id uuid references public.ct_branches (id) on delete cascade,
  name text not null,
  qty int not null default 0,
  price numeric(12,2),
  note text,
  tags text[] not null default '{}',
  meta jsonb not null default '{}'
);
create table public.ct_transfers (
  id uuid primary key default gen_random_uuid(),
  from_branch_id uuid not null constraint ct_transfers_from_branch_id_fkey references public.ct_branches (id),
  to_branch_id uuid not null constraint ct_transfers_to_branch_id_fkey references public.ct_branches (id),
  qty int not null
);
create table public.ct_notes (
  id uuid primary key default gen_random_uuid(),
  user_id uuid not null default auth.uid(),
  body text not null
);
alter table public.ct_notes enable row level security;
create policy ct_notes_own on public.ct_notes for all to authenticated
  using (user_id = auth.uid()) with check (user_id = auth.uid());
create table public.ct_inbox (
  id uuid primary key default gen_random_uuid(),
  body text not null
);
alter table public.ct_inbox enable row level security;
create policy ct_inbox_add on public.ct_inbox for insert to anon with check (true);
grant insert on public.ct_inbox to anon;
create table public.ct_big (n int primary key);
insert into public.ct_big select generate_series(1, 10500);
create table public.ct_counter (
  key text primary key,
  value int not null default 0,
  updated_by text not null default 'default-writer'
);
create or replace function public.ct_add(a int, b int default 10) returns int
  language sql immutable as $$ select a + b $$;
create or replace function public.ct_branch_by_name(p_name text) returns public.ct_branches
  language sql stable as $$ select * from public.ct_branches where name = p_name $$;
create or replace function public.ct_items_over(p_qty int) returns setof public.ct_items
  language sql stable as $$ select * from public.ct_items where qty > p_qty $$;
create or replace function public.ct_item_ids(p_branch uuid) returns table (id uuid)
  language sql stable as $$ select id from public.ct_items where branch_id = p_branch $$;
create or replace function public.ct_stock(p_name text, out qty int) returns int
  language sql stable as $$ select qty from public.ct_items where name = p_name $$;
create or replace function public.ct_whoami() returns text
  language sql stable as $$ select auth.role() || ':' || coalesce(auth.uid()::text, '-') $$;
create or replace function public.ct_refuse(p_reason text) returns void
  language plpgsql as $$ begin raise exception '%', p_reason using errcode = 'P0001'; end $$;
create or replace function public.ct_nap(p_seconds float8) returns int
  language plpgsql as $$ begin perform pg_sleep(p_seconds); return 1; end $$;
create or replace function public.ct_echo(p_doc jsonb, p_ids uuid[]) returns jsonb
  language sql immutable as $$ select jsonb_build_object('doc', p_doc, 'count', cardinality(p_ids)) $$;
grant select, insert, update, delete on public.ct_branches, public.ct_items, public.ct_transfers,
  public.ct_big, public.ct_counter to anon, authenticated, service_role;
grant select, insert, update, delete on public.ct_notes to authenticated, service_role;
insert into public.ct_branches (id, name, region) values
  ('00000000-0000-4000-8000-000000000001', 'North', 'n'),
  ('00000000-0000-4000-8000-000000000002', 'South, (old)', null),
  ('00000000-0000-4000-8000-000000000003', 'East', 'e');
insert into public.ct_items (branch_id, name, qty, price, note, tags, meta) values
  ('00000000-0000-4000-8000-000000000001', 'Apple', 5, 1.50, null, '{fruit}', '{"color":"red"}'),
  ('00000000-0000-4000-8000-000000000001', 'Banana', 12, 0.25, 'ripe', '{fruit,yellow}', '{"color":"yellow"}'),
  ('00000000-0000-4000-8000-000000000002', 'Carrot', 0, null, 'say "hi"; drop table x', '{veg}', '{}'),
  ('00000000-0000-4000-8000-000000000002', 'Dates (dried)', 30, 9.99, null, '{}', '{}'),
  ('00000000-0000-4000-8000-000000000003', 'eggplant', 7, 2.00, 'purple', '{veg}', '{}');
insert into public.ct_transfers (from_branch_id, to_branch_id, qty) values
  ('00000000-0000-4000-8000-000000000001', '00000000-0000-4000-8000-000000000002', 3);
notify pgrst, 'reload schema';
`;

const N = '00000000-0000-4000-8000-000000000001';
const S = '00000000-0000-4000-8000-000000000002';

before(async () => {
  if (!available) return;
  sql(SCHEMA);
  await waitForTable('ct_counter');
  await waitForFunction('ct_echo', { p_doc: {}, p_ids: [] });
});

const names = (rows) => rows.map((r) => r.name);

test('select: column lists, aliases, casts and JSON paths', { skip }, async () => {
  const db = client();
  const { data, error } = await db.from('ct_items')
    .select('label:name, qty::text, color:meta->>color, raw:meta->color, meta->>color').eq('name', 'Apple');
  assert.equal(error, null);
  assert.deepEqual(data, [{ label: 'Apple', qty: '5', color: 'red', raw: 'red' }]);
  const star = await db.from('ct_branches').select().eq('id', N).single();
  assert.deepEqual(Object.keys(star.data).sort(), ['created_at', 'id', 'name', 'region']);
});

test('embedding follows foreign keys both ways, by name and with !inner', { skip }, async () => {
  const db = client();
  const toOne = await db.from('ct_items').select('name, ct_branches(name)').eq('name', 'Banana').single();
  assert.deepEqual(toOne.data, { name: 'Banana', ct_branches: { name: 'North' } });

  const toMany = await db.from('ct_branches').select('name, items:ct_items(name, qty)')
    .eq('id', N).order('qty', { referencedTable: 'items', ascending: false });
  assert.deepEqual(toMany.data, [{ name: 'North', items: [{ name: 'Banana', qty: 12 }, { name: 'Apple', qty: 5 }] }]);

  const ambiguous = await db.from('ct_transfers').select('qty, ct_branches(name)');
  assert.equal(ambiguous.error.code, 'PGRST201');

  const named = await db.from('ct_transfers')
    .select('qty, from:ct_branches!ct_transfers_from_branch_id_fkey(name), to:ct_branches!ct_transfers_to_branch_id_fkey(name)');
  assert.deepEqual(named.data, [{ qty: 3, from: { name: 'North' }, to: { name: 'South, (old)' } }]);

  // Filters on an embedded resource narrow the embedding; with !inner they
  // also drop the parents without a match.
  const left = await db.from('ct_branches').select('name, ct_items(name)').eq('ct_items.name', 'Carrot').order('name');
  assert.deepEqual(left.data.map((b) => [b.name, b.ct_items.length]), [['East', 0], ['North', 0], ['South, (old)', 1]]);
  const inner = await db.from('ct_branches').select('name, ct_items!inner(name)').eq('ct_items.name', 'Carrot');
  assert.deepEqual(inner.data, [{ name: 'South, (old)', ct_items: [{ name: 'Carrot' }] }]);

  const missing = await db.from('ct_items').select('name, ct_notes(body)');
  assert.equal(missing.error.code, 'PGRST200');
});

test('filters: every operator, negation, nested or/and and quoted values', { skip }, async () => {
  const db = client();
  const cases = [
    [(q) => q.eq('qty', 5), ['Apple']],
    [(q) => q.neq('qty', 5), ['Banana', 'Carrot', 'Dates (dried)', 'eggplant']],
    [(q) => q.gt('qty', 7), ['Banana', 'Dates (dried)']],
    [(q) => q.gte('qty', 7), ['Banana', 'Dates (dried)', 'eggplant']],
    [(q) => q.lt('qty', 5), ['Carrot']],
    [(q) => q.lte('qty', 5), ['Apple', 'Carrot']],
    [(q) => q.like('name', '%an%'), ['Banana', 'eggplant']],
    [(q) => q.ilike('name', 'E%'), ['eggplant']],
    [(q) => q.is('price', null), ['Carrot']],
    [(q) => q.not('note', 'is', null), ['Banana', 'Carrot', 'eggplant']],
    [(q) => q.in('name', ['Apple', 'Dates (dried)', 'x,y']), ['Apple', 'Dates (dried)']],
    [(q) => q.not('name', 'in', '("Apple","Banana")'), ['Carrot', 'Dates (dried)', 'eggplant']],
    [(q) => q.or('qty.eq.0,name.eq.Apple'), ['Apple', 'Carrot']],
    [(q) => q.or('name.eq."Dates (dried)",and(qty.gt.6,qty.lt.10)'), ['Dates (dried)', 'eggplant']],
    [(q) => q.or('not.and(qty.gte.1,qty.lte.20)'), ['Carrot', 'Dates (dried)']],
    [(q) => q.contains('tags', ['fruit']), ['Apple', 'Banana']],
    [(q) => q.overlaps('tags', ['yellow', 'veg']), ['Banana', 'Carrot', 'eggplant']],
    [(q) => q.eq('meta->>color', 'yellow'), ['Banana']],
    [(q) => q.eq('note', 'say "hi"; drop table x'), ['Carrot']],
    [(q) => q.eq('branch_id', S).gt('qty', 1), ['Dates (dried)']],
  ];
  for (const [apply, expected] of cases) {
    const { data, error } = await apply(db.from('ct_items').select('name')).order('name');
    assert.equal(error, null, `${apply}: ${error?.message}`);
    assert.deepEqual(names(data), expected, String(apply));
  }
  const branch = await db.from('ct_branches').select('name').or('name.eq."South, (old)",name.eq.none');
  assert.deepEqual(names(branch.data), ['South, (old)']);
  // The table is untouched by the text that looked like SQL.
  assert.equal(sql('select count(*) from public.ct_items'), '5');
});

test('order, paging, ranges and exact counts', { skip }, async () => {
  const db = client();
  const byNote = await db.from('ct_items').select('name').order('note', { ascending: true, nullsFirst: true }).order('name');
  assert.deepEqual(names(byNote.data), ['Apple', 'Dates (dried)', 'eggplant', 'Banana', 'Carrot']);
  const desc = await db.from('ct_items').select('name').order('price', { ascending: false, nullsFirst: false });
  assert.deepEqual(names(desc.data), ['Dates (dried)', 'eggplant', 'Apple', 'Banana', 'Carrot']);

  const page = await db.from('ct_items').select('name', { count: 'exact' }).order('name').range(1, 2);
  assert.deepEqual(names(page.data), ['Banana', 'Carrot']);
  assert.equal(page.count, 5);
  const limited = await db.from('ct_items').select('name', { count: 'exact' }).gt('qty', 0).order('qty').limit(2);
  assert.deepEqual(names(limited.data), ['Apple', 'eggplant']);
  assert.equal(limited.count, 4);
  const head = await db.from('ct_items').select('*', { count: 'exact', head: true }).lt('qty', 10);
  assert.equal(head.count, 3);
  assert.equal(head.data, null);

  // No cap below 10,000 rows.
  const big = await db.from('ct_big').select('n').order('n').limit(10000);
  assert.equal(big.data.length, 10000);
  const all = await db.from('ct_big').select('n', { count: 'exact' });
  assert.equal(all.data.length, 10500);
  assert.equal(all.count, 10500);
});

test('single and maybeSingle', { skip }, async () => {
  const db = client();
  const one = await db.from('ct_items').select('name').eq('name', 'Apple').single();
  assert.deepEqual(one.data, { name: 'Apple' });
  const many = await db.from('ct_items').select('name').single();
  assert.equal(many.error.code, 'PGRST116');
  assert.equal(many.status, 406);
  const none = await db.from('ct_items').select('name').eq('name', 'nothing').single();
  assert.equal(none.error.code, 'PGRST116');
  const maybe = await db.from('ct_items').select('name').eq('name', 'nothing').maybeSingle();
  assert.equal(maybe.error, null);
  assert.equal(maybe.data, null);
});

test('writes: insert, missing=default, upsert, update, delete', { skip }, async () => {
  const db = client();
  const one = await db.from('ct_counter').insert({ key: 'w1', value: 1 }).select().single();
  assert.equal(one.error, null);
  assert.deepEqual(one.data, { key: 'w1', value: 1, updated_by: 'default-writer' });
  assert.equal(one.status, 201);

  // Rows with different keys: the missing column is null (refused by NOT
  // NULL) unless the client asks for defaults.
  const nulls = await db.from('ct_counter').insert([{ key: 'w2' }, { key: 'w3', value: 3 }]);
  assert.equal(nulls.error.code, '23502');
  const defaults = await db.from('ct_counter').insert([{ key: 'w2' }, { key: 'w3', value: 3 }], { defaultToNull: false }).select('key, value').order('key');
  assert.equal(defaults.error, null);
  assert.deepEqual(defaults.data, [{ key: 'w2', value: 0 }, { key: 'w3', value: 3 }]);

  const dup = await db.from('ct_counter').insert({ key: 'w1', value: 9 });
  assert.equal(dup.error.code, '23505');
  assert.equal(dup.status, 409);

  const merged = await db.from('ct_counter').upsert({ key: 'w1', value: 10, updated_by: 'upsert' }, { onConflict: 'key' }).select();
  assert.deepEqual(merged.data, [{ key: 'w1', value: 10, updated_by: 'upsert' }]);
  const ignored = await db.from('ct_counter').upsert([{ key: 'w1', value: 99 }, { key: 'w4', value: 4 }], { onConflict: 'key', ignoreDuplicates: true }).select('key');
  assert.deepEqual(ignored.data, [{ key: 'w4' }]);
  assert.equal(sql("select value from public.ct_counter where key = 'w1'"), '10');

  const updated = await db.from('ct_counter').update({ value: 50 }).in('key', ['w2', 'w3']).select('key, value').order('key');
  assert.deepEqual(updated.data, [{ key: 'w2', value: 50 }, { key: 'w3', value: 50 }]);
  const quiet = await db.from('ct_counter').update({ value: 51 }).eq('key', 'w2');
  assert.equal(quiet.error, null);
  assert.equal(quiet.status, 204);
  const unknown = await db.from('ct_counter').update({ nope: 1 }).eq('key', 'w2');
  assert.equal(unknown.error.code, 'PGRST204');

  const removed = await db.from('ct_counter').delete().like('key', 'w%').select('key');
  assert.deepEqual(removed.data.map((r) => r.key).sort(), ['w1', 'w2', 'w3', 'w4']);
  assert.equal(sql("select count(*) from public.ct_counter where key like 'w%'"), '0');

  // A single-row write that matches several rows is refused and undone.
  await db.from('ct_counter').insert([{ key: 's1', value: 1 }, { key: 's2', value: 1 }]);
  const single = await db.from('ct_counter').update({ value: 7 }).like('key', 's%').select().single();
  assert.equal(single.error.code, 'PGRST116');
  assert.equal(sql("select string_agg(value::text, ',') from public.ct_counter where key like 's%'"), '1,1');
});

// What supabase.from(t).insert(row) sends without .select(): nothing is read
// back, so a caller who may add rows but not read them (a contact form) is
// served; asking for the rows back still needs read rights.
test('insert-only callers add rows without reading them back', { skip }, async () => {
  const anon = client();
  const id = randomUUID();
  const added = await anon.from('ct_inbox').insert({ id, body: 'hello' });
  assert.equal(added.error, null);
  assert.equal(added.status, 201);
  const many = await anon.from('ct_inbox').insert([{ body: 'one' }, { body: 'two' }], { count: 'exact' });
  assert.equal(many.error, null);
  assert.equal(many.count, 2);
  assert.equal(sql(`select body from public.ct_inbox where id = '${id}'`), 'hello');
  const read = await anon.from('ct_inbox').select('body');
  assert.equal(read.error.code, '42501');
  const asked = await anon.from('ct_inbox').insert({ body: 'asked back' }).select();
  assert.equal(asked.error.code, '42501');
  assert.equal(sql("select count(*) from public.ct_inbox where body = 'asked back'"), '0');
});

// Rows made with client ids come again after a lost answer: an exact
// replay is the same creation and answers with the stored row, in the input
// order; a repeat that differs in any posted column is a conflict.
test('a creation repeated with its primary key answers with the stored row', { skip }, async () => {
  const db = client();
  const [r1, r2, r3, r4] = [randomUUID(), randomUUID(), randomUUID(), randomUUID()];
  const made = await db.from('ct_branches').insert({ id: r1, name: 'Repeat one', region: 'r' }).select().single();
  assert.equal(made.error, null);
  const again = await db.from('ct_branches').insert({ id: r1, name: 'Repeat one', region: 'r' }).select().single();
  assert.equal(again.error, null);
  assert.equal(again.status, 201);
  assert.deepEqual(again.data, made.data);
  const differing = await db.from('ct_branches').insert({ id: r1, name: 'Repeat one', region: 'resent' }).select().single();
  assert.equal(differing.status, 409);
  assert.equal(differing.error.code, '23505');
  assert.equal(differing.data, null);

  const mixed = await db.from('ct_branches')
    .insert([{ id: r2, name: 'Repeat two' }, { id: r1, name: 'Repeat one' }, { id: r3, name: 'Repeat three' }])
    .select('id, name');
  assert.equal(mixed.error, null);
  assert.deepEqual(mixed.data, [{ id: r2, name: 'Repeat two' }, { id: r1, name: 'Repeat one' }, { id: r3, name: 'Repeat three' }]);
  assert.equal(sql("select count(*) from public.ct_branches where name like 'Repeat %'"), '3');
  assert.equal(sql(`select region from public.ct_branches where id = '${r1}'`), 'r');

  // Any other unique key still conflicts, and nothing of the request stays.
  const clash = await db.from('ct_branches').insert([{ id: r4, name: 'Repeat four' }, { id: randomUUID(), name: 'North' }]).select();
  assert.equal(clash.error.code, '23505');
  assert.equal(clash.status, 409);
  assert.equal(sql(`select count(*) from public.ct_branches where id = '${r4}'`), '0');

  // A stored row the caller cannot read is a conflict, not an answer.
  const a = await signedInClient('repeat-a');
  const b = await signedInClient('repeat-b');
  const nid = randomUUID();
  const note = await a.client.from('ct_notes').insert({ id: nid, body: 'mine' }).select().single();
  assert.equal(note.error, null);
  const replay = await a.client.from('ct_notes').insert({ id: nid, body: 'mine' }).select().single();
  assert.deepEqual(replay.data, note.data);
  const stolen = await b.client.from('ct_notes').insert({ id: nid, body: 'theirs' }).select();
  assert.equal(stolen.error.code, '23505');
  assert.equal(stolen.status, 409);
  assert.equal(stolen.data, null);
  assert.equal(sql(`select body || ':' || (user_id = '${a.user.id}') from public.ct_notes where id = '${nid}'`), 'mine:true');
});

test('procedures: scalar, row, set, GET calls, JSON and array arguments, errors', { skip }, async () => {
  const db = client();
  assert.deepEqual(await db.rpc('ct_add', { a: 2 }).then((r) => r.data), 12);
  assert.deepEqual(await db.rpc('ct_add', { a: 2, b: 3 }, { get: true }).then((r) => r.data), 5);
  const row = await db.rpc('ct_branch_by_name', { p_name: 'North' });
  assert.equal(row.data.id, N);
  const set = await db.rpc('ct_items_over', { p_qty: 6 }).select('name').order('name');
  assert.deepEqual(names(set.data), ['Banana', 'Dates (dried)', 'eggplant']);
  const filtered = await db.rpc('ct_items_over', { p_qty: 6 }).eq('branch_id', N).select('name');
  assert.deepEqual(names(filtered.data), ['Banana']);
  const ids = await db.rpc('ct_item_ids', { p_branch: S });
  assert.equal(ids.data.length, 2);
  assert.deepEqual(Object.keys(ids.data[0]), ['id']);
  assert.equal((await db.rpc('ct_stock', { p_name: 'Banana' })).data, 12);
  const echo = await db.rpc('ct_echo', { p_doc: { a: [1, 'two'] }, p_ids: [N, S] });
  assert.deepEqual(echo.data, { doc: { a: [1, 'two'] }, count: 2 });

  const refused = await db.rpc('ct_refuse', { p_reason: 'Insufficient stock' });
  assert.equal(refused.error.code, 'P0001');
  assert.equal(refused.error.message, 'Insufficient stock');
  assert.equal(refused.status, 400);

  const missing = await db.rpc('ct_no_such_function', { p_x: 1 });
  assert.equal(missing.error.code, 'PGRST202');
  assert.equal(missing.status, 404);
  const wrongArgs = await db.rpc('ct_add', { z: 1 });
  assert.equal(wrongArgs.error.code, 'PGRST202');
});

test('unknown names are refused before any SQL runs', { skip }, async () => {
  const db = client();
  const cases = [
    [db.from('ct_items').select('name, "name; drop table ct_items"'), '42703'],
    [db.from('ct_items').select('nope'), '42703'],
    [db.from('ct_items').select('name').eq('nope', 1), '42703'],
    [db.from('ct_items').select('name').order('nope'), '42703'],
    [db.from('ct_items').select('name').or('name.eq.a,nope.eq.b'), '42703'],
    [db.from('ct_items').select('name::text;drop'), 'PGRST100'],
    [db.from('ct_items').select('name').filter('name', 'bogus', 'x'), 'PGRST100'],
    [db.from('ct_nothing').select('*'), 'PGRST205'],
  ];
  for (const [query, code] of cases) {
    const { error } = await query;
    assert.equal(error?.code, code, JSON.stringify(error));
  }
  const bad = await db.from('ct_items').select('name').eq('qty', 'not a number');
  assert.equal(bad.error.code, '22P02');
  assert.equal(sql('select count(*) from public.ct_items'), '5');
});

test('each request runs as its caller: roles, claims and row-level security', { skip }, async () => {
  const anon = client();
  assert.equal((await anon.rpc('ct_whoami')).data, 'anon:-');
  const a = await signedInClient('rls-a');
  const b = await signedInClient('rls-b');
  assert.equal((await a.client.rpc('ct_whoami')).data, `authenticated:${a.user.id}`);
  assert.equal((await serviceClient().rpc('ct_whoami')).data.startsWith('service_role:'), true);

  const mine = await a.client.from('ct_notes').insert({ body: 'a private note' }).select().single();
  assert.equal(mine.error, null);
  assert.equal(mine.data.user_id, a.user.id);
  assert.deepEqual((await a.client.from('ct_notes').select('body')).data, [{ body: 'a private note' }]);
  assert.deepEqual((await b.client.from('ct_notes').select('body')).data, []);
  const forged = await b.client.from('ct_notes').insert({ body: 'forged', user_id: a.user.id });
  assert.equal(forged.error.code, '42501');
  assert.equal(forged.status, 403);
  const hidden = await b.client.from('ct_notes').update({ body: 'changed' }).eq('id', mine.data.id).select();
  assert.deepEqual(hidden.data, []);
  const anonRead = await anon.from('ct_notes').select('body');
  assert.equal(anonRead.error.code, '42501');
  assert.equal(anonRead.status, 401);
  assert.equal((await serviceClient().from('ct_notes').select('body').eq('id', mine.data.id)).data.length, 1);
});

test('callers never inherit each other\'s identity on shared connections', { skip }, async () => {
  const anon = client();
  const a = await signedInClient('mix-a');
  const b = await signedInClient('mix-b');
  const callers = [[anon, 'anon:-'], [a.client, `authenticated:${a.user.id}`], [b.client, `authenticated:${b.user.id}`]];
  const calls = [];
  // More requests at once than there are connections: some wait for the
  // database on the network threads, the others on workers; each answer
  // must be its own request's.
  for (let i = 0; i < 300; i++) {
    const [db, expected] = callers[i % 3];
    // Every fifth call fails inside its transaction first.
    if (i % 5 === 0) calls.push(db.rpc('ct_refuse', { p_reason: 'no' }).then((r) => assert.equal(r.error.code, 'P0001')));
    calls.push(db.rpc('ct_whoami').then((r) => assert.equal(r.data, expected)));
    calls.push(db.rpc('ct_add', { a: i }).then((r) => assert.equal(r.data, i + 10)));
  }
  await Promise.all(calls);
});

test('quick requests do not wait behind a slow statement sent before them', { skip }, async () => {
  // Callers of their own, so that each has places at the database for all
  // of its requests.
  const callers = await Promise.all(['nap-a', 'nap-b', 'nap-c', 'nap-d'].map((tag) => signedInClient(tag)));
  // A caller's first request checks its session on a worker; later ones
  // wait for the database on the network thread that read them.
  for (const { client: db } of callers) assert.equal((await db.rpc('ct_add', { a: 0 })).data, 10);
  // The client sends a request only once it is awaited: then() sends these now.
  const slow = callers.slice(0, 2).map(({ client: db }) => db.rpc('ct_nap', { p_seconds: 2 }).then((r) => r));
  await new Promise((r) => setTimeout(r, 150));
  const started = Date.now();
  const quick = await Promise.all(Array.from({ length: 9 }, (_, i) => callers[1 + (i % 3)].client.rpc('ct_add', { a: i })));
  const took = Date.now() - started;
  quick.forEach((r, i) => assert.equal(r.data, i + 10));
  assert.ok(took < 1200, `the quick requests took ${took} ms`);
  for (const r of await Promise.all(slow)) assert.equal(r.data, 1);
});

test('large answers arrive whole and in order while small requests go on', { skip }, async () => {
  const db = client();
  // 10,500 rows of two columns: more than the network thread writes itself.
  const big = () => db.from('ct_big').select('n,twice:n').order('n').then((r) => {
    assert.equal(r.error, null);
    assert.equal(r.data.length, 10500);
    r.data.forEach((row, i) => assert.deepEqual(row, { n: i + 1, twice: i + 1 }));
  });
  const small = (i) => db.rpc('ct_add', { a: i }).then((r) => assert.equal(r.data, i + 10));
  await Promise.all([big(), big(), ...Array.from({ length: 30 }, (_, i) => small(i)), big()]);
});

test('tokens that do not verify are refused', { skip }, async () => {
  const sign = (claims, secret = jwtSecret(), alg = 'HS256') => {
    const h = Buffer.from(JSON.stringify({ alg, typ: 'JWT' })).toString('base64url');
    const b = Buffer.from(JSON.stringify(claims)).toString('base64url');
    const s = createHmac('sha256', secret).update(`${h}.${b}`).digest('base64url');
    return `${h}.${b}.${s}`;
  };
  const now = Math.floor(Date.now() / 1000);
  const anonKey = keys().anon_key;
  const cases = [
    [sign({ role: 'service_role', exp: now + 60 }, 'not-the-secret'), 'PGRST301'],
    [sign({ role: 'authenticated', sub: N, exp: now - 5 }), 'PGRST303'],
    [sign({ role: 'authenticated', exp: now + 60 }, jwtSecret(), 'none'), 'PGRST301'],
    [sign({ role: 'postgres', exp: now + 60 }), 'PGRST301'],
    [anonKey.replace(/\.[^.]+\./, `.${Buffer.from(JSON.stringify({ role: 'service_role' })).toString('base64url')}.`), 'PGRST301'],
  ];
  for (const [token, code] of cases) {
    const res = await fetch(`${BACKEND}/rest/v1/ct_items?select=name`, { headers: { apikey: anonKey, Authorization: `Bearer ${token}` } });
    assert.equal(res.status, 401);
    assert.equal((await res.json()).code, code);
  }
});

test('CORS answers the client library\'s headers', { skip }, async () => {
  const res = await fetch(`${BACKEND}/rest/v1/ct_items`, {
    method: 'OPTIONS',
    headers: { Origin: 'http://orvanta.localhost:8790', 'Access-Control-Request-Method': 'POST', 'Access-Control-Request-Headers': 'apikey, authorization, x-client-info, content-type, prefer' },
  });
  assert.equal(res.status, 204);
  assert.equal(res.headers.get('access-control-allow-origin'), 'http://orvanta.localhost:8790');
  for (const h of ['apikey', 'authorization', 'x-client-info', 'content-type', 'prefer', 'range', 'accept-profile', 'content-profile', 'x-supabase-api-version'])
    assert.match(res.headers.get('access-control-allow-headers'), new RegExp(h));
  const get = await fetch(`${BACKEND}/rest/v1/ct_items?select=name`, { headers: { apikey: keys().anon_key, Origin: 'http://orvanta.localhost:8790' } });
  assert.match(get.headers.get('access-control-expose-headers'), /Content-Range/);
});
