-- Stock: returns put back on the shelf, guards on direct writes of
-- movements and transfers, a branch's items and restocks, and the main store
-- with its moves to and from the branches.

-- Returns: an approved return with "restock" puts its units back on the
-- branch's item of that name. Returns are filed by a branch and decided by
-- the owner; a branch manager cannot decide its own returns.
create or replace function orv.trg_return_decision() returns trigger
language plpgsql set search_path = orv, public, pg_temp as $$
begin
  if orv.client_context() and orv.my_role() = 'branch'
     and ((tg_op = 'INSERT' and coalesce(new.status, 'pending') <> 'pending')
          or (tg_op = 'UPDATE' and new.status is distinct from old.status)) then
    raise exception 'unauthorized: returns are decided by the owner' using errcode = '42501';
  end if;
  if tg_op = 'INSERT' and new.status is null then
    new.status := 'pending';
  end if;
  return new;
end
$$;

create or replace function orv.trg_return_restock() returns trigger
language plpgsql security definer set search_path = orv, public, pg_temp as $$
declare
  item public.inventory;
begin
  if new.status = 'approved' and coalesce(old.status, '') <> 'approved' and new.restock
     and coalesce(new.item_type, 'product') <> 'service' and coalesce(new.quantity, 0) > 0 then
    select * into item from public.inventory i
     where i.branch_id = new.branch_id and lower(trim(i.name)) = lower(trim(new.item_name))
       and coalesce(i.item_type, 'product') <> 'service'
     order by i.created_at limit 1
       for update;
    if found then
      update public.inventory set quantity = quantity + new.quantity where id = item.id;
      insert into public.stock_movements (owner_id, branch_id, central_item_id, item_id, item_name,
        movement_type, quantity, previous_quantity, new_quantity, notes)
      values (item.owner_id, item.branch_id, item.central_item_id, item.id, item.name, 'adjustment',
        new.quantity, item.quantity, item.quantity + new.quantity, 'Customer return restocked');
    end if;
  end if;
  return null;
end
$$;

create or replace trigger orv_30_return_decision before insert or update on public.product_returns
  for each row execute function orv.trg_return_decision();

create or replace trigger orv_40_return_restock after update on public.product_returns
  for each row execute function orv.trg_return_restock();

-- "sale" movements are written only by create_sale: a client that could
-- write one could raise its stock through a later deletion of the sale.
create or replace function orv.trg_stock_movement_guard() returns trigger
language plpgsql set search_path = orv, public, pg_temp as $$
begin
  if orv.client_context()
     and lower(trim(coalesce(new.movement_type, ''))) = 'sale'
     and (tg_op = 'INSERT' or old.movement_type is distinct from new.movement_type
          or old.quantity is distinct from new.quantity or old.item_id is distinct from new.item_id
          or old.reference_no is distinct from new.reference_no) then
    raise exception 'unauthorized: sale movements are written only by the sale procedure'
      using errcode = '42501';
  end if;
  return new;
end
$$;

create or replace trigger orv_15_movement_guard before insert or update on public.stock_movements
  for each row execute function orv.trg_stock_movement_guard();

-- Transfers stay inside one business: both ends are branches of the row's owner.
create or replace function orv.trg_transfer_branches() returns trigger
language plpgsql set search_path = orv, public, pg_temp as $$
begin
  if orv.branch_owner(new.from_branch_id) is distinct from new.owner_id
     or orv.branch_owner(new.to_branch_id) is distinct from new.owner_id then
    raise exception 'unauthorized: a transfer moves stock between branches of one business'
      using errcode = '42501';
  end if;
  return new;
end
$$;

create or replace trigger orv_15_transfer_branches before insert or update on public.stock_transfers
  for each row execute function orv.trg_transfer_branches();

-- Stock of a branch grows only through procedures that add to the stored
-- figure and write the movement in the same transaction.

-- A new item of a branch with its opening stock. Owners, and managers whose
-- branch may add stock; an approval adds for the branch through this too.
-- p_id makes a replay answer the item it made the first time.
create or replace function public.create_branch_item(
  p_branch_id        uuid,
  p_name             text,
  p_sku              text default null,
  p_category         text default null,
  p_price            numeric default null,
  p_cost_price       numeric default 0,
  p_min_threshold    numeric default 5,
  p_retail_price     numeric default null,
  p_wholesale_price  numeric default 0,
  p_unit             text default null,
  p_quantity         numeric default 0,
  p_item_type        text default 'product',
  p_central_item_id  uuid default null,
  p_id               uuid default null,
  p_supplier         text default null)
returns public.inventory
language plpgsql volatile security definer set search_path = public, pg_temp as $$
declare
  v_uid     uuid := auth.uid();
  idn       record;
  b         public.branches;
  i         public.inventory;
  v_service boolean := lower(coalesce(p_item_type, 'product')) = 'service';
  v_qty     numeric := case when lower(coalesce(p_item_type, 'product')) = 'service' then 0
                            else coalesce(p_quantity, 0) end;
  v_retail  numeric := coalesce(p_retail_price, p_price, 0);
