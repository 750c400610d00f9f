-- Branch requests and their approval.
--   * A request's decision happens once. approve_request locks the request,
--     performs its deferred action (sale, expense, customer, stock item) and
--     marks it approved in one transaction: a double click or a second
--     device finds it decided and does nothing; an action that fails rolls
--     everything back and the request stays pending.
--   * A branch edits or withdraws its request only while it is pending and
--     never writes the decision (status, admin_response).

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

create or replace trigger orv_25_request_guard before insert or update or delete on public.requests
  for each row execute function orv.trg_request_guard();

-- Approving a branch's request, and deciding a customer return.
--
-- What the owner approves is the version of the request the owner read:
-- the page sends that version (the row's server-kept updated_at) with the
-- decision, and a request changed in between is refused, so a branch that
-- edits a pending request while the owner looks at it cannot slip a
-- different amount or quantity under the approval. Once decided, a request
-- or a return is no longer the branch's to change (the request guard and
-- trg_return_branch_edit below).
--
-- Each kind performs what its card shows:
--   sales_add        the sale of the listed lines (their quantities and
--                    subtotals), for the amount shown; the sale's items text
--                    is written from those lines
--   expenses_add     the expense of the amount shown
--   customers_add    the customer
--   inventory_add    a new item with the whole number of units shown, and
--                    the purchase of those units
--   restock_request  dispatches the requested units of the item's
--                    main-store item to the branch (the dispatch's own
--                    refusal when the main store lacks them)
--   stock_take       applies each counted variance to the item's stock with
--                    an "adjustment" movement
-- Everything, or nothing: an action that fails leaves the request pending.

create or replace function public.approve_request(
  p_request_id uuid,
  p_response   text default null,
  p_version    timestamptz default null)
