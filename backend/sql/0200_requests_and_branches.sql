-- Branch requests and their approval, and branch management.
--
-- What the server decides here, and why:
--   * A request's decision happens once. approve_request locks the request,
--     performs its deferred action (sale, expense, customer, stock item) and
--     marks it approved in one transaction: a double click or a second
--     device finds it decided and does nothing; an action that fails rolls
--     everything back and the request stays pending.
--   * A branch edits or withdraws its request only while it is pending and
--     never writes the decision (status, admin_response).
--   * A branch and its manager's sign-in account are created together by
--     create_branch; the page never names a manager account.
--   * A manager cannot touch the branch's allowlist, PIN, target, status or
--     who manages it.
--   * Stock only grows through procedures that add to the stored figure and
--     write the movement in the same transaction (create_branch_item,
--     restock_branch_item).
--   * Closing a branch gives its main-store stock back with movements,
--     removes its rows and its manager's account.

-- Requests: who may write what ------------------------------------------------

-- Kinds whose approval performs an action; they are approved only through
-- approve_request, never by writing the status.
create or replace function orv.request_has_action(p_type text) returns boolean
language sql immutable as $$
  select p_type in ('sales_add', 'expenses_add', 'customers_add', 'inventory_add')
$$;

create or replace function orv.trg_request_guard() returns trigger
language plpgsql set search_path = orv, public, pg_temp as $$
declare
  role_now text;
begin
  if not orv.client_context() then
    return case when tg_op = 'DELETE' then old else new end;
  end if;
  role_now := orv.my_role();

  if tg_op = 'INSERT' then
    if coalesce(new.status, 'pending') <> 'pending' or new.admin_response is not null then
      raise exception 'unauthorized: a request starts pending, without a response' using errcode = '42501';
    end if;
    new.status := 'pending';
    return new;
  end if;

  if role_now = 'branch' then
    if old.status <> 'pending' then
      raise exception 'unauthorized: this request has been decided and can no longer be changed'
        using errcode = '42501';
    end if;
    if tg_op = 'DELETE' then
      return old;
    end if;
    if new.status is distinct from old.status
       or new.admin_response is distinct from old.admin_response
       or new.type is distinct from old.type
       or new.branch_id is distinct from old.branch_id then
      raise exception 'unauthorized: the owner decides a request; a branch may change only its text and details'
        using errcode = '42501';
    end if;
    return new;
  end if;

  if tg_op = 'DELETE' then
    return old;
  end if;
  if new.type is distinct from old.type or new.metadata is distinct from old.metadata then
    if old.status <> 'pending' or orv.request_has_action(old.type) or orv.request_has_action(new.type) then
      raise exception 'unauthorized: what a request asks for is the branch''s to change' using errcode = '42501';
    end if;
  end if;
  if new.status is distinct from old.status then
    if old.status <> 'pending' then
      raise exception 'invalid request: it has already been decided (%)', old.status using errcode = '22023';
    end if;
    if new.status not in ('approved', 'rejected', 'resolved') then
      raise exception 'invalid status %', new.status using errcode = '22023';
    end if;
    if new.status = 'approved' and orv.request_has_action(old.type) then
      raise exception 'unauthorized: approve this request with approve_request so its action is recorded once'
        using errcode = '42501';
    end if;
  end if;
  return new;
end
$$;
drop trigger if exists orv_25_request_guard on public.requests;
create trigger orv_25_request_guard before insert or update or delete on public.requests
  for each row execute function orv.trg_request_guard();
grant execute on function orv.request_has_action(text) to authenticated, service_role;

