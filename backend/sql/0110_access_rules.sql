-- Who may see and change which rows: one rule, written once.
--
-- Every business table is listed in orv.table_registry with its class:
--   owner_private  the owner only (money, assets, loans, payroll, PIN requests)
--   tenant_shared  the owner; the owner's branch managers may read the rows of
--                  their business that belong to no branch or to their branch
--   branch_level   the owner; a branch manager the rows of their own branch
--   per_user       rows of one user (user id, or the branch id for a manager)
--   platform       sys_* tables of the operator's console
-- orv.apply_registry() turns the registry into row-level security policies,
-- grants and triggers; orv.can_read() evaluates the very same generated
-- expression for a row given as JSON (the realtime service uses it).
-- The operator reads every row and writes only platform tables; tenant data
-- changes through server procedures, so inspecting a tenant is read-only.

create table orv.table_registry (
  table_name      text primary key,
  class           text not null check (class in
                    ('owner_private', 'tenant_shared', 'branch_level', 'platform', 'per_user')),
  -- columns naming the branch a row belongs to (any of them may match)
  branch_columns  text[] not null default '{branch_id}',
  -- per_user: the column holding the user (or branch) id
  user_column     text,
  -- child rows take owner_id (and branch_id) from this parent row
  parent_table    text,
  parent_column   text,
  -- operations (letters s, i, u, d) each kind of caller may perform
  owner_ops       text not null default '',
  branch_ops      text not null default '',
  user_ops        text not null default '',
  anon_ops        text not null default '',
  operator_ops    text not null default 's',
  -- extra condition on anonymous reads (platform settings)
  anon_filter     text,
  -- allowlist key a branch manager needs to create rows here directly
  allow_key       text,
  -- generated: the select rule with $2 standing for the user id
  read_sql_auth   text,
  read_sql_anon   text
);
revoke all on orv.table_registry from public;
-- the registry is no secret; the row triggers read it as the caller
grant select on orv.table_registry to anon, authenticated, service_role;

insert into orv.table_registry
  (table_name, class, branch_columns, user_column, parent_table, parent_column,
   owner_ops, branch_ops, user_ops, anon_ops, operator_ops, anon_filter, allow_key)