returns jsonb
language plpgsql volatile security definer set search_path = public, pg_temp as $$
declare
  v_uid uuid := auth.uid();
  r     public.requests;
  m     jsonb;
  ln    jsonb;
  v_lines jsonb;
  v_items text;
  v_record jsonb;
  v_qty numeric;
  v_moves jsonb := '[]'::jsonb;
  s public.sales;
  x public.expenses;
  c public.customers;
  i public.inventory;
  v_new public.inventory;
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
  if p_version is null then
    raise exception 'invalid approval: send the version of the request you read (its updated_at)'
      using errcode = '22023';
  end if;
  if r.updated_at is distinct from p_version then
    raise exception 'This request was changed by the branch after you opened it. Review the new version before approving.'
      using errcode = 'P0001';
  end if;
  m := case when jsonb_typeof(r.metadata) = 'object' then r.metadata else '{}'::jsonb end;

  if r.type = 'sales_add' then
    -- a missing or unreadable amount would otherwise record a sale of 0
    if orv.as_numeric(m ->> 'amount') is null then
      raise exception 'invalid request: the sale has no amount' using errcode = '22023';
    end if;
    v_lines := case when jsonb_typeof(m -> 'cart_items') = 'array' and jsonb_array_length(m -> 'cart_items') > 0
                    then m -> 'cart_items' end;
    -- the exact units (2.5 kg is 2.5), as the sale procedure takes them
    v_qty := case when v_lines is not null
                  then (select sum(coalesce(orv.as_numeric(coalesce(e ->> 'qty', e ->> 'quantity')), 1))
                          from jsonb_array_elements(v_lines) e)
                  else coalesce(orv.as_numeric(coalesce(m ->> 'qty', m ->> 'quantity')), 1) end;
    -- the sale says what it took: the lines, not the branch's free text
    v_items := case when v_lines is not null then
      (select string_agg(trim_scale(coalesce(orv.as_numeric(coalesce(l ->> 'qty', l ->> 'quantity')), 1))::text
                         || 'x ' || coalesce(nullif(trim(l ->> 'name'), ''), 'Item'), ', ' order by n)
         from jsonb_array_elements(v_lines) with ordinality as t(l, n))
      else m ->> 'items' end;
    s := public.create_sale(r.branch_id,
      coalesce(m ->> 'customer', m ->> 'customer_name'),
      v_items,
      orv.as_numeric(m ->> 'amount'),
      coalesce(m ->> 'payment', m ->> 'payment_method'),
      coalesce(m ->> 'product_id', m ->> 'productId'),
      coalesce(v_qty, 1),
      m ->> 'price_type',
      -- the branch's own id for the sale, so a sale it also recorded later is the same sale
      coalesce(orv.as_uuid(m ->> 'client_tx_id'), gen_random_uuid())::text,
      v_lines,
      -- the customer a sale on credit is owed by
      p_customer_id => orv.as_uuid(m ->> 'customer_id'));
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
    v_qty := coalesce(orv.as_numeric(m ->> 'quantity'), 0);
    if lower(coalesce(m ->> 'item_type', 'product')) <> 'service' and v_qty <> trunc(v_qty) then
      raise exception 'Quantity must be a whole number' using errcode = '22023';
    end if;
    -- The new item takes the request's id (one item per request). An item
    -- that already holds that id was not made by this request: approving
    -- would book that item's stock as bought.
    if exists (select 1 from public.inventory where id = r.id) then
      raise exception 'invalid request: its id is already used by an existing item' using errcode = '22023';
    end if;
    i := public.create_branch_item(r.branch_id, m ->> 'name', m ->> 'sku', m ->> 'category',
      orv.as_numeric(coalesce(m ->> 'retail_price', m ->> 'price')),
      coalesce(orv.as_numeric(m ->> 'cost_price'), 0),
      coalesce(orv.as_numeric(m ->> 'min_threshold'), 10),
      orv.as_numeric(coalesce(m ->> 'retail_price', m ->> 'price')),
      coalesce(orv.as_numeric(m ->> 'wholesale_price'), 0),
      m ->> 'unit',
      v_qty,
      coalesce(m ->> 'item_type', 'product'),
      null,
      r.id,
      m ->> 'supplier');
    insert into public.inventory_purchases (owner_id, branch_id, inventory_id, request_id, supplier_info,
      quantity, cost_price, purchase_date)
    values (r.owner_id, r.branch_id, i.id, r.id, coalesce(nullif(trim(coalesce(m ->> 'supplier', '')), ''), 'Unknown'),
      i.quantity, coalesce(orv.as_numeric(m ->> 'cost_price'), 0), (now() at time zone 'utc')::date)
    returning * into p;
    v_record := jsonb_build_object('item', to_jsonb(i), 'purchase', to_jsonb(p));
  elsif r.type = 'restock_request' then
    select * into i from public.inventory
     where id = orv.as_uuid(m ->> 'inventory_id') and branch_id = r.branch_id;
    if not found then
      raise exception 'invalid request: the item to restock is no longer in this branch' using errcode = '22023';
    end if;
    if i.central_item_id is null then
      raise exception 'This item is not stocked from the main store, so nothing can be dispatched. Restock it at the branch, or reject the request.'
        using errcode = 'P0001';
    end if;
    v_qty := orv.as_numeric(m ->> 'requested_qty');
    -- the dispatch would cut a fraction to its whole part: a request for
    -- 1.5 units is not silently approved as 1
    if v_qty is not null and v_qty <> trunc(v_qty) then
      raise exception 'Quantity must be a whole number greater than 0' using errcode = '22023';
    end if;
    v_record := public.dispatch_central_stock(i.central_item_id, r.branch_id, v_qty,
      left('Restock request approved: ' || coalesce(r.subject, i.name), 500));
  elsif r.type = 'stock_take' then
    if jsonb_typeof(m -> 'items') <> 'array' then
      raise exception 'invalid request: the stock take lists no counted items' using errcode = '22023';
    end if;
    for ln in select * from jsonb_array_elements(m -> 'items') loop
      v_qty := orv.as_numeric(ln ->> 'physical_qty') - orv.as_numeric(ln ->> 'system_qty');
      if v_qty is null or orv.as_numeric(ln ->> 'physical_qty') <> trunc(orv.as_numeric(ln ->> 'physical_qty')) then
        raise exception 'invalid request: the count of % is not a whole number', coalesce(ln ->> 'name', 'an item')
          using errcode = '22023';
      end if;
      continue when v_qty = 0;
      select * into i from public.inventory
       where id = orv.as_uuid(ln ->> 'id') and branch_id = r.branch_id for update;
      if not found then
        raise exception 'invalid request: % is no longer in this branch', coalesce(ln ->> 'name', 'an item')
          using errcode = '22023';
      end if;
      continue when coalesce(i.item_type, 'product') = 'service' or coalesce(i.is_service, false);
      -- The variance found by the count is applied to today's figure, so a
      -- sale made after the count is not undone; stock never goes below zero.
      update public.inventory set quantity = greatest(quantity + v_qty, 0) where id = i.id
      returning * into v_new;
      continue when v_new.quantity = i.quantity;
      insert into public.stock_movements (owner_id, branch_id, central_item_id, item_id, item_name,
        movement_type, quantity, previous_quantity, new_quantity, unit_cost, total_cost, reference_no, notes)
      values (i.owner_id, i.branch_id, i.central_item_id, i.id, i.name, 'adjustment',
        abs(v_new.quantity - i.quantity), i.quantity, v_new.quantity, coalesce(i.cost_price, 0),
        abs(v_new.quantity - i.quantity) * coalesce(i.cost_price, 0),
        'STOCK-TAKE-' || upper(left(r.id::text, 8)),
        format('Stock take approved: counted %s, system %s', ln ->> 'physical_qty', ln ->> 'system_qty'));
      v_moves := v_moves || jsonb_build_object('item_id', i.id, 'previous_quantity', i.quantity,
        'new_quantity', v_new.quantity);
    end loop;
    v_record := jsonb_build_object('adjusted', v_moves);
  end if;

  update public.requests
     set status = 'approved',
         admin_response = coalesce(nullif(trim(coalesce(p_response, '')), ''), admin_response)
   where id = r.id
  returning * into r;
  return jsonb_build_object('performed', true, 'request', to_jsonb(r), 'record', v_record);