begin
  b := orv.branch_for_recording(v_uid, p_branch_id, 'stock');
  select * into idn from orv.identity(v_uid);
  if p_id is not null then
    perform pg_advisory_xact_lock(hashtextextended('item:' || p_id::text, 0));
    select * into i from public.inventory where id = p_id;
    if found then
      if i.branch_id <> b.id then
        raise exception 'invalid item id: already used by another item' using errcode = '22023';
      end if;
      return i;
    end if;
  end if;
  if idn.role = 'branch' and not orv.branch_allows(b.id, 'inventory_add') then
    raise exception 'unauthorized: this branch needs the owner''s approval to add stock (inventory_add)'
      using errcode = '42501';
  end if;
  if coalesce(trim(p_name), '') = '' then
    raise exception 'invalid item: a name is required' using errcode = '22023';
  end if;
  if not (orv.valid_amount(v_qty) and orv.valid_amount(v_retail)
          and orv.valid_amount(coalesce(p_cost_price, 0)) and orv.valid_amount(coalesce(p_wholesale_price, 0))
          and orv.valid_amount(coalesce(p_min_threshold, 0))) then
    raise exception 'invalid item: quantities and prices are finite and not negative' using errcode = '22023';
  end if;
  if p_central_item_id is not null and not exists (
       select 1 from public.central_inventory c where c.id = p_central_item_id and c.owner_id = b.owner_id) then
    raise exception 'invalid item: no such main-store item in this business' using errcode = '22023';
  end if;
  insert into public.inventory (id, owner_id, branch_id, name, sku, category, item_type, is_service,
    quantity, min_threshold, price, retail_price, wholesale_price, cost_price, unit, supplier,
    central_item_id, is_from_main_store)
  values (coalesce(p_id, gen_random_uuid()), b.owner_id, b.id, trim(p_name), nullif(trim(coalesce(p_sku, '')), ''),
    coalesce(nullif(trim(coalesce(p_category, '')), ''), 'General'),
    case when v_service then 'service' else 'product' end, v_service,
    v_qty, case when v_service then 0 else coalesce(p_min_threshold, 5) end,
    v_retail, v_retail, coalesce(p_wholesale_price, 0), coalesce(p_cost_price, 0),
    nullif(p_unit, ''), nullif(trim(coalesce(p_supplier, '')), ''),
    p_central_item_id, p_central_item_id is not null)
  returning * into i;
  if v_qty > 0 then
    insert into public.stock_movements (owner_id, branch_id, central_item_id, item_id, item_name,
      movement_type, quantity, previous_quantity, new_quantity, unit_cost, total_cost,
      reference_no, notes)
    values (b.owner_id, b.id, p_central_item_id, i.id, i.name, 'restock', v_qty, 0, v_qty,
      i.cost_price, i.cost_price * v_qty, 'NEW-ITEM-' || upper(left(i.id::text, 8)), 'Opening stock of a new item');
  end if;
  return i;
end
$$;

-- Adds units to a branch item and writes the movement, both or neither.
-- Answers {item, movement}. Owners, and managers whose branch may restock.
create or replace function public.restock_branch_item(
  p_item_id       uuid,
  p_quantity      numeric,
  p_reference_no  text default null,
  p_notes         text default null)
returns jsonb
language plpgsql volatile security definer set search_path = public, pg_temp as $$
declare
  v_uid uuid := auth.uid();
  idn   record;
  i     public.inventory;
  b     public.branches;
  mv    public.stock_movements;
  v_prev numeric;
begin
  select * into i from public.inventory where id = p_item_id for update;
  if not found then
    raise exception 'invalid item: no such item' using errcode = '22023';
  end if;
  b := orv.branch_for_recording(v_uid, i.branch_id, 'stock');
  select * into idn from orv.identity(v_uid);
  if idn.role = 'branch' and not orv.branch_allows(b.id, 'inventory_update') then
    raise exception 'unauthorized: this branch needs the owner''s approval to restock (inventory_update)'
      using errcode = '42501';
  end if;
  if coalesce(i.item_type, 'product') = 'service' or coalesce(i.is_service, false) then
    raise exception 'invalid item: a service keeps no stock' using errcode = '22023';
  end if;
  if not orv.valid_amount(p_quantity) or p_quantity <= 0 or p_quantity <> trunc(p_quantity) then
    raise exception 'Please enter a valid restock quantity.' using errcode = '22023';
  end if;
  v_prev := i.quantity;
  update public.inventory set quantity = quantity + p_quantity where id = i.id returning * into i;
  insert into public.stock_movements (owner_id, branch_id, central_item_id, item_id, item_name,
    movement_type, quantity, previous_quantity, new_quantity, unit_cost, total_cost, reference_no, notes)
  values (b.owner_id, b.id, i.central_item_id, i.id, i.name, 'restock', p_quantity, v_prev, i.quantity,
    i.cost_price, coalesce(i.cost_price, 0) * p_quantity,
    coalesce(nullif(trim(coalesce(p_reference_no, '')), ''), 'BRANCH-RESTOCK-' || to_char(clock_timestamp(), 'HH24MISS')),
    coalesce(nullif(trim(coalesce(p_notes, '')), ''), format('Restocked %s units', trim_scale(p_quantity))))
  returning * into mv;
  return jsonb_build_object('item', to_jsonb(i), 'movement', to_jsonb(mv));
end
$$;

