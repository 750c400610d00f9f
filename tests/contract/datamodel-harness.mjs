// Shared pieces of the data-model tests: a PostgreSQL to run them on (a
// private cluster, or the backend's own), the test accounts and fixture rows,
// and the independent statement of who may see and change which row (the
// oracle the probes are checked against).
import { spawnSync, execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, readdirSync, readFileSync, statSync, chmodSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { randomUUID } from 'node:crypto';
import net from 'node:net';

const ROOT = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
export const SQL_DIR = join(ROOT, 'backend', 'sql');
const PG_BIN = '/usr/lib/postgresql/15/bin';

// --- PostgreSQL access through psql ----------------------------------------

export function makePsql({ host, port, user, database, runAs }) {
  const argv = (tuples = true) => {
    const args = ['-h', host, '-p', String(port), '-U', user, '-d', database,
      '-X', '-q', '-v', 'ON_ERROR_STOP=1', ...(tuples ? ['-At'] : [])];
    return runAs ? ['runuser', ['-u', runAs, '--', 'psql', ...args]] : ['psql', args];
  };
  const run = (sql, { tuples = true } = {}) => {
    const [cmd, full] = argv(tuples);
    const r = spawnSync(cmd, full, { input: sql, encoding: 'utf8', maxBuffer: 256 * 1024 * 1024 });
    if (r.status !== 0) throw new Error(`psql failed: ${r.stderr}`);
    return r.stdout;
  };
  return {
    run,
    argv,
    // rows of a query that returns one JSON value per row
    json: (sql) => run(sql).split('\n').filter(Boolean).map((l) => JSON.parse(l)),
    one: (sql) => run(sql).trim(),
  };
}

async function freePort() {
  return new Promise((resolve) => {
    const srv = net.createServer();
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
  });
}

// A throw-away cluster with every migration applied, as the service applies
// them (in name order, then the object folder). initdb refuses root, so as root it runs as postgres.
export async function startPrivatePostgres() {
  const dir = mkdtempSync(join(tmpdir(), 'orvanta-dm-'));
  chmodSync(dir, 0o777);
  const asRoot = process.getuid && process.getuid() === 0;
  const runAs = asRoot ? 'postgres' : null;
  const wrap = (bin, args) => (asRoot ? ['runuser', ['-u', 'postgres', '--', bin, ...args]] : [bin, args]);
  const data = join(dir, 'data');
  execFileSync(...wrap(join(PG_BIN, 'initdb'), ['-D', data, '-A', 'trust', '-U', 'postgres', '--no-instructions']), { stdio: 'ignore' });
  const port = await freePort();
  execFileSync(...wrap(join(PG_BIN, 'pg_ctl'), ['-D', data, '-w', '-l', join(dir, 'log'), '-o',
    `-p ${port} -k ${dir} -c listen_addresses=`, 'start']), { stdio: 'ignore' });
  const psql = makePsql({ host: dir, port, user: 'postgres', database: 'postgres', runAs });
  const files = readdirSync(SQL_DIR).filter((f) => /^\d{4}_.*\.sql$/.test(f)).sort();
  for (const f of files) psql.run(readFileSync(join(SQL_DIR, f), 'utf8'));
  // then the object folder, in its order.txt's order, in one transaction
  const objects = readFileSync(join(SQL_DIR, 'objects', 'order.txt'), 'utf8').split('\n')
    .map((l) => l.replace(/#.*/, '').trim()).filter(Boolean);
  psql.run(['begin;', ...objects.map((f) => readFileSync(join(SQL_DIR, 'objects', f), 'utf8')), 'commit;'].join('\n'));
  files.push(...objects.map((f) => `objects/${f}`));
  const stop = () => {
    try { execFileSync(...wrap(join(PG_BIN, 'pg_ctl'), ['-D', data, '-m', 'fast', 'stop']), { stdio: 'ignore' }); } catch { /* already gone */ }
    rmSync(dir, { recursive: true, force: true });
  };
  return { psql, stop, files };
}

// The embedded cluster of a running backend: its Unix socket lives in the
// data folder (or under /tmp when that path is too long for a socket).
export function backendPostgres(dataDir) {
  const find = (d, depth) => {
    if (depth > 3) return null;
    let entries = [];
    try { entries = readdirSync(d); } catch { return null; }
    if (entries.includes('.s.PGSQL.5432')) return d;
    for (const e of entries) {
      const p = join(d, e);
      try { if (statSync(p).isDirectory()) { const r = find(p, depth + 1); if (r) return r; } } catch { /* skip */ }
    }
    return null;
  };
  let host = find(dataDir, 0);
  if (!host) {
    host = readdirSync('/tmp').filter((e) => e.startsWith('orvanta-pg-')).map((e) => join('/tmp', e))
      .find((d) => existsSync(join(d, '.s.PGSQL.5432')));
  }
  if (!host) return null;
  return makePsql({ host, port: 5432, user: 'orvanta', database: 'postgres', runAs: null });
}

// --- accounts and fixture rows ----------------------------------------------

export const PASSWORD = 'Probe-pass-1';
export const KEYWORD = 'probe-keyword';

export function newUsers() {
  const u = () => randomUUID();
  const tag = randomUUID().slice(0, 8);
  return {
    tag,
    ownerA: { id: u(), email: `owner-a-${tag}@probe.test` },
    ownerB: { id: u(), email: `owner-b-${tag}@probe.test` },
    m1: { id: u(), email: `manager-a1-${tag}@probe.test` },
    m2: { id: u(), email: `manager-a2-${tag}@probe.test` },
    mB: { id: u(), email: `manager-b1-${tag}@probe.test` },
    op: { id: u(), email: `operator-${tag}@probe.test` },
    branches: { b1: u(), b2: u(), bB: u() },
  };
}

// SQL that creates the accounts (bcrypt passwords, as procedures make them),
// the operator, three branches (A1 may do everything directly, A2 nothing)
// and one fixture row per scope in every registered table.
export function fixtureSql(U) {
  const users = ['ownerA', 'ownerB', 'm1', 'm2', 'mB', 'op'].map((k) => {
    const meta = k.startsWith('m') ? `'{"provider":"email","role":"branch_manager"}'` : `'{"provider":"email"}'`;
    return `('${U[k].id}', '${U[k].email}', crypt('${PASSWORD}', gen_salt('bf', 4)), now(), ${meta}::jsonb)`;
  }).join(',\n  ');
  return `
insert into auth.users (id, email, encrypted_password, email_confirmed_at, raw_app_meta_data) values
  ${users};
insert into orv.operators (user_id, keyword_hash) values ('${U.op.id}', crypt('${KEYWORD}', gen_salt('bf', 4)));
select dmtest.make_fixtures('${JSON.stringify({
    ownerA: U.ownerA.id, ownerB: U.ownerB.id, m1: U.m1.id, m2: U.m2.id, mB: U.mB.id, op: U.op.id,
    b1: U.branches.b1, b2: U.branches.b2, bB: U.branches.bB,
  })}'::jsonb);
`;
}

// Test helpers that live in their own schema, created as the superuser.
export const HARNESS_SQL = String.raw`
drop schema if exists dmtest cascade;
create schema dmtest;
grant usage on schema dmtest to anon, authenticated;
create table dmtest.fixture (
  tbl text, key text, scope text, owner_id uuid, branch_ids text[], all_null boolean,
  user_id text, primary key (tbl, key));

create function dmtest.key_col(p_table text) returns text language sql immutable as $$
  select case when p_table = 'sys_settings' then 'key' else 'id' end $$;

-- Inserts one row; not-null columns without default get a value of their
-- type, not-null foreign keys point at a fixture row of the same scope.
create function dmtest.fill(p_table text, p_scope text, p_values jsonb) returns void
language plpgsql as $$
declare
  col record; v jsonb := p_values; refkey text; r jsonb; reg orv.table_registry; c text;
  bids text[] := '{}'; nulls boolean := true;
begin
  for col in
    select a.attname::text as name, format_type(a.atttypid, a.atttypmod) as typ,
           (select regexp_replace(k.confrelid::regclass::text, '^public\.', '') from pg_constraint k
             where k.conrelid = a.attrelid and k.contype = 'f' and k.conkey = array[a.attnum]) as ref
      from pg_attribute a
     where a.attrelid = format('public.%I', p_table)::regclass and a.attnum > 0
       and not a.attisdropped and a.attnotnull
       -- a default of the caller's id gives nothing outside a request
       and (not a.atthasdef or exists (select 1 from pg_attrdef d where d.adrelid = a.attrelid
             and d.adnum = a.attnum and pg_get_expr(d.adbin, d.adrelid) like '%auth.uid()%'))
  loop
    continue when v ? col.name;
    if col.ref is not null then
      select f.key into refkey from dmtest.fixture f where f.tbl = col.ref and f.scope = p_scope limit 1;
      if refkey is null then
        select f.key into refkey from dmtest.fixture f where f.tbl = col.ref
         order by f.owner_id is not distinct from (v ->> 'owner_id')::uuid desc, f.scope limit 1;
      end if;
      v := v || jsonb_build_object(col.name, refkey);
    else
      v := v || jsonb_build_object(col.name, case
        when col.typ in ('numeric', 'integer', 'bigint') then to_jsonb(1)
        when col.typ = 'boolean' then to_jsonb(false)
        when col.typ = 'uuid' then to_jsonb(gen_random_uuid())
        when col.typ = 'date' then to_jsonb(current_date)
        when col.typ like 'timestamp%' then to_jsonb(now())
        when col.typ = 'jsonb' then '{}'::jsonb
        else to_jsonb('fx-' || left(gen_random_uuid()::text, 8)) end);
    end if;
  end loop;
  if p_table <> 'sys_settings' and not v ? 'id' then v := v || jsonb_build_object('id', gen_random_uuid()); end if;
  execute format('insert into public.%1$I (%2$s) select %2$s from jsonb_populate_record(null::public.%1$I, $1) returning to_jsonb(%1$I.*)',
    p_table, (select string_agg(quote_ident(k), ',') from jsonb_object_keys(v) k)) into r using v;
  select * into reg from orv.table_registry where table_name = p_table;
  foreach c in array reg.branch_columns loop
    if r ->> c is not null then bids := bids || (r ->> c); nulls := false; end if;
  end loop;
  insert into dmtest.fixture values (p_table, r ->> dmtest.key_col(p_table), p_scope,
    (r ->> 'owner_id')::uuid, bids, nulls, r ->> reg.user_column);
end $$;

create function dmtest.make_fixtures(p jsonb) returns void language plpgsql as $$
declare
  remaining text[]; t text; progressed boolean; reg orv.table_registry; bcol text; nullable boolean;
  ua uuid := p->>'ownerA'; ub uuid := p->>'ownerB';
  b1 uuid := p->>'b1'; b2 uuid := p->>'b2'; bb uuid := p->>'bB';
begin
  insert into public.profiles (id, full_name) values (ua, 'Owner A'), (ub, 'Owner B');
  insert into dmtest.fixture values ('profiles', ua::text, 'A', ua, '{}', true, null),
                                    ('profiles', ub::text, 'B', ub, '{}', true, null);
  insert into public.branches (id, owner_id, name, manager_id, preferences) values
    (b1, ua, 'PROBE A1', (p->>'m1')::uuid, '{"sales_add":true,"expenses_add":true,"customers_add":true,"inventory_add":true,"inventory_update":true}'),
    (b2, ua, 'PROBE A2', (p->>'m2')::uuid, '{"sales_add":false,"expenses_add":false,"customers_add":false,"inventory_add":false,"inventory_update":false}'),
    (bb, ub, 'PROBE B1', (p->>'mB')::uuid, '{"sales_add":true}');
  insert into dmtest.fixture values ('branches', b1::text, 'A1', ua, '{}', true, null),
    ('branches', b2::text, 'A2', ua, '{}', true, null), ('branches', bb::text, 'B1', ub, '{}', true, null);
  update public.sys_settings set value = value where key = 'maintenance_mode';
  -- settings already present: 'Pw' when anonymous callers may read them
  execute format('insert into dmtest.fixture select ''sys_settings'', key, case when %s then ''Pw'' else ''P'' end, null, ''{}'', true, null from public.sys_settings',
    (select anon_filter from orv.table_registry where table_name = 'sys_settings'));

  select array_agg(table_name order by table_name) into remaining from orv.table_registry
   where table_name not in ('profiles', 'branches');
  while cardinality(remaining) > 0 loop
    progressed := false;
    foreach t in array remaining loop
      continue when exists (
        select 1 from pg_constraint k
         where k.conrelid = format('public.%I', t)::regclass and k.contype = 'f'
           and regexp_replace(k.confrelid::regclass::text, '^public\.', '') = any(remaining)
           and regexp_replace(k.confrelid::regclass::text, '^public\.', '') <> t);
      select * into reg from orv.table_registry where table_name = t;
      if reg.class = 'per_user' then
        perform dmtest.fill(t, s, jsonb_build_object(reg.user_column, u))
          from (values ('uA', p->>'ownerA'), ('uM1', p->>'m1'), ('bM1', p->>'b1'),
                       ('uB', p->>'ownerB'), ('uOp', p->>'op')) as x(s, u);
      elsif reg.class = 'platform' then
        if t = 'sys_settings' then
          -- a key outside the few anonymous callers may read
          perform dmtest.fill(t, 'P', jsonb_build_object('key', 'probe_private_' || left(gen_random_uuid()::text, 8), 'value', '[]'));
        else
          perform dmtest.fill(t, 'P', '{}');
        end if;
      elsif t = 'stock_transfers' then
        perform dmtest.fill(t, s, jsonb_build_object('owner_id', o, 'from_branch_id', f, 'to_branch_id', d))
          from (values ('A12', ua, b1, b2), ('A22', ua, b2, b2), ('B11', ub, bb, bb)) as x(s, o, f, d);
      elsif cardinality(reg.branch_columns) = 0 then
        perform dmtest.fill(t, s, jsonb_build_object('owner_id', o))
          from (values ('A', ua), ('B', ub)) as x(s, o);
      else
        bcol := reg.branch_columns[1];
        perform dmtest.fill(t, s, jsonb_build_object('owner_id', o, bcol, b))
          from (values ('A1', ua, b1), ('A2', ua, b2), ('B1', ub, bb)) as x(s, o, b);
        select not a.attnotnull into nullable from pg_attribute a
         where a.attrelid = format('public.%I', t)::regclass and a.attname = bcol;
        if nullable then
          perform dmtest.fill(t, 'A0', jsonb_build_object('owner_id', ua));
        end if;
      end if;
      remaining := array_remove(remaining, t);
      progressed := true;
    end loop;
    if not progressed then raise exception 'fixture order stuck at %', remaining; end if;
  end loop;
end $$;

-- The row an insert probe sends: a copy of a fixture row under a new id,
-- with unique texts made unique and server-assigned columns left out.
create function dmtest.template(p_table text, p_key text) returns jsonb language plpgsql as $$
declare r jsonb; k text; suffix text := '-' || left(gen_random_uuid()::text, 6);
begin
  execute format('select to_jsonb(t) from public.%I t where t.%I::text = $1', p_table, dmtest.key_col(p_table))
    into r using p_key;
  select coalesce(jsonb_object_agg(key, value), '{}') into r from jsonb_each(r) where value <> 'null'::jsonb;
  r := r - 'created_at' - 'updated_at' - 'manager_id' - 'pin';
  if r ? 'id' then r := r || jsonb_build_object('id', gen_random_uuid()); end if;
  foreach k in array array['key', 'notif_key', 'target_id', 'endpoint'] loop
    if r ? k then r := r || jsonb_build_object(k, (r ->> k) || suffix); end if;
  end loop;
  if p_table = 'starred_messages' then
    -- one star per user and message: star a fresh copy of the message
    r := r || jsonb_build_object('message_id', dmtest.clone('messages', r ->> 'message_id'));
  end if;
  if p_table = 'task_alerts' then
    -- one alert per task: alert a fresh copy of the task
    r := r || jsonb_build_object('task_id', dmtest.clone('tasks', r ->> 'task_id'));
  end if;
  return r;
end $$;

-- Runs one probe as a caller (role + JWT claims) and undoes its effect.
-- Answers "ok:<n>" (rows affected; for select the visible keys) or "err:<message>".
create function dmtest.try(p_role text, p_claims text, p_kind text, p_table text, p_key text)
returns text language plpgsql as $$
declare
  n bigint; res text; tmpl jsonb; kc text := dmtest.key_col(p_table); outcome text; msg text; det text;
begin
  if p_kind = 'insert' then tmpl := dmtest.template(p_table, p_key); end if;
  execute format('set local role %I', p_role);
  perform set_config('request.jwt.claims', p_claims, true);
  begin
    if p_kind = 'select' then
      execute format('select coalesce(jsonb_agg(t.%1$I::text), ''[]'')::text from public.%2$I t', kc, p_table) into res;
    elsif p_kind = 'insert' then
      execute format('with x as (insert into public.%1$I (%2$s) select %2$s from jsonb_populate_record(null::public.%1$I, $1) returning 1) select count(*) from x',
        p_table, (select string_agg(quote_ident(k), ',') from jsonb_object_keys(tmpl) k)) into n using tmpl;
    elsif p_kind = 'update' then
      execute format('with x as (update public.%1$I t set %2$I = t.%2$I where t.%2$I::text = $1 returning 1) select count(*) from x', p_table, kc) into n using p_key;
    else
      execute format('with x as (delete from public.%1$I t where t.%2$I::text = $1 returning 1) select count(*) from x', p_table, kc) into n using p_key;
    end if;
    raise exception using message = 'dmtest-undo', detail = coalesce(res, n::text);
  exception when others then
    get stacked diagnostics msg = message_text, det = pg_exception_detail;
    outcome := case when msg = 'dmtest-undo' then 'ok:' || det else 'err:' || msg end;
  end;
  execute 'reset role';
  return outcome;
end $$;
-- A disposable copy of a fixture row (same tenant, branch and user), for
-- probes that delete through an interface that cannot be rolled back.
create function dmtest.clone(p_table text, p_key text) returns text language plpgsql as $$
declare t jsonb := dmtest.template(p_table, p_key); r jsonb;
begin
  execute format('insert into public.%1$I (%2$s) select %2$s from jsonb_populate_record(null::public.%1$I, $1) returning to_jsonb(%1$I.*)',
    p_table, (select string_agg(quote_ident(k), ',') from jsonb_object_keys(t) k)) into r using t;
  return r ->> dmtest.key_col(p_table);
end $$;

-- orv.can_read for every fixture row, as seen by one user (null = anonymous)
create function dmtest.can_read_all(p_uid uuid) returns table (tbl text, key text, ok boolean)
language plpgsql as $$
declare f dmtest.fixture; r jsonb;
begin
  for f in select * from dmtest.fixture order by tbl, key loop
    execute format('select to_jsonb(t) from public.%I t where t.%I::text = $1', f.tbl, dmtest.key_col(f.tbl))
      into r using f.key;
    tbl := f.tbl; key := f.key; ok := orv.can_read(f.tbl, r, p_uid);
    return next;
  end loop;
end $$;
grant execute on all functions in schema dmtest to anon, authenticated;
grant select on dmtest.fixture to anon, authenticated;
`;

// --- who may do what: the oracle ---------------------------------------------

export function actorsOf(U) {
  return {
    ownerA: { kind: 'owner', uid: U.ownerA.id, owner: U.ownerA.id, email: U.ownerA.email },
    managerA1: { kind: 'branch', uid: U.m1.id, owner: U.ownerA.id, branch: U.branches.b1, email: U.m1.email, prefs: 'all' },
    managerA2: { kind: 'branch', uid: U.m2.id, owner: U.ownerA.id, branch: U.branches.b2, email: U.m2.email, prefs: 'none' },
    ownerB: { kind: 'owner', uid: U.ownerB.id, owner: U.ownerB.id, email: U.ownerB.email },
    anon: { kind: 'anon' },
    operator: { kind: 'operator', uid: U.op.id, email: U.op.email },
  };
}

const has = (ops, op) => (ops || '').includes(op);

// May `actor` perform `op` (s/i/u/d) on fixture row `row` of table `reg`?
// For i, the row is the template copied. Written from the policy as
// documented, independently of the SQL that generates the policies.
export function expected(actor, reg, row, op) {
  if (actor.kind === 'anon') {
    if (!has(reg.anon_ops, op)) return false;
    if (reg.table_name === 'sys_settings') return row.scope === 'Pw';
    return true;
  }
  if (actor.kind === 'operator') {
    if (has(reg.operator_ops, op)) return true;
    if (reg.class === 'per_user') return has(reg.user_ops, op) && row.user_id === actor.uid;
    if (reg.class === 'platform') return has(reg.user_ops, op);
    return false;
  }
  if (reg.class === 'platform') return has(reg.user_ops, op);
  if (reg.class === 'per_user') {
    const mine = row.user_id === actor.uid || (actor.kind === 'branch' && row.user_id === actor.branch);
    return has(reg.user_ops, op) && mine;
  }
  if (row.owner_id !== actor.owner) return false;
  if (actor.kind === 'owner') return has(reg.owner_ops, op);
  // branch manager
  if (reg.class === 'owner_private' || !has(reg.branch_ops, op)) return false;
  const own = row.branch_ids.includes(actor.branch);
  let ok = reg.class === 'branch_level' ? own
    : (reg.branch_columns.length === 0 || row.all_null || own);
  if (reg.table_name === 'branches' && op !== 's') ok = row.key === actor.branch;
  // a branch files transfer requests from its own branch to another one
  if (reg.table_name === 'stock_transfers' && (op === 'i' || op === 'u')) {
    ok = ok && row.branch_ids[0] === actor.branch && row.branch_ids[0] !== row.branch_ids[1];
  }
  if (ok && op === 'i' && reg.allow_key) ok = actor.prefs === 'all';
  return ok;
}

// Probes that cannot be made with a copied row: a profile belongs to one
// account (its id is the user's id), so a copy under a new id is refused by
// the account reference for everybody.
export function probeApplies(reg, op) {
  return !(reg.table_name === 'profiles' && op === 'i');
}

export function formatMatrix(results, actorNames) {
  // results: Map table -> Map actor -> {s, i, u, d} summaries
  const w = Math.max(...[...results.keys()].map((t) => t.length), 5);
  const head = 'table'.padEnd(w) + ' | ' + actorNames.map((a) => a.padEnd(15)).join(' | ');
  const lines = [head, '-'.repeat(head.length)];
  for (const [t, byActor] of results) {
    lines.push(t.padEnd(w) + ' | ' + actorNames.map((a) => (byActor.get(a) || '').padEnd(15)).join(' | '));
  }
  return lines.join('\n');
}