end
$$;

grant execute on function orv.request_has_action(text) to authenticated, service_role;
revoke all on function public.approve_request(uuid, text, timestamptz) from public, anon;
grant execute on function public.approve_request(uuid, text, timestamptz) to authenticated, service_role;

-- A branch changes a request only while it is pending (the request guard);
-- the same holds for its customer returns: once the owner decided a return,
-- its quantity, amount and restock flag are final.
create or replace function orv.trg_return_branch_edit() returns trigger
language plpgsql set search_path = orv, public, pg_temp as $$
begin
  if orv.client_context() and orv.my_role() = 'branch' and old.status <> 'pending' then
    raise exception 'unauthorized: this return has been decided and can no longer be changed'
      using errcode = '42501';
  end if;
  return case when tg_op = 'DELETE' then old else new end;
end
$$;
create or replace trigger orv_29_return_branch_edit before update or delete on public.product_returns
  for each row execute function orv.trg_return_branch_edit();

-- The owner's decision on a return, for the version the owner read: a
-- return the branch changed since (a larger quantity, another amount) is
-- refused and the owner reads it again. Approving with restock puts the
-- units back through the return trigger, once.
create or replace function public.decide_return(
  p_return_id uuid,
  p_status    text,
  p_version   timestamptz)
returns public.product_returns
language plpgsql volatile security definer set search_path = public, pg_temp as $$
declare
  x public.product_returns;
begin
  if orv.my_role() is distinct from 'owner' then
    raise exception 'unauthorized: returns are decided by the owner' using errcode = '42501';
  end if;
  if p_status not in ('approved', 'rejected') then
    raise exception 'invalid status %', p_status using errcode = '22023';
  end if;
  select * into x from public.product_returns where id = p_return_id for update;
  if not found or x.owner_id <> auth.uid() then
    raise exception 'Return not found.' using errcode = '22023';
  end if;
  if x.status <> 'pending' then
    return x;
  end if;
  if p_version is null or x.updated_at is distinct from p_version then
    raise exception 'This return was changed by the branch after you opened it. Review the new version before deciding.'
      using errcode = 'P0001';
  end if;
  update public.product_returns set status = p_status where id = x.id returning * into x;
  return x;
end
$$;
revoke all on function public.decide_return(uuid, text, timestamptz) from public, anon;
grant execute on function public.decide_return(uuid, text, timestamptz) to authenticated, service_role;