-- Branches: what a manager may not change ---------------------------------------
-- Same guard as before, and a manager's PIN write is refused before the PIN
-- is hashed (the comparison below cannot see it: the column always reads null).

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
  role_now := case when client then orv.my_role() end;
  if role_now = 'branch' and new.pin is not null then
    raise exception 'unauthorized: the branch PIN is set by the owner' using errcode = '42501';
  end if;
  if new.pin is not null then
    if length(new.pin) <> 6 then
      raise exception 'Invalid PIN. It must be exactly 6 digits.' using errcode = '22023';
    end if;
    perform set_config(orv.pin_stash_name(new.id), crypt(new.pin, gen_salt('bf')), true);
    new.pin := null;
  end if;
  new.owner_email := orv.owner_email(new.owner_id);
  if client then
    new.created_at := case when tg_op = 'INSERT' then now() else old.created_at end;
  end if;
  if new.preferences is null or new.preferences = '{}'::jsonb then
    new.preferences := '{"inventory_add": false, "inventory_update": false, "expenses_add": false, "sales_add": true, "customers_add": false}'::jsonb;
  end if;
  if not client then
    return new;
  end if;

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
  if new.manager_email is distinct from old.manager_email and new.manager_id is not distinct from old.manager_id then
    raise exception 'unauthorized: the manager''s sign-in e-mail changes only with its account'
      using errcode = '42501';
  end if;
  if role_now = 'branch' then
    if old.id is distinct from orv.my_branch_id()
       or (to_jsonb(new) - editable - 'pin' - 'owner_email')
          is distinct from (to_jsonb(old) - editable - 'pin' - 'owner_email') then
      raise exception 'unauthorized: a branch manager may change only the branch profile'
        using errcode = '42501';
    end if;
  end if;
  return new;
end
$$;

-- A branch with its manager, in one transaction ---------------------------------
-- Answers the stored branch. With both e-mail and password the manager's
-- account is made and bound here, so no branch is left without the manager
-- it was created for and no account is left without its branch. A repeated
-- call with the same id answers the branch already made.
create or replace function public.create_branch(
  p_id                uuid,
  p_name              text,
  p_location          text default null,
  p_manager           text default null,
  p_target            numeric default null,
  p_currency          text default null,
  p_manager_email     text default null,
  p_manager_password  text default null)
returns public.branches
language plpgsql volatile security definer set search_path = public, pg_temp as $$
declare
  v_uid   uuid := auth.uid();
  v_id    uuid := coalesce(p_id, gen_random_uuid());
  v_email text := nullif(lower(trim(coalesce(p_manager_email, ''))), '');
  v_pass  text := nullif(p_manager_password, '');
  v_name  text := trim(coalesce(p_name, ''));
  b public.branches;
begin
  if orv.my_role() is distinct from 'owner' then
    raise exception 'unauthorized: only a business owner creates branches' using errcode = '42501';
  end if;
  perform pg_advisory_xact_lock(hashtextextended('branch:' || v_id::text, 0));
  select * into b from public.branches where id = v_id;
  if found then
    if b.owner_id <> v_uid then
      raise exception 'invalid branch id: already in use' using errcode = '22023';
    end if;
    return b;
  end if;
  if v_name = '' then
    raise exception 'invalid branch: a name is required' using errcode = '22023';
  end if;
  if (v_email is null) <> (v_pass is null) then
    raise exception 'invalid manager: give both the e-mail and the password, or neither' using errcode = '22023';
  end if;
  if p_target is not null and not orv.valid_amount(p_target) then
    raise exception 'invalid target' using errcode = '22023';
  end if;
  insert into public.branches (id, owner_id, name, location, manager, target, currency)
  values (v_id, v_uid, v_name, nullif(trim(coalesce(p_location, '')), ''),
          coalesce(nullif(trim(coalesce(p_manager, '')), ''), 'Unassigned'),
          coalesce(nullif(p_target, 0), 10000),
          case when upper(p_currency) in ('USD', 'EUR', 'GBP', 'KES', 'TZS', 'NGN', 'UGX', 'ZAR', 'INR')
               then upper(p_currency) else 'USD' end);
  if v_email is not null then
    perform public.create_branch_manager(v_email, v_pass,
      jsonb_build_object('role', 'branch_manager', 'branch_name', v_name), v_id);
  end if;
  select * into b from public.branches where id = v_id;
  return b;
end
$$;

-- Stock: new items and restocks --------------------------------------------------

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

-- Approval --------------------------------------------------------------------------