values
  -- owner-private: never visible to branch managers
  ('capital_accounts',       'owner_private', '{}', null, null, null, 'siud', '', '', '', 's', null, null),
  ('capital_transactions',   'owner_private', '{}', null, null, null, 'siud', '', '', '', 's', null, null),
  ('business_assets',        'owner_private', '{}', null, null, null, 'siud', '', '', '', 's', null, null),
  ('asset_maintenance_logs', 'owner_private', '{}', null, 'business_assets', 'asset_id', 'siud', '', '', '', 's', null, null),
  ('business_loans',         'owner_private', '{}', null, null, null, 'siud', '', '', '', 's', null, null),
  ('loan_repayments',        'owner_private', '{}', null, 'business_loans', 'loan_id', 'siud', '', '', '', 's', null, null),
  ('payroll',                'owner_private', '{}', null, null, null, 'siud', '', '', '', 's', null, null),
  ('access_requests',        'owner_private', '{branch_id}', null, null, null, 'siud', '', '', '', 's', null, null),
  -- tenant-shared: the business's common rows
  ('profiles',               'tenant_shared', '{}', null, null, null, 'siu', 's', '', '', 's', null, null),
  ('branches',               'tenant_shared', '{}', null, null, null, 'siud', 'su', '', '', 's', null, null),
  ('central_inventory',      'tenant_shared', '{}', null, null, null, 'siud', 's', '', '', 's', null, null),
  ('suppliers',              'tenant_shared', '{}', null, null, null, 'siud', 'siud', '', '', 's', null, null),
  ('sys_custom_roles',       'tenant_shared', '{}', null, null, null, 'siud', 's', '', '', 's', null, null),
  ('promotions',             'tenant_shared', '{branch_id}', null, null, null, 'siud', 's', '', '', 's', null, null),
  ('announcements',          'tenant_shared', '{branch_id}', null, null, null, 'siud', 's', '', '', 's', null, null),
  ('goals',                  'tenant_shared', '{branch_id}', null, null, null, 'siud', 's', '', '', 's', null, null),
  ('chat_groups',            'tenant_shared', '{}', null, null, null, 'siud', 's', '', '', 's', null, null),
  ('group_members',          'tenant_shared', '{}', null, 'chat_groups', 'group_id', 'siud', 's', '', '', 's', null, null),
  ('messages',               'tenant_shared', '{branch_id}', null, null, null, 'siud', 'siu', '', '', 's', null, null),
  ('pinned_messages',        'tenant_shared', '{branch_id}', null, 'messages', 'message_id', 'siud', 'sid', '', '', 's', null, null),
  -- stars are kept under the business profile's id by owner and branches alike
  ('starred_messages',       'tenant_shared', '{}', null, 'messages', 'message_id', 'siud', 'siud', '', '', 's', null, null),
  -- branch-level: one branch's rows
  ('sales',                  'branch_level', '{branch_id}', null, null, null, 'siud', 'siud', '', '', 's', null, 'sales_add'),
  ('sale_tags',              'branch_level', '{branch_id}', null, 'sales', 'sale_id', 'siud', 'siud', '', '', 's', null, null),
  ('customers',              'branch_level', '{branch_id}', null, null, null, 'siud', 'siud', '', '', 's', null, 'customers_add'),
  ('customer_tags',          'branch_level', '{branch_id}', null, 'customers', 'customer_id', 'siud', 'siud', '', '', 's', null, null),
  ('customer_payments',      'branch_level', '{branch_id}', null, 'customers', 'customer_id', 'siud', 'siud', '', '', 's', null, null),
  ('loyalty_transactions',   'branch_level', '{branch_id}', null, 'customers', 'customer_id', 'siud', 'siud', '', '', 's', null, null),
  ('cash_drawer',            'branch_level', '{branch_id}', null, null, null, 'siud', 'siud', '', '', 's', null, null),
  ('cash_transactions',      'branch_level', '{branch_id}', null, 'cash_drawer', 'drawer_id', 'siud', 'siud', '', '', 's', null, null),
  ('product_returns',        'branch_level', '{branch_id}', null, null, null, 'siud', 'siud', '', '', 's', null, null),
  ('quotations',             'branch_level', '{branch_id}', null, null, null, 'siud', 'siud', '', '', 's', null, null),
  ('quotation_items',        'branch_level', '{branch_id}', null, 'quotations', 'quotation_id', 'siud', 'siud', '', '', 's', null, null),
  ('loans',                  'branch_level', '{branch_id}', null, null, null, 'siud', 'siud', '', '', 's', null, null),
  ('loan_tags',              'branch_level', '{branch_id}', null, 'loans', 'loan_id', 'siud', 'siud', '', '', 's', null, null),
  ('documents',              'branch_level', '{branch_id}', null, null, null, 'siud', 'siud', '', '', 's', null, null),
  ('document_items',         'branch_level', '{branch_id}', null, 'documents', 'document_id', 'siud', 'siud', '', '', 's', null, null),
  ('inventory',              'branch_level', '{branch_id}', null, null, null, 'siud', 'siud', '', '', 's', null, 'inventory_add'),
  ('inventory_tags',         'branch_level', '{branch_id}', null, 'inventory', 'inventory_id', 'siud', 'siud', '', '', 's', null, null),
  ('stock_movements',        'branch_level', '{branch_id}', null, null, null, 'siud', 'si', '', '', 's', null, null),
  ('stock_transfers',        'branch_level', '{from_branch_id,to_branch_id}', null, null, null, 'siud', 'siu', '', '', 's', null, null),
  ('requests',               'branch_level', '{branch_id}', null, null, null, 'siud', 'siud', '', '', 's', null, null),
  ('inventory_purchases',    'branch_level', '{branch_id}', null, null, null, 'siud', 's', '', '', 's', null, null),
  ('purchase_orders',        'branch_level', '{branch_id}', null, null, null, 'siud', 'siud', '', '', 's', null, null),
  ('po_items',               'branch_level', '{branch_id}', null, 'purchase_orders', 'po_id', 'siud', 'siud', '', '', 's', null, null),
  ('expenses',               'branch_level', '{branch_id}', null, null, null, 'siud', 'siud', '', '', 's', null, 'expenses_add'),
  ('expense_tags',           'branch_level', '{branch_id}', null, 'expenses', 'expense_id', 'siud', 'siud', '', '', 's', null, null),
  ('staff',                  'branch_level', '{branch_id}', null, null, null, 'siud', 'siud', '', '', 's', null, null),
  ('attendance',             'branch_level', '{branch_id}', null, null, null, 'siud', 'siud', '', '', 's', null, null),
  ('shifts',                 'branch_level', '{branch_id}', null, null, null, 'siud', 'siud', '', '', 's', null, null),
  ('tasks',                  'branch_level', '{branch_id}', null, null, null, 'siud', 'sud', '', '', 's', null, null),
  ('task_comments',          'branch_level', '{branch_id}', null, 'tasks', 'task_id', 'siud', 'siu', '', '', 's', null, null),
  ('task_tags',              'branch_level', '{branch_id}', null, 'tasks', 'task_id', 'siud', 'siud', '', '', 's', null, null),
  ('notes',                  'branch_level', '{branch_id}', null, null, null, 'siud', 'siud', '', '', 's', null, null),
  ('note_tags',              'branch_level', '{branch_id}', null, 'notes', 'note_id', 'siud', 'siud', '', '', 's', null, null),
  -- per-user rows
  ('notification_reads',     'per_user', '{}', 'reader_id', null, null, '', '', 'siud', '', 's', null, null),
  ('notifications',          'per_user', '{}', 'user_id', null, null, '', '', 'siud', '', 's', null, null),
  ('archived_conversations', 'per_user', '{}', 'user_id', null, null, '', '', 'siud', '', 's', null, null),
  ('saas_audit_logs',        'per_user', '{}', 'actor_id', null, null, '', '', 'si', '', 's', null, null),
  ('sys_active_sessions',    'per_user', '{}', 'user_id', null, null, '', '', 'siud', '', 's', null, null),
  ('sys_ai_chat_messages',   'per_user', '{}', 'user_id', null, null, '', '', 'siud', '', 's', null, null),
  ('sys_push_subscriptions', 'per_user', '{}', 'user_id', null, null, '', '', 'siud', '', 's', null, null),
  ('sys_survey_responses',   'per_user', '{}', 'user_id', null, null, '', '', 'si', '', 's', null, null),
  -- platform
  ('sys_settings',           'platform', '{}', null, null, null, '', '', 's', 's', 'siud',
     $f$key in ('allow_registrations', 'maintenance_mode', 'enable_ai_assistant', 'enable_modal_ai_assistant', 'disabled_modules')$f$, null),
  ('sys_banners',            'platform', '{}', null, null, null, '', '', 's', '', 'siud', null, null),
  ('sys_scheduled_toasts',   'platform', '{}', null, null, null, '', '', 's', '', 'siud', null, null),
  ('sys_surveys',            'platform', '{}', null, null, null, '', '', 's', '', 'siud', null, null),
  ('sys_audit_logs',         'platform', '{}', null, null, null, '', '', '', '', 'si', null, null),
  ('sys_tickets',            'platform', '{}', null, null, null, '', '', 'i', '', 'siud', null, null),
  ('sys_page_views',         'platform', '{}', null, null, null, '', '', 'i', 'i', 's', null, null),
  ('support_requests',       'platform', '{}', null, null, null, '', '', 'i', 'i', 'su', null, null);