-- The main store and its moves: registering central items, dispatching to a
-- branch, returning to the main store, moving between branches, restocking
-- the main store and correcting its figure. Every procedure here is one
-- transaction that checks the caller owns the item and every branch named,
-- writes its own ledger rows, and locks in one fixed order (the central item
-- first, then branch items by id) so two moves of the same item queue behind
-- each other instead of deadlocking or both spending the same units.
--
-- Refusal texts the page shows as they stand:
--   "Quantity must be a whole number greater than 0"
--   "Insufficient main store stock: <a> available, <q> requested"
--   "Insufficient branch stock: <a> available, <q> requested"
--   "Source and destination branches must be different"
--   "Central item not found"
--   "Branch not found"
--   "Services have no stock to move"
--   "The main store stock changed to <n> since it was read. Reopen the item and try again."
--   "No items were updated. Please check restock quantities."

-- The business whose main store the caller may change: only its owner.
create or replace function orv.main_store_owner() returns uuid
language plpgsql stable security definer set search_path = orv, public, pg_temp as $$
declare
  idn record;
begin
  if auth.uid() is null then
    raise exception 'unauthorized: sign in to manage the main store' using errcode = '42501';
  end if;
  select * into idn from orv.identity(auth.uid());
  if idn.role is distinct from 'owner' then
    raise exception 'unauthorized: only the business owner manages the main store' using errcode = '42501';
  end if;
  return idn.owner_id;
end
$$;

-- Units of a move: whole units above zero. A fraction is cut to its whole
-- part first, so 0.5 is refused rather than rounded up into stock.
create or replace function orv.move_units(p_qty numeric) returns numeric
language plpgsql immutable as $$
begin
  if p_qty is null or p_qty = 'NaN'::numeric or p_qty >= 'Infinity'::numeric or trunc(p_qty) < 1 then
    raise exception 'Quantity must be a whole number greater than 0' using errcode = '22023';
  end if;
  return trunc(p_qty);
end
$$;

-- A branch of the owner, or a readable refusal.
create or replace function orv.owned_branch(p_owner uuid, p_branch_id uuid) returns public.branches
language plpgsql stable security definer set search_path = public, pg_temp as $$
declare
  b public.branches;
begin
  select * into b from public.branches where id = p_branch_id;
  if not found then
    raise exception 'Branch not found' using errcode = 'P0002';
  end if;
  if b.owner_id <> p_owner then
    raise exception 'unauthorized: that branch belongs to another business' using errcode = '42501';
  end if;
  return b;
end
$$;

-- The owner's live central item, locked for the rest of the transaction.
create or replace function orv.lock_central_item(p_owner uuid, p_item_id uuid) returns public.central_inventory
language plpgsql volatile security definer set search_path = public, pg_temp as $$
declare
  c public.central_inventory;
begin
  select * into c from public.central_inventory
   where id = p_item_id and deleted_at is null and is_active
   for update;
  if not found then
    raise exception 'Central item not found' using errcode = 'P0002';
  end if;
  if c.owner_id <> p_owner then
    raise exception 'unauthorized: that item belongs to another business' using errcode = '42501';
  end if;
  return c;
end
$$;

-- The branch item that stands for a central item in one branch: the linked
-- one, else an unlinked item with the same SKU or name (which gets linked),
-- else a new zero-quantity item copied from the catalogue. Callers hold the
-- central item's lock, so two moves cannot both create it.
create or replace function orv.branch_item_for(c public.central_inventory, p_branch_id uuid)
returns uuid
language plpgsql volatile security definer set search_path = public, pg_temp as $$
declare
  v_id uuid;
begin
  select id into v_id from public.inventory
   where branch_id = p_branch_id and central_item_id = c.id
   order by created_at, id limit 1;
  if v_id is not null then
    return v_id;
  end if;
  select id into v_id from public.inventory
   where branch_id = p_branch_id and central_item_id is null
     and ((nullif(trim(c.sku), '') is not null and lower(trim(sku)) = lower(trim(c.sku)))
          or lower(trim(name)) = lower(trim(c.name)))
   order by (nullif(trim(c.sku), '') is not null and lower(trim(sku)) = lower(trim(c.sku))) desc,
            created_at, id
   limit 1;
  if v_id is not null then
    update public.inventory set central_item_id = c.id, is_from_main_store = true where id = v_id;
    return v_id;
  end if;
  insert into public.inventory (owner_id, branch_id, name, sku, category, item_type, is_service, quantity,
    min_threshold, price, retail_price, wholesale_price, cost_price, unit, description,
    central_item_id, is_from_main_store)
  values (c.owner_id, p_branch_id, c.name, c.sku, coalesce(c.category, 'General'),
    coalesce(c.item_type, 'product'), coalesce(c.item_type, 'product') = 'service', 0,
    coalesce(c.min_threshold, 5), coalesce(c.retail_price, c.price, 0), coalesce(c.retail_price, c.price, 0),
    coalesce(nullif(c.wholesale_price, 0), c.retail_price, c.price, 0), coalesce(c.cost_price, 0),
    c.unit, c.description, c.id, true)
  returning id into v_id;
  return v_id;
end
$$;

