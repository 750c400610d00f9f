-- A spreadsheet import into a branch's stock: one business operation.
--
-- import_branch_items writes one batch of rows in one statement and
-- answers {stored: [id], owner_id, at, refused: [{position, id, reason}],
-- present: [position]}. Every row
-- carries its client-made id: a row whose id this branch already holds is
-- answered as stored (a batch sent again after a lost answer stores
-- nothing twice); a row whose SKU (any case) the branch already holds is
-- answered as present and not stored again (importing a file twice adds
-- nothing); the rows it refuses come back with their position in the batch
-- and the reason, and the others are stored. The branch's right to
-- add stock is checked once for the whole batch.
--
-- The change feed is quiet for the rows of the batch (ten thousand row
-- events would each be filtered and delivered to every device of the
-- business); one change event of the batch's last row announces the import
-- instead, and receivers re-read the list.

-- Tenant columns, server time and the allowlist of every registered table,
-- as before, except for the rows of a bulk procedure's statement.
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

-- The row trigger of the change feed, as before, except while a bulk
-- procedure has quietened its table for its statement (the setting is made
-- only inside such procedures; clients set no server settings).
create or replace function orv.capture_change()
returns trigger
language plpgsql security definer set search_path = orv, pg_temp as $$
declare
  v jsonb;
  o jsonb;
begin
  if current_setting('orv.bulk_table', true) = tg_table_name then
    return null;
  end if;
  v := jsonb_build_object('s', tg_table_schema, 't', tg_table_name, 'op', tg_op,
                          'ts', to_jsonb(now()));
  if tg_op = 'INSERT' then
    v := v || jsonb_build_object('rec', to_jsonb(new));
  elsif tg_op = 'UPDATE' then
    o := to_jsonb(old);
    v := v || jsonb_build_object('rec', to_jsonb(new), 'old',
           (select coalesce(jsonb_object_agg(k, o -> k), '{}'::jsonb)
              from unnest(array['id', 'owner_id', 'branch_id']) k where o ? k));
  else
    v := v || jsonb_build_object('old', to_jsonb(old));
  end if;
  perform orv.realtime_notify('orv_changes', v::text);
  return null;
end
$$;
revoke all on function orv.capture_change() from public;

create or replace function public.import_branch_items(p_branch_id uuid, p_rows jsonb)
returns jsonb
language plpgsql volatile security definer set search_path = public, pg_temp as $$
declare
  v_uid    uuid := auth.uid();
  idn      record;
  b        public.branches;
  v_answer jsonb;
  v_last   public.inventory;
