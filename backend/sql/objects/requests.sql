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

-- Who may call these ----------------------------------------------------------

grant execute on function orv.request_has_action(text) to authenticated, service_role;
revoke all on function public.approve_request(uuid, text) from public, anon;
grant execute on function public.approve_request(uuid, text) to authenticated, service_role;