-- ---------------------------------------------------------------------------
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

-- ---------------------------------------------------------------------------
-- The rule generator. p_who is the kind of caller, p_op one of s/i/u/d and
-- p_uid the SQL text that yields the caller's user id. Returns null when that
-- caller may not perform the operation at all.
create or replace function orv.rule_sql(p_table text, p_who text, p_op text, p_uid text)
returns text
language plpgsql stable set search_path = orv, pg_temp as $$
declare
  r orv.table_registry;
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

  my_branch := format('(select i.branch_id from orv.identity(%s) i where i.role = ''branch'')', p_uid);

  if r.class = 'per_user' then
    if p_who <> 'user' or position(p_op in r.user_ops) = 0 then return null; end if;
    return format('(%1$I = %2$s or %1$I = %3$s)', r.user_column, p_uid, my_branch);
  end if;

  -- tenant classes
  if p_who = 'owner' then
    if position(p_op in r.owner_ops) = 0 then return null; end if;
    return format('(owner_id = (select i.owner_id from orv.identity(%s) i where i.role = ''owner''))', p_uid);
  end if;

  if p_who = 'branch' then
    if r.class = 'owner_private' or position(p_op in r.branch_ops) = 0 then return null; end if;
    my_owner := format('(select i.owner_id from orv.identity(%s) i where i.role = ''branch'')', p_uid);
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