-- Registering a central item ------------------------------------------------------
-- One transaction: the row with its stock, prices, type and unit, a linked
-- zero-quantity item in every branch, a "purchase" movement for the opening
-- stock and, when a capital account pays for it, the drawing. p_id is the
-- client's id: a replay of the same creation answers the same id and changes
-- nothing. Always answers the id.
create or replace function public.create_central_item(
  p_name               text,
  p_sku                text default null,
  p_category           text default null,
  p_price              numeric default 0,
  p_cost_price         numeric default 0,
  p_min_threshold      numeric default 5,
  p_supplier_id        text default null,
  p_description        text default null,
  p_requires_approval  boolean default false,
  p_id                 uuid default null,
  p_main_store_stock   numeric default 0,
  p_retail_price       numeric default null,
  p_wholesale_price    numeric default null,
  p_item_type          text default 'product',
  p_unit               text default null,
  p_capital_account_id uuid default null)
returns uuid
language plpgsql volatile security definer set search_path = public, pg_temp as $$
declare
  v_owner    uuid := orv.main_store_owner();
  v_id       uuid := coalesce(p_id, gen_random_uuid());
  v_existing public.central_inventory;
  v_type     text := case when lower(trim(coalesce(p_item_type, ''))) = 'service' then 'service' else 'product' end;
  v_retail   numeric := coalesce(p_retail_price, p_price, 0);
  v_whole    numeric;
  v_cost     numeric := coalesce(p_cost_price, 0);
  v_stock    numeric := coalesce(p_main_store_stock, 0);
  v_min      numeric := coalesce(trunc(p_min_threshold), 5);
  v_supplier uuid := orv.as_uuid_or_null(p_supplier_id);
  c          public.central_inventory;
  v_total    numeric;
begin
  if coalesce(trim(p_name), '') = '' then
    raise exception 'Item name is required' using errcode = '22023';
  end if;
  v_whole := coalesce(nullif(p_wholesale_price, 0), v_retail);
  if not (orv.valid_amount(v_retail) and orv.valid_amount(v_whole) and orv.valid_amount(v_cost)
          and orv.valid_amount(v_stock) and orv.valid_amount(v_min)) then
    raise exception 'invalid amount: prices, stock and threshold must be finite and not negative'
      using errcode = '22023';
  end if;
  if v_stock <> trunc(v_stock) then
    raise exception 'Quantity must be a whole number greater than 0' using errcode = '22023';
  end if;
  if v_type = 'service' then
    v_stock := 0;
    v_min := 0;
    v_supplier := null;
  end if;

  -- a replay: the same id comes back once more
  perform pg_advisory_xact_lock(hashtextextended('central_item:' || v_id::text, 0));
  select * into v_existing from public.central_inventory where id = v_id;
  if found then
    if v_existing.owner_id <> v_owner then
      raise exception 'invalid id: already used by another item' using errcode = '22023';
    end if;
    return v_id;
  end if;

  if v_supplier is not null
     and not exists (select 1 from public.suppliers s where s.id = v_supplier and s.owner_id = v_owner) then
    v_supplier := null;
  end if;

  insert into public.central_inventory (id, owner_id, name, sku, category, item_type, main_store_stock,
    cost_price, retail_price, price, wholesale_price, min_threshold, supplier_id, description, unit)
  values (v_id, v_owner, trim(p_name), nullif(trim(p_sku), ''), nullif(trim(p_category), ''), v_type, v_stock,
    v_cost, v_retail, v_retail, v_whole, v_min, v_supplier, nullif(trim(p_description), ''),
    nullif(trim(p_unit), ''))
  returning * into c;

  -- every branch gets its linked item at once
  perform orv.branch_item_for(c, b.id)
     from public.branches b where b.owner_id = v_owner order by b.id;

  if v_stock > 0 then
    insert into public.stock_movements (owner_id, branch_id, central_item_id, item_name, movement_type,
      quantity, previous_quantity, new_quantity, unit_cost, total_cost, total_selling, supplier_id, notes)
    values (v_owner, null, v_id, c.name, 'purchase', v_stock, 0, v_stock, v_cost, v_stock * v_cost,
      v_stock * v_retail, v_supplier, 'Opening main store stock');
  end if;

  v_total := v_stock * v_cost;
  if p_capital_account_id is not null and v_total > 0 then
    perform public.adjust_capital_balance(p_capital_account_id, -v_total,
      format('Central Inventory Stock Purchase: %s (%s units @ TZS %s)', c.name, v_stock, v_cost));
  end if;
  return v_id;
end
$$;

-- Deleting ------------------------------------------------------------------------
-- The item leaves the catalogue together with its linked branch items. The
-- ledger keeps its rows (they carry the name).
create or replace function public.bulk_delete_central_items(p_item_ids uuid[]) returns jsonb
language plpgsql volatile security definer set search_path = public, pg_temp as $$
declare
  v_owner uuid := orv.main_store_owner();
  v_ids uuid[];
  v_found integer;
  v_branch_items integer;
begin
  select coalesce(array_agg(distinct x order by x), '{}') into v_ids
    from unnest(coalesce(p_item_ids, '{}')) x where x is not null;
  if cardinality(v_ids) = 0 then
    raise exception 'No items selected' using errcode = '22023';
  end if;
  -- lock in id order, like every other move of these rows
  perform 1 from public.central_inventory where id = any (v_ids) order by id for update;
  if exists (select 1 from public.central_inventory where id = any (v_ids) and owner_id <> v_owner) then
    raise exception 'unauthorized: an item belongs to another business' using errcode = '42501';
  end if;
  select count(*) into v_found from public.central_inventory where id = any (v_ids);
  if v_found = 0 then
    raise exception 'Central item not found' using errcode = 'P0002';
  end if;
  with gone as (
    delete from public.inventory i
     where i.central_item_id = any (v_ids) and i.owner_id = v_owner
    returning 1)
  select count(*) into v_branch_items from gone;
  delete from public.central_inventory where id = any (v_ids) and owner_id = v_owner;
  return jsonb_build_object('success', true, 'deleted', v_found, 'branch_items_deleted', v_branch_items);