-- Approves a pending request of one of the caller's branches and performs
-- what it asks for. Answers {performed, request, record}: performed is false
-- when the request was already decided (nothing is done again).
create or replace function public.approve_request(p_request_id uuid, p_response text default null)
returns jsonb
language plpgsql volatile security definer set search_path = public, pg_temp as $$
declare
  v_uid uuid := auth.uid();
  r     public.requests;
  m     jsonb;
  v_lines jsonb;
  v_record jsonb;
  v_qty numeric;
  s public.sales;
  x public.expenses;
  c public.customers;
  i public.inventory;
  p public.inventory_purchases;
begin
  if orv.my_role() is distinct from 'owner' then
    raise exception 'unauthorized: only the business owner decides requests' using errcode = '42501';
  end if;
  select * into r from public.requests where id = p_request_id for update;
  if not found or r.owner_id <> v_uid then
    raise exception 'Request not found.' using errcode = '22023';
  end if;
  if r.status <> 'pending' then
    return jsonb_build_object('performed', false, 'request', to_jsonb(r));
  end if;
  m := case when jsonb_typeof(r.metadata) = 'object' then r.metadata else '{}'::jsonb end;

  if r.type = 'sales_add' then
    -- a missing or unreadable amount would otherwise record a sale of 0
    if orv.as_numeric(m ->> 'amount') is null then
      raise exception 'invalid request: the sale has no amount' using errcode = '22023';
    end if;
    v_lines := case when jsonb_typeof(m -> 'cart_items') = 'array' and jsonb_array_length(m -> 'cart_items') > 0
                    then m -> 'cart_items' end;
    v_qty := case when v_lines is not null
                  then (select floor(sum(coalesce(orv.as_numeric(coalesce(e ->> 'qty', e ->> 'quantity')), 1)))
                          from jsonb_array_elements(v_lines) e)
                  else floor(coalesce(orv.as_numeric(coalesce(m ->> 'qty', m ->> 'quantity')), 1)) end;
    s := public.create_sale(r.branch_id,
      coalesce(m ->> 'customer', m ->> 'customer_name'),
      m ->> 'items',
      orv.as_numeric(m ->> 'amount'),
      coalesce(m ->> 'payment', m ->> 'payment_method'),
      coalesce(m ->> 'product_id', m ->> 'productId'),
      greatest(coalesce(v_qty, 1), 1),
      m ->> 'price_type',
      -- the branch's own id for the sale, so a sale it also recorded later is the same sale
      coalesce(orv.as_uuid(m ->> 'client_tx_id'), gen_random_uuid())::text,
      v_lines);
    v_record := to_jsonb(s);
  elsif r.type = 'expenses_add' then
    x := public.create_expense(r.branch_id,
      m ->> 'category',
      coalesce(m ->> 'description', m ->> 'notes'),
      orv.as_numeric(m ->> 'amount'),
      coalesce(orv.as_uuid(m ->> 'client_tx_id'), r.id)::text);
    v_record := to_jsonb(x);
  elsif r.type = 'customers_add' then
    if coalesce(trim(m ->> 'name'), '') = '' then
      raise exception 'invalid customer: a name is required' using errcode = '22023';
    end if;
    select * into c from public.customers where id = orv.as_uuid(m ->> 'id') and branch_id = r.branch_id;
    if not found then
      insert into public.customers (id, owner_id, branch_id, name, phone, email, address, notes)
      values (coalesce(orv.as_uuid(m ->> 'id'), gen_random_uuid()), r.owner_id, r.branch_id,
              trim(m ->> 'name'), nullif(m ->> 'phone', ''), nullif(m ->> 'email', ''),
              nullif(m ->> 'address', ''), nullif(m ->> 'notes', ''))
      returning * into c;
    end if;
    v_record := to_jsonb(c);
  elsif r.type = 'inventory_add' then
    i := public.create_branch_item(r.branch_id, m ->> 'name', m ->> 'sku', m ->> 'category',
      orv.as_numeric(coalesce(m ->> 'retail_price', m ->> 'price')),
      coalesce(orv.as_numeric(m ->> 'cost_price'), 0),
      coalesce(orv.as_numeric(m ->> 'min_threshold'), 10),
      orv.as_numeric(coalesce(m ->> 'retail_price', m ->> 'price')),
      coalesce(orv.as_numeric(m ->> 'wholesale_price'), 0),
      m ->> 'unit',
      coalesce(orv.as_numeric(m ->> 'quantity'), 0),
      coalesce(m ->> 'item_type', 'product'),
      null,
      -- one item per request, whatever happens to the request later
      r.id,
      m ->> 'supplier');
    insert into public.inventory_purchases (owner_id, branch_id, inventory_id, request_id, supplier_info,
      quantity, cost_price, purchase_date)
    values (r.owner_id, r.branch_id, i.id, r.id, coalesce(nullif(trim(coalesce(m ->> 'supplier', '')), ''), 'Unknown'),
      i.quantity, coalesce(orv.as_numeric(m ->> 'cost_price'), 0), (now() at time zone 'utc')::date)
    returning * into p;
    v_record := jsonb_build_object('item', to_jsonb(i), 'purchase', to_jsonb(p));
  end if;

  update public.requests
     set status = 'approved',
         admin_response = coalesce(nullif(trim(coalesce(p_response, '')), ''), admin_response)
   where id = r.id
  returning * into r;
  return jsonb_build_object('performed', true, 'request', to_jsonb(r), 'record', v_record);
