-- Suppliers and purchase orders.

-- A purchase order names a supplier of its own business only. A foreign key
-- looks past row-level security, so without this a PO written over REST could
-- point at (and show the name of) another business's supplier.
create or replace function orv.trg_po_supplier() returns trigger
language plpgsql security definer set search_path = orv, public, pg_temp as $$
begin
  if new.supplier_id is not null
     and (tg_op = 'INSERT' or new.supplier_id is distinct from old.supplier_id)
     and not exists (select 1 from public.suppliers s
                      where s.id = new.supplier_id and s.owner_id = new.owner_id) then
    raise exception 'unauthorized: that supplier belongs to another business' using errcode = '42501';
  end if;
  return new;
end
$$;

drop trigger if exists orv_20_po_supplier on public.purchase_orders;
create trigger orv_20_po_supplier before insert or update on public.purchase_orders
  for each row execute function orv.trg_po_supplier();

-- The PO with its supplier's name and its items, as the lists and the PO page read it.
create or replace function orv.po_with_items(p_id uuid) returns jsonb
language sql stable security definer set search_path = public, pg_temp as $$
  select to_jsonb(po) || jsonb_build_object('items', coalesce(
           (select jsonb_agg(to_jsonb(i) order by i.created_at, i.id) from public.po_items i where i.po_id = po.id),
           '[]'::jsonb))
    from public.purchase_orders po where po.id = p_id
$$;

-- Raises a purchase order and its items in one transaction. The new PO's id
-- is the client's transaction id, so a retry (after a lost answer) finds the
-- PO made first and returns it instead of making a second one; an invalid
-- line refuses the whole PO, so no PO is ever left without its items.
-- p_po_data: order_date, expected_date, notes, status, po_number (all optional).
-- p_items: [{ inventory_id, item_name, quantity, unit_cost | unit_price }].
create or replace function public.create_purchase_order(
  p_branch_id     uuid,
  p_supplier_id   uuid,
  p_po_data       jsonb default '{}'::jsonb,
  p_items         jsonb default '[]'::jsonb,
  p_client_tx_id  text default null)
returns jsonb
language plpgsql volatile security definer set search_path = public, pg_temp as $$
declare
  v_uid    uuid := auth.uid();
  b        public.branches;
  s        public.suppliers;
  v_tx     uuid;
  v_id     uuid;
  x        public.purchase_orders;
  d        jsonb := coalesce(p_po_data, '{}'::jsonb);
  it       jsonb;
  v_name   text;
  v_qty    numeric;
  v_price  numeric;
  v_inv    uuid;
  v_total  numeric := 0;
  v_status text := coalesce(nullif(trim(d ->> 'status'), ''), 'draft');
  v_number text := nullif(trim(d ->> 'po_number'), '');
  v_lines  jsonb := '[]'::jsonb;
begin
  b := orv.branch_for_recording(v_uid, p_branch_id, 'purchase orders');
  v_tx := orv.claim_client_tx('purchase_order', p_client_tx_id);
  if v_tx is not null then
    select * into x from public.purchase_orders where client_tx_id = v_tx or id = v_tx limit 1;
    if found then
      if x.branch_id is distinct from b.id then
        raise exception 'invalid client transaction id: already used by another purchase order'
          using errcode = '22023';
      end if;
      return orv.po_with_items(x.id);
    end if;
  end if;

  if p_supplier_id is not null then
    select * into s from public.suppliers where id = p_supplier_id;
    if not found or s.owner_id <> b.owner_id then
      raise exception 'unauthorized: that supplier belongs to another business' using errcode = '42501';
    end if;
  end if;
  if v_status not in ('draft', 'pending', 'approved', 'received', 'cancelled') then
    raise exception 'invalid status: %', v_status using errcode = '22023';
  end if;
  if jsonb_typeof(coalesce(p_items, 'null'::jsonb)) <> 'array' or jsonb_array_length(p_items) = 0 then
    raise exception 'Please add at least one item to the PO.' using errcode = '22023';
  end if;

  for it in select * from jsonb_array_elements(p_items) loop
    if jsonb_typeof(it) <> 'object' then
      raise exception 'invalid item: every line must be an object' using errcode = '22023';
    end if;
    v_name := nullif(trim(it ->> 'item_name'), '');
    v_qty := orv.as_numeric(it ->> 'quantity');
    v_price := coalesce(orv.as_numeric(coalesce(it ->> 'unit_price', it ->> 'unit_cost')), 0);
    if v_name is null then
      raise exception 'invalid item: every line needs a name' using errcode = '22023';
    end if;
    if not orv.valid_amount(v_qty) or v_qty = 0 or v_qty >= 1e12 then
      raise exception 'invalid item: the quantity of "%" must be above 0', v_name using errcode = '22023';
    end if;
    if not orv.valid_amount(v_price) or v_price >= 1e12 then
      raise exception 'invalid item: the price of "%" must be a finite amount, not negative', v_name
        using errcode = '22023';
    end if;
    -- a named branch item must be one of this branch's; otherwise the line keeps only its name
    v_inv := orv.as_uuid_or_null(it ->> 'inventory_id');
    if v_inv is not null and not exists (select 1 from public.inventory i
                                          where i.id = v_inv and i.branch_id = b.id) then
      v_inv := null;
    end if;
    v_total := v_total + v_qty * v_price;
    v_lines := v_lines || jsonb_build_object('item_name', v_name, 'quantity', v_qty,
                 'unit_price', v_price, 'inventory_id', v_inv);
  end loop;
  if not orv.valid_amount(v_total) or v_total >= 1e12 then
    raise exception 'invalid amount: the PO total is out of range' using errcode = '22023';
  end if;

  v_id := coalesce(v_tx, gen_random_uuid());
  insert into public.purchase_orders (id, client_tx_id, owner_id, branch_id, supplier_id, supplier_name,
    po_number, status, total_amount, expected_date, order_date, notes)
  values (v_id, v_tx, b.owner_id, b.id, s.id, s.name,
    coalesce(v_number, 'PO-' || right((floor(extract(epoch from clock_timestamp()) * 1000))::bigint::text, 6)),
    v_status, v_total, nullif(d ->> 'expected_date', '')::date,
    coalesce(nullif(d ->> 'order_date', '')::date, current_date), nullif(trim(d ->> 'notes'), ''));

  insert into public.po_items (owner_id, branch_id, po_id, inventory_id, item_name, quantity, unit_price,
    total_price, created_at)
  select b.owner_id, b.id, v_id, (l ->> 'inventory_id')::uuid, l ->> 'item_name', (l ->> 'quantity')::numeric,
         (l ->> 'unit_price')::numeric, (l ->> 'quantity')::numeric * (l ->> 'unit_price')::numeric,
         clock_timestamp() + (n * interval '1 microsecond')
    from jsonb_array_elements(v_lines) with ordinality as t(l, n);

  return orv.po_with_items(v_id);
end
$$;

revoke all on function orv.po_with_items(uuid) from public;
revoke all on function public.create_purchase_order(uuid, uuid, jsonb, jsonb, text) from public;
grant execute on function public.create_purchase_order(uuid, uuid, jsonb, jsonb, text) to authenticated, service_role;