end
$$;

create or replace function public.delete_central_item(p_item_id uuid) returns jsonb
language plpgsql volatile security definer set search_path = public, pg_temp as $$
begin
  return public.bulk_delete_central_items(array[p_item_id]);
end
$$;

-- Dispatch: main store -> branch ----------------------------------------------
create or replace function public.dispatch_central_stock(
  p_central_item_id uuid,
  p_branch_id       uuid,
  p_qty             numeric,
  p_notes           text default null)
returns jsonb
language plpgsql volatile security definer set search_path = public, pg_temp as $$
declare
  v_owner uuid := orv.main_store_owner();
  v_qty   numeric := orv.move_units(p_qty);
  b       public.branches := orv.owned_branch(v_owner, p_branch_id);
  c       public.central_inventory := orv.lock_central_item(v_owner, p_central_item_id);
  v_item  uuid;
  i       public.inventory;
  m       uuid;
begin
  if coalesce(c.item_type, 'product') = 'service' then
    raise exception 'Services have no stock to move' using errcode = '22023';
  end if;
  if c.main_store_stock < v_qty then
    raise exception 'Insufficient main store stock: % available, % requested', c.main_store_stock, v_qty
      using errcode = 'P0001';
  end if;
  v_item := orv.branch_item_for(c, b.id);
  select * into i from public.inventory where id = v_item for update;
  update public.central_inventory set main_store_stock = main_store_stock - v_qty where id = c.id;
  update public.inventory set quantity = quantity + v_qty where id = v_item;
  insert into public.stock_movements (owner_id, branch_id, central_item_id, item_id, item_name, movement_type,
    quantity, previous_quantity, new_quantity, unit_cost, total_cost, total_selling,
    destination_branch_id, notes)
  values (v_owner, b.id, c.id, v_item, c.name, 'dispatch', v_qty, i.quantity, i.quantity + v_qty,
    coalesce(c.cost_price, 0), v_qty * coalesce(c.cost_price, 0),
    v_qty * coalesce(c.retail_price, c.price, 0), b.id, nullif(trim(p_notes), ''))
  returning id into m;
  return jsonb_build_object('success', true, 'central_item_id', c.id, 'branch_item_id', v_item,
    'main_store_stock', c.main_store_stock - v_qty, 'branch_quantity', i.quantity + v_qty,
    'movement_id', m);
end
$$;

-- Return: branch -> main store --------------------------------------------------
create or replace function public.return_stock_to_main_store(
  p_branch_id       uuid,
  p_central_item_id uuid,
  p_qty             numeric,
  p_notes           text default null)
returns jsonb
language plpgsql volatile security definer set search_path = public, pg_temp as $$
declare
  v_owner uuid := orv.main_store_owner();
  v_qty   numeric := orv.move_units(p_qty);
  b       public.branches := orv.owned_branch(v_owner, p_branch_id);
  c       public.central_inventory := orv.lock_central_item(v_owner, p_central_item_id);
  i       public.inventory;
  m       uuid;
begin
  if coalesce(c.item_type, 'product') = 'service' then
    raise exception 'Services have no stock to move' using errcode = '22023';
  end if;
  select * into i from public.inventory
   where branch_id = b.id and central_item_id = c.id
   order by created_at, id limit 1
   for update;
  if not found or i.quantity < v_qty then
    raise exception 'Insufficient branch stock: % available, % requested', coalesce(i.quantity, 0), v_qty
      using errcode = 'P0001';
  end if;
  update public.inventory set quantity = quantity - v_qty where id = i.id;
  update public.central_inventory set main_store_stock = main_store_stock + v_qty where id = c.id;
  insert into public.stock_movements (owner_id, branch_id, central_item_id, item_id, item_name, movement_type,
    quantity, previous_quantity, new_quantity, unit_cost, total_cost, total_selling,
    source_branch_id, notes)
  values (v_owner, b.id, c.id, i.id, c.name, 'return_to_main', v_qty, i.quantity, i.quantity - v_qty,
    coalesce(c.cost_price, 0), v_qty * coalesce(c.cost_price, 0),
    v_qty * coalesce(c.retail_price, c.price, 0), b.id, nullif(trim(p_notes), ''))
  returning id into m;
  return jsonb_build_object('success', true, 'central_item_id', c.id, 'branch_item_id', i.id,
    'main_store_stock', c.main_store_stock + v_qty, 'branch_quantity', i.quantity - v_qty,
    'movement_id', m);
end
$$;

-- Transfer: branch -> branch --------------------------------------------------------
-- One "transfer" movement (under the source branch, with both ends named) and
-- one completed stock_transfers record.
create or replace function public.transfer_branch_to_branch_stock(
  p_from_branch_id  uuid,
  p_to_branch_id    uuid,
  p_central_item_id uuid,
  p_qty             numeric,
  p_notes           text default null)