end
$$;

-- Closing a branch --------------------------------------------------------------------

create or replace function public.delete_branch_cascade(p_branch_id uuid) returns jsonb
language plpgsql volatile security definer set search_path = public, pg_temp as $$
declare
  v_uid uuid := auth.uid();
  b public.branches;
  back record;
  v_units numeric := 0;
  v_prev numeric;
begin
  if orv.my_role() is distinct from 'owner' then
    raise exception 'unauthorized: not your branch' using errcode = '42501';
  end if;
  select * into b from public.branches where id = p_branch_id for update;
  if not found or b.owner_id <> v_uid then
    return jsonb_build_object('success', false, 'error', 'Branch not found.');
  end if;

  -- main-store stock held by the branch goes back, one movement per item
  for back in
    select i.central_item_id, min(i.name) as name, sum(i.quantity) as units
      from public.inventory i
      join public.central_inventory c on c.id = i.central_item_id and c.owner_id = b.owner_id
     where i.branch_id = b.id and i.quantity > 0
       and coalesce(i.item_type, 'product') <> 'service' and not coalesce(i.is_service, false)
     group by i.central_item_id
     order by i.central_item_id
  loop
    update public.central_inventory set main_store_stock = main_store_stock + back.units
     where id = back.central_item_id
    returning main_store_stock - back.units into v_prev;
    insert into public.stock_movements (owner_id, branch_id, central_item_id, item_name, movement_type,
      quantity, previous_quantity, new_quantity, source_branch_id, reference_no, notes)
    values (b.owner_id, null, back.central_item_id, back.name, 'return_to_main', back.units,
      v_prev, v_prev + back.units, b.id, 'BRANCH-CLOSE-' || upper(left(b.id::text, 8)),
      format('Returned to the main store when branch %s was deleted', b.name));
    v_units := v_units + back.units;
  end loop;

  -- the branch's own ledger goes with it (its branch_id would otherwise
  -- turn to null and read as main-store movements)
  delete from public.stock_movements where branch_id = b.id;
  delete from public.branches where id = b.id;
  if b.manager_id is not null then
    -- its account has nothing left to manage: sign-in and sessions end here
    delete from auth.users where id = b.manager_id
      and raw_app_meta_data ->> 'role' = 'branch_manager';
  end if;
  return jsonb_build_object('success', true, 'reassigned_units', v_units);
end
$$;

revoke all on function public.create_branch(uuid, text, text, text, numeric, text, text, text),
  public.create_branch_item(uuid, text, text, text, numeric, numeric, numeric, numeric, numeric, text,
                            numeric, text, uuid, uuid, text),
  public.restock_branch_item(uuid, numeric, text, text),
  public.approve_request(uuid, text),
  public.delete_branch_cascade(uuid)
  from public, anon;
grant execute on function public.create_branch(uuid, text, text, text, numeric, text, text, text),
  public.create_branch_item(uuid, text, text, text, numeric, numeric, numeric, numeric, numeric, text,
                            numeric, text, uuid, uuid, text),
  public.restock_branch_item(uuid, numeric, text, text),
  public.approve_request(uuid, text),
  public.delete_branch_cascade(uuid)
  to authenticated, service_role;
