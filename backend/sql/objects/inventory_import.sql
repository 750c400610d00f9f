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

-- The per-row work skipped for such a statement is in orv.trg_row_fill
-- (access_rules.sql) and orv.capture_change (realtime.sql): both step aside
-- while the transaction-local setting orv.bulk_table names their table,
-- which only a procedure sets, for its own statement.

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