-- OR of the rules of every authenticated kind of caller.
create or replace function orv.rule_sql_auth(p_table text, p_op text, p_uid text)
returns text
language sql stable set search_path = orv, pg_temp as $$
  select string_agg(e, ' or ')
    from (select orv.rule_sql(p_table, w, p_op, p_uid) as e
            from unnest(array['operator', 'owner', 'branch', 'user']) as w) x
   where e is not null
$$;

-- ---------------------------------------------------------------------------
-- Row triggers shared by every registered table.

-- Before insert/update: tenant columns, server time, allowlist.
create or replace function orv.trg_row_fill() returns trigger
language plpgsql set search_path = orv, public, pg_temp as $$
declare
  r orv.table_registry;
  j jsonb := to_jsonb(new);
  patch jsonb := '{}'::jsonb;
  v_owner uuid;
  v_branch uuid;
  bcol text;
  idn record;
  client boolean := orv.client_context();
begin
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

-- ---------------------------------------------------------------------------
-- Branches: who manages a branch and its PIN are the server's business.

create table orv.branch_pins (
  branch_id   uuid primary key,
  pin_hash    text not null,
  updated_at  timestamptz not null default now()
);

-- Accounts made by create_branch_manager, waiting to be bound to a branch of
-- the owner who made them (the owner's next branch insert claims one).
create table orv.manager_grants (
  user_id     uuid primary key references auth.users (id) on delete cascade,
  owner_id    uuid not null references auth.users (id) on delete cascade,
  branch_id   uuid,
  created_at  timestamptz not null default now()
);

create or replace function orv.set_branch_pin(p_branch_id uuid, p_pin text) returns void
language plpgsql security definer set search_path = orv, public, pg_temp as $$
begin
  if p_pin is null or length(p_pin) <> 6 then
    raise exception 'Invalid PIN. It must be exactly 6 digits.' using errcode = '22023';
  end if;
  insert into orv.branch_pins (branch_id, pin_hash) values (p_branch_id, crypt(p_pin, gen_salt('bf')))
  on conflict (branch_id) do update set pin_hash = excluded.pin_hash, updated_at = now();
end
$$;

create or replace function orv.claim_manager_grant(p_user_id uuid, p_owner_id uuid, p_branch_id uuid)
returns boolean
language plpgsql security definer set search_path = orv, public, pg_temp as $$
begin
  update orv.manager_grants g set branch_id = p_branch_id
   where g.user_id = p_user_id and g.owner_id = p_owner_id
     and (g.branch_id is null or g.branch_id = p_branch_id);
  return found;
end
$$;

create or replace function orv.owner_email(p_owner_id uuid) returns text
language sql stable security definer set search_path = orv, public, pg_temp as $$
  select u.email from auth.users u where u.id = p_owner_id
$$;

create or replace function orv.trg_branch_guard() returns trigger
language plpgsql set search_path = orv, public, pg_temp as $$
declare
  client boolean := orv.client_context();
  role_now text;
  -- the branch profile a manager may edit from the branch settings
  editable constant text[] := array['phone', 'email', 'address', 'branch_reg_no', 'branch_tin',
    'tax_rate', 'opening_time', 'closing_time', 'low_stock_notifications', 'avatar_url',
    'theme', 'has_seen_branch_tour', 'invoice_settings', 'branch_code', 'updated_at'];
begin
  if new.pin is not null then
    perform orv.set_branch_pin(new.id, new.pin);
    new.pin := null;
  end if;
  if new.owner_email is null then
    new.owner_email := orv.owner_email(new.owner_id);
  end if;
  if new.preferences is null or new.preferences = '{}'::jsonb then
    new.preferences := '{"inventory_add": false, "inventory_update": false, "expenses_add": false, "sales_add": true, "customers_add": false}'::jsonb;
  end if;
  if not client then
    return new;
  end if;

  role_now := orv.my_role();
  if tg_op = 'INSERT' then
    if new.manager_id is not null
       and not orv.claim_manager_grant(new.manager_id, new.owner_id, new.id) then
      raise exception 'unauthorized: manager accounts are assigned by create_branch_manager'
        using errcode = '42501';
    end if;
    return new;
  end if;

  if new.manager_id is distinct from old.manager_id then
    if new.manager_id is null or not orv.claim_manager_grant(new.manager_id, old.owner_id, new.id) then
      raise exception 'unauthorized: manager accounts are assigned by create_branch_manager'
        using errcode = '42501';
    end if;
  end if;
  if role_now = 'branch' then
    if old.id is distinct from orv.my_branch_id()
       or (to_jsonb(new) - editable - 'pin') is distinct from (to_jsonb(old) - editable - 'pin') then
      raise exception 'unauthorized: a branch manager may change only the branch profile'
        using errcode = '42501';
    end if;
  end if;
  return new;
end
$$;

create or replace function orv.trg_branch_deleted() returns trigger
language plpgsql security definer set search_path = orv, public, pg_temp as $$
begin
  delete from orv.branch_pins where branch_id = old.id;
  delete from orv.manager_grants where branch_id = old.id;
  return old;
end
$$;

-- ---------------------------------------------------------------------------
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

select orv.apply_registry();

create trigger orv_20_branch_guard before insert or update on public.branches
  for each row execute function orv.trg_branch_guard();
create trigger orv_80_branch_deleted after delete on public.branches
  for each row execute function orv.trg_branch_deleted();

-- ---------------------------------------------------------------------------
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
revoke all on function orv.can_read(text, jsonb, uuid) from public;
grant execute on function orv.can_read(text, jsonb, uuid) to service_role;

-- Tombstones follow the rule of the table their row came from.
alter table public.tombstones enable row level security;
revoke all on public.tombstones from anon, authenticated;
grant select on public.tombstones to authenticated;
grant all on public.tombstones to service_role;
create or replace function orv.can_read_own(p_table text, p_row jsonb) returns boolean
language sql stable security definer set search_path = orv, pg_temp as $$
  select orv.can_read(p_table, p_row, auth.uid())
$$;
revoke all on function orv.can_read_own(text, jsonb) from public;
grant execute on function orv.can_read_own(text, jsonb) to authenticated, service_role;
create policy orv_auth_select on public.tombstones for select to authenticated
  using (orv.can_read_own(table_name, row_keys));

-- Helpers the policies call run with definer rights; callers need execute.
revoke all on function orv.identity(uuid), orv.my_role(), orv.my_owner_id(), orv.my_branch_id(),
  orv.branch_owner(uuid), orv.parent_tenant(text, text), orv.branch_allows(uuid, text),
  orv.set_branch_pin(uuid, text), orv.claim_manager_grant(uuid, uuid, uuid), orv.owner_email(uuid)
  from public;
grant execute on function orv.identity(uuid), orv.my_role(), orv.my_owner_id(), orv.my_branch_id(),
  orv.branch_owner(uuid), orv.parent_tenant(text, text), orv.branch_allows(uuid, text),
  orv.client_context(), orv.as_uuid_or_null(text), orv.rule_sql(text, text, text, text), orv.rule_sql_auth(text, text, text)
  to anon, authenticated, service_role;
-- The branch trigger runs as the caller and needs these two.
grant execute on function orv.set_branch_pin(uuid, text), orv.claim_manager_grant(uuid, uuid, uuid),
  orv.owner_email(uuid) to authenticated, service_role;

-- Devices reconcile deletions newer than their last sync; a tombstone older
-- than any sensible offline period can go. Meant for a periodic job:
--   select orv.prune_tombstones();
create or replace function orv.prune_tombstones(p_keep interval default interval '90 days')
returns bigint
language sql security definer set search_path = orv, public, pg_temp as $$
  with gone as (delete from public.tombstones where deleted_at < now() - p_keep returning 1)
  select count(*) from gone
$$;
revoke all on function orv.prune_tombstones(interval) from public;
grant execute on function orv.prune_tombstones(interval) to service_role;
