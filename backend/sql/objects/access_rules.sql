-- Who may see and change which rows: one rule, written once. The registry
-- (orv.table_registry, filled by the migrations) names each table's class;
-- orv.apply_registry() turns it into row-level security policies, grants and
-- row triggers (run from registry.sql at every start), and orv.can_read()
-- evaluates the very same generated expression for a row given as JSON (the
-- realtime service uses it).

-- Identity of a user: operator, owner of a business, or manager of a branch.
-- A branch manager is exactly who branches.manager_id names. Accounts made by
-- create_branch_manager that are not bound to a branch yet are nobody.
create or replace function orv.identity(p_uid uuid)
returns table (role text, owner_id uuid, branch_id uuid)
language plpgsql stable security definer set search_path = orv, public, pg_temp as $$
begin
  if p_uid is null then
    return;
  end if;
  if exists (select 1 from orv.operators o where o.user_id = p_uid) then
    return query select 'sysadmin'::text, null::uuid, null::uuid;
    return;
  end if;
  return query
    select 'branch'::text, b.owner_id, b.id
      from public.branches b
     where b.manager_id = p_uid and b.owner_id <> p_uid
     limit 1;
  if found then
    return;
  end if;
  if exists (select 1 from auth.users u
              where u.id = p_uid and u.raw_app_meta_data ->> 'role' = 'branch_manager') then
    return;
  end if;
  return query select 'owner'::text, p_uid, null::uuid;
end
$$;

create or replace function orv.my_role() returns text
language sql stable security definer set search_path = orv, pg_temp as $$
  select i.role from orv.identity(auth.uid()) i
$$;

create or replace function orv.my_owner_id() returns uuid
language sql stable security definer set search_path = orv, pg_temp as $$
  select i.owner_id from orv.identity(auth.uid()) i
$$;

create or replace function orv.my_branch_id() returns uuid
language sql stable security definer set search_path = orv, pg_temp as $$
  select i.branch_id from orv.identity(auth.uid()) i
$$;

-- The owner of a branch, looked up past row-level security (used by triggers).
create or replace function orv.branch_owner(p_branch_id uuid) returns uuid
language sql stable security definer set search_path = orv, public, pg_temp as $$
  select b.owner_id from public.branches b where b.id = p_branch_id
$$;

create or replace function orv.as_uuid_or_null(p text) returns uuid
language sql immutable as $$
  select case when p ~* '^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$' then p::uuid end
$$;

-- Tenant columns of a parent row of a registered table, past row-level security.
create or replace function orv.parent_tenant(p_table text, p_id text,
  out owner_id uuid, out branch_id uuid)
language plpgsql stable security definer set search_path = orv, public, pg_temp as $$
declare
  j jsonb;
begin
  if p_id is null or orv.as_uuid_or_null(p_id) is null
     or not exists (select 1 from orv.table_registry r where r.table_name = p_table) then
    return;
  end if;
  execute format('select to_jsonb(t) from public.%I t where t.id = $1::uuid', p_table)
    into j using p_id;
  owner_id := (j ->> 'owner_id')::uuid;
  branch_id := (j ->> 'branch_id')::uuid;
end
$$;

-- Whether the branch's allowlist lets it do `p_key` directly. A missing key
-- or any value other than JSON true means no.
create or replace function orv.branch_allows(p_branch_id uuid, p_key text) returns boolean
language sql stable security definer set search_path = orv, public, pg_temp as $$
  select coalesce((select b.preferences -> p_key = 'true'::jsonb
                     from public.branches b where b.id = p_branch_id), false)
$$;