begin
  b := orv.branch_for_recording(v_uid, p_branch_id, 'stock');
  select * into idn from orv.identity(v_uid);
  if idn.role = 'branch' and not orv.branch_allows(b.id, 'inventory_add') then
    raise exception 'unauthorized: this branch needs the owner''s approval for that (inventory_add)'
      using errcode = '42501';
  end if;
  if jsonb_typeof(p_rows) is distinct from 'array' then
    raise exception 'invalid import: the rows must be a list' using errcode = '22023';
  end if;
  if jsonb_array_length(p_rows) > 5000 then
    raise exception 'invalid import: at most 5000 rows in one call' using errcode = '22023';
  end if;

  -- one import of a branch at a time, so a batch sent twice at once finds
  -- the rows of the other when it runs
  perform pg_advisory_xact_lock(hashtextextended('import:' || b.id::text, 0));
  perform set_config('orv.bulk_table', 'inventory', true);
  with src as (
    select t.n, t.r, orv.as_uuid(t.r ->> 'id') as id,
           trim(coalesce(t.r ->> 'name', '')) as name,
           trim(coalesce(t.r ->> 'sku', '')) as sku,
           lower(coalesce(t.r ->> 'item_type', 'product')) = 'service' as service,
           orv.as_numeric(coalesce(t.r ->> 'quantity', '0')) as qty,
           orv.as_numeric(coalesce(t.r ->> 'min_threshold', '5')) as minq,
           orv.as_numeric(coalesce(t.r ->> 'retail_price', t.r ->> 'price', '0')) as retail,
           orv.as_numeric(coalesce(t.r ->> 'wholesale_price', '0')) as wholesale,
           orv.as_numeric(coalesce(t.r ->> 'cost_price', '0')) as cost,
           orv.as_uuid(t.r ->> 'central_item_id') as central
      from jsonb_array_elements(p_rows) with ordinality as t(r, n)
  ),
  held as (
    select i.id, i.branch_id from public.inventory i where i.id in (select id from src where id is not null)
  ),
  checked as (
    select s.*, h.branch_id as held_in,
      case
        when s.id is null then 'invalid item id'
        when h.branch_id is not null and h.branch_id <> b.id then 'invalid item id: already used by another item'
        when h.branch_id is not null then null
        when s.name = '' then 'Name is missing'
        when s.sku <> '' and exists (select 1 from public.inventory i
                                      where i.branch_id = b.id and lower(i.sku) = lower(s.sku)) then 'sku taken'
        when not (orv.valid_amount(s.qty) and orv.valid_amount(s.minq) and orv.valid_amount(s.retail)
                  and orv.valid_amount(s.wholesale) and orv.valid_amount(s.cost)) then
          'invalid item: quantities and prices are finite and not negative'
        when s.central is not null and not exists (
          select 1 from public.central_inventory c where c.id = s.central and c.owner_id = b.owner_id) then
          'invalid item: no such main-store item in this business'
      end as reason
      from src s left join held h on h.id = s.id
  ),
  ins as (
    insert into public.inventory (id, owner_id, branch_id, name, sku, category, item_type, is_service,
      quantity, min_threshold, price, retail_price, wholesale_price, cost_price, unit, supplier,
      central_item_id, is_from_main_store)
    select c.id, b.owner_id, b.id, c.name, nullif(c.sku, ''),
      coalesce(nullif(trim(coalesce(c.r ->> 'category', '')), ''), 'General'),
      case when c.service then 'service' else 'product' end, c.service,
      case when c.service then 0 else c.qty end, case when c.service then 0 else c.minq end,
      c.retail, c.retail, c.wholesale, c.cost,
      nullif(trim(coalesce(c.r ->> 'unit', '')), ''), nullif(trim(coalesce(c.r ->> 'supplier', '')), ''),
      c.central, c.central is not null or coalesce((c.r ->> 'is_from_main_store')::boolean, false)
      from checked c
     where c.reason is null and c.held_in is null
     order by c.n
    on conflict (id) do nothing
    returning *
  )
  select jsonb_build_object(
    -- the ids stored (newly, or found from an earlier send of the batch);
    -- the rows are what was sent, with the owner and the time below
    'stored', coalesce((select jsonb_agg(x.id) from (
        select ins.id from ins
        union all
        select c.id from checked c where c.held_in = b.id) x), '[]'::jsonb),
    'owner_id', b.owner_id,
    'at', now(),
    'refused', coalesce((select jsonb_agg(jsonb_build_object('position', c.n - 1, 'id', c.id, 'reason', c.reason) order by c.n)
        from checked c where c.reason is not null and c.reason <> 'sku taken'), '[]'::jsonb),
    'present', coalesce((select jsonb_agg(c.n - 1 order by c.n) from checked c where c.reason = 'sku taken'), '[]'::jsonb))
    into v_answer;
  perform set_config('orv.bulk_table', '', true);

  -- one announcement of the import: its last stored row
  select * into v_last from public.inventory
   where id = (v_answer -> 'stored' ->> -1)::uuid;
  if found then
    perform orv.realtime_notify('orv_changes', jsonb_build_object('s', 'public', 't', 'inventory', 'op', 'INSERT',
      'ts', to_jsonb(now()), 'rec', to_jsonb(v_last), 'bulk', jsonb_array_length(v_answer -> 'stored'))::text);
  end if;
  return v_answer;
end
$$;
revoke all on function public.import_branch_items(uuid, jsonb) from public, anon;
grant execute on function public.import_branch_items(uuid, jsonb) to authenticated, service_role;