returns jsonb
language plpgsql volatile security definer set search_path = public, pg_temp as $$
declare
  v_owner uuid := orv.main_store_owner();
  v_qty   numeric := orv.move_units(p_qty);
  bf      public.branches;
  bt      public.branches;
  c       public.central_inventory;
  src     public.inventory;
  dst     public.inventory;
  v_dst   uuid;
  m       uuid;
  t       uuid;
begin
  if p_from_branch_id is not distinct from p_to_branch_id then
    raise exception 'Source and destination branches must be different' using errcode = '22023';
  end if;
  bf := orv.owned_branch(v_owner, p_from_branch_id);
  bt := orv.owned_branch(v_owner, p_to_branch_id);
  c := orv.lock_central_item(v_owner, p_central_item_id);
  if coalesce(c.item_type, 'product') = 'service' then
    raise exception 'Services have no stock to move' using errcode = '22023';
  end if;
  select * into src from public.inventory
   where branch_id = bf.id and central_item_id = c.id
   order by created_at, id limit 1;
  if not found then
    raise exception 'Insufficient branch stock: 0 available, % requested', v_qty using errcode = 'P0001';
  end if;
  v_dst := orv.branch_item_for(c, bt.id);
  -- both branch rows, in id order
  perform 1 from public.inventory where id in (src.id, v_dst) order by id for update;
  select * into src from public.inventory where id = src.id;
  select * into dst from public.inventory where id = v_dst;
  if src.quantity < v_qty then
    raise exception 'Insufficient branch stock: % available, % requested', src.quantity, v_qty
      using errcode = 'P0001';
  end if;
  update public.inventory set quantity = quantity - v_qty where id = src.id;
  update public.inventory set quantity = quantity + v_qty where id = dst.id;
  insert into public.stock_movements (owner_id, branch_id, central_item_id, item_id, item_name, movement_type,
    quantity, previous_quantity, new_quantity, unit_cost, total_cost, total_selling,
    source_branch_id, destination_branch_id, notes)
  values (v_owner, bf.id, c.id, src.id, c.name, 'transfer', v_qty, src.quantity, src.quantity - v_qty,
    coalesce(c.cost_price, 0), v_qty * coalesce(c.cost_price, 0),
    v_qty * coalesce(c.retail_price, c.price, 0), bf.id, bt.id, nullif(trim(p_notes), ''))
  returning id into m;
  insert into public.stock_transfers (owner_id, from_branch_id, to_branch_id, item_id, central_item_id,
    item_name, quantity, notes, status)
  values (v_owner, bf.id, bt.id, src.id, c.id, c.name, v_qty, nullif(trim(p_notes), ''), 'completed')
  returning id into t;
  return jsonb_build_object('success', true, 'central_item_id', c.id,
    'from_quantity', src.quantity - v_qty, 'to_quantity', dst.quantity + v_qty,
    'movement_id', m, 'transfer_id', t);
end
$$;

-- Main-store restock ---------------------------------------------------------------
-- p_items: [{item_id, quantity, cost_price}]. Each line adds stock + k on the
-- server (two restocks of one item at once both count), writes its
-- "restock" movement, and the batch writes its expense (and, paid from a
-- capital account, draws that account), all in one
-- transaction. Lines are taken in item id order for the lock order.
create or replace function public.restock_central_items(
  p_items              jsonb,
  p_supplier_id        text default null,
  p_reference_no       text default null,
  p_capital_account_id text default null,
  p_notes              text default null)
returns jsonb
language plpgsql volatile security definer set search_path = public, pg_temp as $$
declare
  v_owner    uuid := orv.main_store_owner();
  v_supplier uuid := orv.as_uuid_or_null(p_supplier_id);
  v_account  uuid := orv.as_uuid_or_null(p_capital_account_id);
  v_ref      text := nullif(trim(p_reference_no), '');
  line       record;
  c          public.central_inventory;
  v_units    numeric := 0;
  v_total    numeric := 0;
  v_count    integer := 0;
  v_updated  jsonb := '[]'::jsonb;