-- True while a statement runs on behalf of a client (REST or a procedure
-- that runs with the caller's rights), false inside server procedures.
create or replace function orv.client_context() returns boolean
language sql stable as $$
  select current_user in ('anon', 'authenticated')
$$;

-- The caller's identity in the generated rules, looked up once per statement
-- without a function call.
--
-- Before: each rule named orv.identity(auth.uid()) up to three times and
-- orv.is_operator(auth.uid()) once; every one of them was its own init plan
-- calling a PL/pgSQL function (three catalogue-free but SPI-driven lookups per
-- call), which cost a manager's 50-row read more than the rows themselves.
-- Now the rules read the view orv.caller: plain SQL the planner folds into
-- each init plan as a few primary-key and unique-index probes (operators,
-- the branch the caller manages, the account's role), executed once per
-- statement, with no function call at all. A manager's branch rule compares
-- (owner_id, branch_id) to one row of it, so the pair costs one init plan.
--
-- The view is owned by the database owner and so reads branches past their
-- own rules (their rule reads this view: no recursion). It answers only for
-- the uid of the current request, exactly as orv.identity(auth.uid()) does:
-- the operator first, then the branch the caller manages (not their own),
-- nobody for a manager account not bound yet, else the owner of a business.
-- Rules evaluated for another user (orv.can_read for realtime deliveries)
-- keep calling orv.identity(uid): same answer, other caller.
create or replace view orv.caller as
select x.role, x.owner_id, x.branch_id
  -- offset 0 keeps the uid a value read once: folded into the probes, the
  -- claims would be parsed again for every branch row looked at
  from (select auth.uid() as uid offset 0) u
  cross join lateral (
    select 'sysadmin'::text as role, null::uuid as owner_id, null::uuid as branch_id, 1 as rank
      from orv.operators o where o.user_id = u.uid
    union all
    select 'branch', b.owner_id, b.id, 2
      from public.branches b where b.manager_id = u.uid and b.owner_id <> u.uid
    union all
    select 'owner', u.uid, null, 3
     where not exists (select 1 from auth.users a
                        where a.id = u.uid and a.raw_app_meta_data ->> 'role' = 'branch_manager')
    order by 4
    limit 1) x
 where u.uid is not null;

-- The rule generator. p_who is the kind of caller, p_op one of s/i/u/d and
-- p_uid the SQL text that yields the caller's user id. Returns null when that
-- caller may not perform the operation at all. For the current request
-- (p_uid = 'auth.uid()') the rule reads the view orv.caller, for anyone else
-- orv.identity(uid).
create or replace function orv.rule_sql(p_table text, p_who text, p_op text, p_uid text)
returns text
language plpgsql stable set search_path = orv, pg_temp as $$
declare
  r orv.table_registry;
  idn text := case when p_uid = 'auth.uid()' then 'orv.caller'
                   else format('orv.identity(%s)', p_uid) end;
  my_owner text;
  my_branch text;
  cond text;
  c text;
  any_match text := '';
  all_null text := '';
begin
  select * into r from orv.table_registry where table_name = p_table;
  if not found then
    raise exception 'table % is not registered', p_table;
  end if;

  if p_who = 'operator' then
    if position(p_op in r.operator_ops) = 0 then return null; end if;
    if p_uid = 'auth.uid()' then
      return '(select i.role = ''sysadmin'' from orv.caller i)';
    end if;
    return format('(select orv.is_operator(%s))', p_uid);
  end if;

  if p_who = 'anon' then
    if position(p_op in r.anon_ops) = 0 then return null; end if;
    return coalesce('(' || r.anon_filter || ')', 'true');
  end if;

  if r.class = 'platform' then
    if p_who <> 'user' or position(p_op in r.user_ops) = 0 then return null; end if;
    return format('(%s is not null)', p_uid);
  end if;

  my_branch := format('(select i.branch_id from %s i where i.role = ''branch'')', idn);

  if r.class = 'per_user' then
    if p_who <> 'user' or position(p_op in r.user_ops) = 0 then return null; end if;
    return format('(%1$I = %2$s or %1$I = %3$s)', r.user_column, p_uid, my_branch);
  end if;

  -- tenant classes
  if p_who = 'owner' then
    if position(p_op in r.owner_ops) = 0 then return null; end if;
    return format('(owner_id = (select i.owner_id from %s i where i.role = ''owner''))', idn);
  end if;

  if p_who = 'branch' then
    if r.class = 'owner_private' or position(p_op in r.branch_ops) = 0 then return null; end if;
    -- one branch column: the pair against one row of the caller's identity
    if r.class = 'branch_level' and cardinality(r.branch_columns) = 1 then
      return format('((owner_id, %I) = (select i.owner_id, i.branch_id from %s i where i.role = ''branch''))',
                    r.branch_columns[1], idn);
    end if;
    my_owner := format('(select i.owner_id from %s i where i.role = ''branch'')', idn);
    foreach c in array r.branch_columns loop
      any_match := any_match || case when any_match = '' then '' else ' or ' end
                   || format('%I = %s', c, my_branch);
      all_null := all_null || case when all_null = '' then '' else ' and ' end
                  || format('%I is null', c);
    end loop;
    if r.class = 'branch_level' then
      cond := '(' || any_match || ')';
    elsif any_match = '' then
      cond := 'true';
    else
      cond := '((' || all_null || ') or ' || any_match || ')';
    end if;
    return format('(owner_id = %s and %s)', my_owner, cond);
  end if;

  return null;
end
$$;

-- OR of the rules of every authenticated kind of caller, the operator last:
-- the arms are tried in this order and each init plan runs when first
-- needed, so an owner's read evaluates one identity lookup, a manager's two.
create or replace function orv.rule_sql_auth(p_table text, p_op text, p_uid text)
returns text
language sql stable set search_path = orv, pg_temp as $$
  select string_agg(e, ' or ' order by n)
    from (select orv.rule_sql(p_table, w, p_op, p_uid) as e, n
            from unnest(array['owner', 'branch', 'user', 'operator']) with ordinality as w(w, n)) x
   where e is not null
$$;

-- Row triggers shared by every registered table.

-- Before insert/update: tenant columns, server time, allowlist.
create or replace function orv.trg_row_fill() returns trigger
language plpgsql set search_path = orv, public, pg_temp as $$
declare
  r orv.table_registry;
  j jsonb;
  patch jsonb := '{}'::jsonb;
  v_owner uuid;
  v_branch uuid;
  bcol text;
  idn record;
  client boolean := orv.client_context();
begin
  -- A server procedure that writes many rows at once (an import) fills the
  -- tenant columns and checks the caller's rights itself, once; its rows
  -- skip this per-row work. Only a procedure can ask for it: a client's
  -- own statement never does, whatever its settings say.
  if not client and tg_op = 'INSERT' and current_setting('orv.bulk_table', true) = tg_table_name then
    return new;
  end if;
  j := to_jsonb(new);
  select * into r from orv.table_registry where table_name = tg_table_name;

  if r.class in ('owner_private', 'tenant_shared', 'branch_level')
     or (r.class = 'per_user' and j ? 'owner_id') then
    if tg_table_name = 'profiles' then
      patch := patch || jsonb_build_object('owner_id', new.id);
    elsif tg_table_name = 'suppliers' then
      v_owner := coalesce((j ->> 'owner_id')::uuid, (j ->> 'enterprise_id')::uuid);
    elsif tg_table_name = 'stock_transfers' then
      patch := patch || jsonb_build_object('branch_id', j -> 'from_branch_id');
    end if;

    -- child rows belong wherever their parent belongs
    if r.parent_table is not null and j ->> r.parent_column is not null then
      select p.owner_id, p.branch_id into v_owner, v_branch
        from orv.parent_tenant(r.parent_table, j ->> r.parent_column) p;
      if v_owner is not null then
        patch := patch || jsonb_build_object('owner_id', v_owner);
        if j ? 'branch_id' and tg_table_name <> 'group_members' then
          patch := patch || jsonb_build_object('branch_id', v_branch);
        end if;
      end if;
    end if;

    -- rows of a branch belong to the branch's owner
    if tg_table_name <> 'branches' and not patch ? 'owner_id' then
      foreach bcol in array r.branch_columns loop
        if j ->> bcol is not null then
          v_owner := orv.branch_owner((j ->> bcol)::uuid);
          exit;
        end if;
      end loop;
    end if;

    -- rows without a branch: the caller's business (and a manager's branch)
    if v_owner is null and not patch ? 'owner_id' and j ->> 'owner_id' is null then
      select * into idn from orv.identity(auth.uid());
      v_owner := idn.owner_id;
      if idn.role = 'branch' and r.class = 'branch_level' and tg_table_name <> 'stock_transfers'
         and j ? 'branch_id' and j ->> 'branch_id' is null then
        patch := patch || jsonb_build_object('branch_id', idn.branch_id);
      end if;
    end if;
    if v_owner is not null and not patch ? 'owner_id' then
      patch := patch || jsonb_build_object('owner_id', v_owner);
    end if;
    if tg_table_name = 'suppliers' then
      patch := patch || jsonb_build_object('enterprise_id',
                 coalesce(patch -> 'owner_id', j -> 'owner_id'));
    end if;
  end if;

  if tg_op = 'UPDATE' then
    if client and j ? 'owner_id' and (coalesce(patch -> 'owner_id', j -> 'owner_id')) is distinct from to_jsonb(old) -> 'owner_id' then
      raise exception 'unauthorized: a row cannot be moved to another business'
        using errcode = '42501';
    end if;
    if new is not distinct from old then
      new.updated_at := old.updated_at;
    else
      patch := patch || jsonb_build_object('updated_at', clock_timestamp());
    end if;
  else
    patch := patch || jsonb_build_object('updated_at', clock_timestamp());
  end if;

  if patch <> '{}'::jsonb then
    new := jsonb_populate_record(new, patch);
  end if;

  -- the branch allowlist guards direct writes of branch managers
  if client and r.allow_key is not null and orv.my_role() = 'branch' then
    if tg_op = 'INSERT' and not orv.branch_allows(orv.my_branch_id(), r.allow_key) then
      raise exception 'unauthorized: this branch needs the owner''s approval for that (%)', r.allow_key
        using errcode = '42501';
    end if;
    if tg_op = 'UPDATE' and tg_table_name = 'inventory'
       and (to_jsonb(new) ->> 'quantity')::numeric > (to_jsonb(old) ->> 'quantity')::numeric
       and not orv.branch_allows(orv.my_branch_id(), 'inventory_update') then
      raise exception 'unauthorized: this branch needs the owner''s approval to restock (inventory_update)'
        using errcode = '42501';
    end if;
  end if;
  return new;
end
$$;

-- After delete: publish a tombstone carrying the row's visibility columns.
create or replace function orv.trg_tombstone() returns trigger
language plpgsql security definer set search_path = orv, public, pg_temp as $$
declare
  r orv.table_registry;
  j jsonb := to_jsonb(old);
  keys jsonb;
begin
  select * into r from orv.table_registry where table_name = tg_table_name;
  select coalesce(jsonb_object_agg(k, j -> k), '{}'::jsonb) into keys
    from unnest(array['id', 'key', 'owner_id', 'branch_id', r.user_column] || r.branch_columns) k
   where k is not null and j ? k;
  insert into public.tombstones (table_name, row_id, owner_id, branch_id, row_keys)
  values (tg_table_name, coalesce(j ->> 'id', j ->> 'key'),
          (j ->> 'owner_id')::uuid, (j ->> 'branch_id')::uuid, keys);
  return old;
end
$$;

-- Apply the registry: standard columns, indexes, triggers, grants, policies,
-- change feed. Safe to run again after the registry changes.
create or replace function orv.apply_registry() returns void
language plpgsql set search_path = orv, public, pg_temp as $$
declare
  r orv.table_registry;
  t regclass;
  c text;
  op text;
  cmd text;
  expr text;
  pol record;
begin
  perform set_config('client_min_messages', 'warning', true);
  for r in select * from orv.table_registry order by table_name loop
    t := format('public.%I', r.table_name)::regclass;

    execute format('alter table %s add column if not exists created_at timestamptz not null default now()', t);
    execute format('alter table %s add column if not exists updated_at timestamptz not null default now()', t);
    execute format('create index if not exists %I on %s (created_at desc)', r.table_name || '_created_at_idx', t);
    execute format('create index if not exists %I on %s (updated_at)', r.table_name || '_updated_at_idx', t);
    if r.class in ('owner_private', 'tenant_shared', 'branch_level') then
      execute format('create index if not exists %I on %s (owner_id, created_at desc)', r.table_name || '_owner_idx', t);
    end if;
    foreach c in array r.branch_columns loop
      if c <> 'id' then
        execute format('create index if not exists %I on %s (%I, created_at desc)', r.table_name || '_' || c || '_idx', t, c);
      end if;
    end loop;
    if r.user_column is not null then
      execute format('create index if not exists %I on %s (%I)', r.table_name || '_' || r.user_column || '_idx', t, r.user_column);
    end if;
    if r.parent_column is not null then
      execute format('create index if not exists %I on %s (%I)', r.table_name || '_' || r.parent_column || '_idx', t, r.parent_column);
    end if;

    execute format('drop trigger if exists orv_10_row_fill on %s', t);
    execute format('create trigger orv_10_row_fill before insert or update on %s for each row execute function orv.trg_row_fill()', t);
    execute format('drop trigger if exists orv_90_tombstone on %s', t);
    execute format('create trigger orv_90_tombstone after delete on %s for each row execute function orv.trg_tombstone()', t);

    execute format('alter table %s enable row level security', t);
    for pol in select policyname from pg_policies where schemaname = 'public' and tablename = r.table_name loop
      execute format('drop policy %I on %s', pol.policyname, t);
    end loop;
    execute format('revoke all on %s from anon, authenticated', t);
    execute format('grant all on %s to service_role', t);

    foreach op in array array['s', 'i', 'u', 'd'] loop
      cmd := case op when 's' then 'select' when 'i' then 'insert' when 'u' then 'update' else 'delete' end;
      expr := orv.rule_sql_auth(r.table_name, op, 'auth.uid()');
      if expr is not null then
        execute format('grant %s on %s to authenticated', cmd, t);
        execute format('create policy %I on %s for %s to authenticated %s',
          'orv_auth_' || cmd, t, cmd,
          case op when 'i' then format('with check (%s)', expr)
                  when 'u' then format('using (%s) with check (%s)', expr, expr)
                  else format('using (%s)', expr) end);
      end if;
      expr := orv.rule_sql(r.table_name, 'anon', op, 'auth.uid()');
      if expr is not null then
        execute format('grant %s on %s to anon', cmd, t);
        execute format('create policy %I on %s for %s to anon %s',
          'orv_anon_' || cmd, t, cmd,
          case op when 'i' then format('with check (%s)', expr)
                  when 'u' then format('using (%s) with check (%s)', expr, expr)
                  else format('using (%s)', expr) end);
      end if;
    end loop;

    update orv.table_registry
       set read_sql_auth = orv.rule_sql_auth(r.table_name, 's', '$2'),
           read_sql_anon = orv.rule_sql(r.table_name, 'anon', 's', '$2')
     where table_name = r.table_name;

    if to_regprocedure('orv.enable_change_feed(regclass)') is not null then
      execute 'select orv.enable_change_feed($1)' using t;
    end if;
  end loop;
end
$$;

-- The visibility rule for one row given as JSON: the generated select rule of
-- its table, evaluated for p_uid (null = anonymous caller).
create or replace function orv.can_read(p_table text, p_row jsonb, p_uid uuid)
returns boolean
language plpgsql stable security definer set search_path = orv, public, pg_temp as $$
declare
  expr text;
  ok boolean;
begin
  select case when p_uid is null then read_sql_anon else read_sql_auth end
    into expr from orv.table_registry where table_name = p_table;
  if expr is null then
    return false;
  end if;
  execute format('select (%s) from jsonb_populate_record(null::public.%I, $1)', expr, p_table)
    into ok using p_row, p_uid;
  return coalesce(ok, false);
end
$$;

create or replace function orv.can_read_own(p_table text, p_row jsonb) returns boolean
language sql stable security definer set search_path = orv, pg_temp as $$
  select orv.can_read(p_table, p_row, auth.uid())
$$;

-- Tombstones follow the rule of the table their row came from.
drop policy if exists orv_auth_select on public.tombstones;
create policy orv_auth_select on public.tombstones for select to authenticated
  using (orv.can_read_own(table_name, row_keys));

-- Devices reconcile deletions newer than their last sync; a tombstone older
-- than any sensible offline period can go. Meant for a periodic job:
--   select orv.prune_tombstones();
create or replace function orv.prune_tombstones(p_keep interval default interval '90 days')
returns bigint
language sql security definer set search_path = orv, public, pg_temp as $$
  with gone as (delete from public.tombstones where deleted_at < now() - p_keep returning 1)
  select count(*) from gone
$$;

-- Who may call these ----------------------------------------------------------

revoke all on function orv.can_read(text, jsonb, uuid) from public;
grant execute on function orv.can_read(text, jsonb, uuid) to service_role;
revoke all on function orv.can_read_own(text, jsonb) from public;
grant execute on function orv.can_read_own(text, jsonb) to authenticated, service_role;
revoke all on function
  orv.identity(uuid),
  orv.my_role(),
  orv.my_owner_id(),
  orv.my_branch_id(),
  orv.branch_owner(uuid),
  orv.parent_tenant(text, text),
  orv.branch_allows(uuid, text)
  from public;
grant execute on function
  orv.identity(uuid),
  orv.my_role(),
  orv.my_owner_id(),
  orv.my_branch_id(),
  orv.branch_owner(uuid),
  orv.parent_tenant(text, text),
  orv.branch_allows(uuid, text),
  orv.client_context(),
  orv.as_uuid_or_null(text),
  orv.rule_sql(text, text, text, text),
  orv.rule_sql_auth(text, text, text)
  to anon, authenticated, service_role;
revoke all on function orv.prune_tombstones(interval) from public;
grant execute on function orv.prune_tombstones(interval) to service_role;
revoke all on orv.caller from public;
grant select on orv.caller to anon, authenticated, service_role;