begin
  if p_items is null or jsonb_typeof(p_items) <> 'array' or jsonb_array_length(p_items) = 0 then
    raise exception 'No items provided for batch restock.' using errcode = '22023';
  end if;
  if v_supplier is not null
     and not exists (select 1 from public.suppliers s where s.id = v_supplier and s.owner_id = v_owner) then
    raise exception 'unauthorized: that supplier belongs to another business' using errcode = '42501';
  end if;
  if v_account is not null
     and not exists (select 1 from public.capital_accounts a where a.id = v_account and a.owner_id = v_owner) then
    raise exception 'Capital account not found' using errcode = 'P0002';
  end if;

  for line in
    select orv.as_uuid_or_null(e ->> 'item_id') as item_id,
           trunc(orv.as_numeric(e ->> 'quantity')) as k,
           coalesce(orv.as_numeric(e ->> 'cost_price'), 0) as cost
      from jsonb_array_elements(p_items) e
     order by 1
  loop
    continue when line.item_id is null or line.k is null or line.k <= 0;
    if not orv.valid_amount(line.cost) or line.k >= 'Infinity'::numeric then
      raise exception 'invalid amount: restock costs must be finite and not negative' using errcode = '22023';
    end if;
    if exists (select 1 from public.central_inventory x where x.id = line.item_id and x.owner_id <> v_owner) then
      raise exception 'unauthorized: that item belongs to another business' using errcode = '42501';
    end if;
    update public.central_inventory
       set main_store_stock = main_store_stock + line.k,
           cost_price = case when line.cost > 0 then line.cost else cost_price end,
           supplier_id = coalesce(v_supplier, supplier_id)
     where id = line.item_id and owner_id = v_owner and deleted_at is null and is_active
       and coalesce(item_type, 'product') <> 'service'
    returning * into c;
    continue when not found;
    v_count := v_count + 1;
    v_units := v_units + line.k;
    v_total := v_total + line.k * line.cost;
    v_updated := v_updated || jsonb_build_array(to_jsonb(c));
    insert into public.stock_movements (owner_id, branch_id, central_item_id, item_name, movement_type,
      quantity, previous_quantity, new_quantity, unit_cost, total_cost, total_selling, supplier_id,
      reference_number, notes)
    values (v_owner, null, c.id, c.name, 'restock', line.k, c.main_store_stock - line.k, c.main_store_stock,
      line.cost, line.k * line.cost, line.k * coalesce(c.retail_price, c.price, 0),
      coalesce(v_supplier, c.supplier_id), v_ref,
      coalesce(nullif(trim(p_notes), ''),
               format('Batch Restock: +%s units (Ref: %s)', line.k, coalesce(v_ref, 'N/A'))));
  end loop;

  if v_count = 0 then
    raise exception 'No items were updated. Please check restock quantities.' using errcode = 'P0001';
  end if;

  if v_account is not null and v_total > 0 then
    insert into public.expenses (owner_id, branch_id, category, amount, date, notes, account_id)
    values (v_owner, null, 'Inventory Restock', v_total, (now() at time zone 'utc')::date,
      format('Batch Restock: %s products (%s total units) - Ref: %s', v_count, v_units, coalesce(v_ref, 'N/A')),
      v_account);
    -- the paying account is drawn by the batch total, with its ledger row
    perform orv.capital_move(v_owner, v_account, -v_total, true,
      format('Batch Restock: %s products (%s total units) - Ref: %s', v_count, v_units, coalesce(v_ref, 'N/A')),
      v_ref, null, null);
  end if;
  return jsonb_build_object('success', true, 'updated', v_count, 'total_units', v_units,
    'total_cost', v_total, 'items', v_updated);
end
$$;

-- Editing the main-store figure -------------------------------------------------------
-- The edit form sends the figure it showed and the figure typed. Only when
-- the stored figure is still the one shown is it replaced, and the change is
-- an "adjustment" movement; a dispatch or restock in between is not undone.
create or replace function public.set_central_item_stock(
  p_item_id        uuid,
  p_expected_stock numeric,
  p_new_stock      numeric,
  p_notes          text default null)
returns jsonb
language plpgsql volatile security definer set search_path = public, pg_temp as $$
declare
  v_owner uuid := orv.main_store_owner();
  c       public.central_inventory := orv.lock_central_item(v_owner, p_item_id);
  v_new   numeric := p_new_stock;
begin
  if not orv.valid_amount(v_new) or v_new <> trunc(v_new) then
    raise exception 'Stock must be a whole number, not negative' using errcode = '22023';
  end if;
  if c.main_store_stock is distinct from p_expected_stock then
    raise exception 'The main store stock changed to % since it was read. Reopen the item and try again.',
      c.main_store_stock using errcode = 'P0001';
  end if;
  if v_new = c.main_store_stock then
    return jsonb_build_object('success', true, 'main_store_stock', v_new, 'changed', false);
  end if;
  update public.central_inventory set main_store_stock = v_new where id = c.id;
  insert into public.stock_movements (owner_id, branch_id, central_item_id, item_name, movement_type,
    quantity, previous_quantity, new_quantity, unit_cost, total_cost, notes)
  values (v_owner, null, c.id, c.name, 'adjustment', abs(v_new - c.main_store_stock), c.main_store_stock, v_new,
    coalesce(c.cost_price, 0), abs(v_new - c.main_store_stock) * coalesce(c.cost_price, 0),
    coalesce(nullif(trim(p_notes), ''),
             format('Main store stock corrected: %s -> %s', c.main_store_stock, v_new)));
  return jsonb_build_object('success', true, 'main_store_stock', v_new, 'changed', true);
end
$$;

-- Guards on direct writes ---------------------------------------------------------
-- The main-store figure and the moves that change it are the procedures'
-- alone: a client that wrote main_store_stock, or a "dispatch" /
-- "return_to_main" / "transfer" movement, would put the ledger out of balance.
create or replace function orv.trg_main_store_guard() returns trigger
language plpgsql set search_path = orv, public, pg_temp as $$
begin
  if orv.client_context()
     and ((tg_op = 'INSERT' and coalesce(new.main_store_stock, 0) <> 0)
          or (tg_op = 'UPDATE' and new.main_store_stock is distinct from old.main_store_stock)) then
    raise exception 'unauthorized: the main store stock changes only through restock, dispatch, return or a stock correction'
      using errcode = '42501';
  end if;
  return new;
end
$$;

create or replace trigger orv_16_main_store_guard before insert or update on public.central_inventory
  for each row execute function orv.trg_main_store_guard();

-- The movement ledger's kinds that procedures write (sales, restocks,
-- purchases, returns and the main-store moves) are written only by those
-- procedures (an "adjustment" stays the owner's own correction): a client's row of such a kind would be counted by the
-- reconciliation and the ledger totals as if it had happened. Kinds are
-- compared without case and without any white space, wherever it stands and
-- whichever it is (tab, no-break space, the wide and zero-width spaces), so
-- "re\tstock" or "purchase" followed by a no-break space is that kind too.

create or replace function orv.movement_kind(p_kind text) returns text
language sql immutable set search_path = pg_temp as $$
  select lower(regexp_replace(coalesce(p_kind, ''),
    '[\s\u0085\u00a0\u1680\u180e\u2000-\u200d\u2028\u2029\u202f\u205f\u2060\u3000\ufeff]+', '', 'g'))
$$;

create or replace function orv.procedure_movement_kind(p_kind text) returns boolean
language sql immutable set search_path = orv, pg_temp as $$
  select orv.movement_kind(p_kind) in
    ('sale', 'restock', 'purchase', 'return', 'dispatch', 'return_to_main', 'transfer')
$$;

-- One rule for every kind the procedures write. A client may still
-- correct the notes of such a row.
create or replace function orv.trg_stock_move_kinds() returns trigger
language plpgsql set search_path = orv, public, pg_temp as $$
begin
  if orv.client_context()
     and ((tg_op = 'INSERT' and orv.procedure_movement_kind(new.movement_type))
          or (tg_op = 'UPDATE'
              and (orv.procedure_movement_kind(new.movement_type) or orv.procedure_movement_kind(old.movement_type))
              and to_jsonb(new) - 'notes' - 'updated_at' is distinct from to_jsonb(old) - 'notes' - 'updated_at')) then
    raise exception 'unauthorized: % movements are written only by the stock procedures',
      coalesce(nullif(orv.movement_kind(new.movement_type), ''), orv.movement_kind(old.movement_type))
      using errcode = '42501';
  end if;
  return new;
end
$$;

create or replace trigger orv_16_movement_kinds before insert or update on public.stock_movements
  for each row execute function orv.trg_stock_move_kinds();

-- A branch manager's transfer request leaves from their own branch and waits
-- for the owner: the source is the caller's branch and the status "pending".
-- The owner id is already the source branch's (row fill), the destination
-- a branch of the same business (trg_transfer_branches).
create or replace function orv.trg_transfer_request() returns trigger
language plpgsql set search_path = orv, public, pg_temp as $$
declare
  idn record;
begin
  if not orv.client_context() then
    return new;
  end if;
  select * into idn from orv.identity(auth.uid());
  if idn.role = 'branch' then
    if new.from_branch_id is distinct from idn.branch_id then
      raise exception 'unauthorized: a transfer request leaves from your own branch' using errcode = '42501';
    end if;
    if new.from_branch_id = new.to_branch_id then
      raise exception 'Source and destination branches must be different' using errcode = '22023';
    end if;
    if tg_op = 'INSERT' then
      new.status := 'pending';
    elsif new.status is distinct from old.status or new.quantity is distinct from old.quantity
       or new.to_branch_id is distinct from old.to_branch_id then
      raise exception 'unauthorized: only the owner changes a transfer' using errcode = '42501';
    end if;
  end if;
  return new;
end
$$;

create or replace trigger orv_16_transfer_request before insert or update on public.stock_transfers
  for each row execute function orv.trg_transfer_request();

-- Who may call these ----------------------------------------------------------

revoke all on function orv.trg_return_restock() from public;
revoke all on function
  public.create_branch_item(uuid, text, text, text, numeric, numeric, numeric, numeric, numeric, text,
                            numeric, text, uuid, uuid, text),
  public.restock_branch_item(uuid, numeric, text, text)
  from public, anon;
grant execute on function
  public.create_branch_item(uuid, text, text, text, numeric, numeric, numeric, numeric, numeric, text,
                            numeric, text, uuid, uuid, text),
  public.restock_branch_item(uuid, numeric, text, text)
  to authenticated, service_role;
revoke all on function
  orv.main_store_owner(),
  orv.owned_branch(uuid, uuid),
  orv.lock_central_item(uuid, uuid),
  orv.branch_item_for(public.central_inventory, uuid)
  from public;
revoke all on function
  public.create_central_item(text, text, text, numeric, numeric, numeric, text, text, boolean, uuid, numeric,
    numeric, numeric, text, text, uuid),
  public.bulk_delete_central_items(uuid[]),
  public.delete_central_item(uuid),
  public.dispatch_central_stock(uuid, uuid, numeric, text),
  public.return_stock_to_main_store(uuid, uuid, numeric, text),
  public.transfer_branch_to_branch_stock(uuid, uuid, uuid, numeric, text),
  public.restock_central_items(jsonb, text, text, text, text),
  public.set_central_item_stock(uuid, numeric, numeric, text)
  from public, anon;
grant execute on function
  public.create_central_item(text, text, text, numeric, numeric, numeric, text, text, boolean, uuid, numeric,
    numeric, numeric, text, text, uuid),
  public.bulk_delete_central_items(uuid[]),
  public.delete_central_item(uuid),
  public.dispatch_central_stock(uuid, uuid, numeric, text),
  public.return_stock_to_main_store(uuid, uuid, numeric, text),
  public.transfer_branch_to_branch_stock(uuid, uuid, uuid, numeric, text),
  public.restock_central_items(jsonb, text, text, text, text),
  public.set_central_item_stock(uuid, numeric, numeric, text)
  to authenticated, service_role;
