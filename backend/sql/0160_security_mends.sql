-- Mends from an attack review of the data model. Each section names what a
-- client could do before and what the server now decides instead.

-- Small helpers ----------------------------------------------------------------

-- A money amount a procedure may record: present, finite and not negative.
-- numeric accepts 'NaN' and '±Infinity', and NaN compares greater than every
-- number, so "amount < 0" alone lets it through.
create or replace function orv.valid_amount(p numeric) returns boolean
language sql immutable as $$
  select p is not null and p <> 'NaN'::numeric and p < 'Infinity'::numeric and p >= 0
$$;

-- The network address of the request's client, as the service saw the
-- socket (a per-request setting only the service sets); null outside a
-- request (psql, server jobs).
create or replace function orv.request_peer() returns text
language sql stable as $$
  select nullif(current_setting('request.peer', true), '')
$$;

grant execute on function orv.valid_amount(numeric), orv.request_peer() to anon, authenticated, service_role;

-- Stock given back when a sale is deleted ---------------------------------------
-- Before: the delete trigger gave back every "sale" movement whose reference
-- matched the sale, and clients could write such movements, so a branch could
-- raise its stock without the owner's approval (post a large "sale" movement,
-- insert a matching sale, delete it). Now create_sale records what it took in
-- a table no client can reach, and only that is given back; clients cannot
-- write "sale" movements at all.

create table orv.sale_deductions (
  sale_id    uuid not null,
  branch_id  uuid not null,
  item_id    uuid not null,
  quantity   numeric not null check (quantity > 0),
  primary key (sale_id, item_id)
);
revoke all on orv.sale_deductions from public, anon, authenticated;

-- Sales recorded before this table existed: what their procedure wrote.
insert into orv.sale_deductions (sale_id, branch_id, item_id, quantity)
select s.id, s.branch_id, sm.item_id, sum(sm.quantity)
  from public.sales s
  join public.stock_movements sm
    on sm.branch_id = s.branch_id and sm.movement_type = 'sale' and sm.item_id is not null
   and sm.reference_no = 'SALE-' || upper(left(s.id::text, 8))
   and sm.notes = 'Sold at the point of sale'
 group by s.id, s.branch_id, sm.item_id
having sum(sm.quantity) > 0
on conflict do nothing;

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
create trigger orv_15_movement_guard before insert or update on public.stock_movements
  for each row execute function orv.trg_stock_movement_guard();

create or replace function orv.trg_sale_deleted() returns trigger
language plpgsql security definer set search_path = orv, public, pg_temp as $$
declare
  d record;
begin
  -- the whole branch is going (or its business): nothing to give back
  if not exists (select 1 from public.branches where id = old.branch_id) then
    delete from orv.sale_deductions where sale_id = old.id;
    return null;
  end if;
  for d in
    delete from orv.sale_deductions where sale_id = old.id
    returning item_id, quantity
  loop
    update public.inventory set quantity = quantity + d.quantity
     where id = d.item_id and branch_id = old.branch_id;
    if found then
      insert into public.stock_movements (owner_id, branch_id, item_id, item_name, movement_type,
        quantity, reference_no, notes)
      select i.owner_id, i.branch_id, i.id, i.name, 'adjustment', d.quantity,
             'SALE-' || upper(left(old.id::text, 8)), 'Sale deleted: stock restored'
        from public.inventory i where i.id = d.item_id;
    end if;
  end loop;
  return null;
end
$$;
revoke all on function orv.trg_sale_deleted() from public;

-- Sales: one transaction, finite amounts, deductions recorded -------------------

create or replace function public.create_sale(
  p_branch_id     uuid,
  p_customer      text,
  p_items         text,
  p_amount        numeric,
  p_payment       text,
  p_product_id    text,
  p_qty           numeric,
  p_price_type    text,
  p_client_tx_id  text,
  p_cart_items    jsonb default null)
returns public.sales
language plpgsql volatile security definer set search_path = public, pg_temp as $$
declare
  v_uid     uuid := auth.uid();
  idn       record;
  b         public.branches;
  v_tx      uuid;
  s         public.sales;
  v_lines   jsonb := '[]'::jsonb;
  e         jsonb;
  item      public.inventory;
  v_need    numeric;
  v_qty     numeric;
  v_cost    numeric := 0;
  v_short   text[] := '{}';
  v_moves   jsonb := '[]'::jsonb;
  v_first   jsonb;
  v_first_item public.inventory;
  v_service boolean;
  v_payment text := coalesce(nullif(trim(p_payment), ''), 'cash');
  v_amount  numeric := coalesce(p_amount, 0);
  m         jsonb;
begin
  b := orv.branch_for_recording(v_uid, p_branch_id, 'sales');
  select * into idn from orv.identity(v_uid);

  if p_client_tx_id is not null and p_client_tx_id <> '' then
    v_tx := orv.as_uuid(p_client_tx_id);
    if v_tx is null then
      raise exception 'invalid client transaction id' using errcode = '22023';
    end if;
    -- one recording per client transaction, also under concurrent replays
    perform pg_advisory_xact_lock(hashtextextended('sale:' || v_tx::text, 0));
    select * into s from public.sales where client_tx_id = v_tx or id = v_tx limit 1;
    if found then
      if s.branch_id <> b.id then
        raise exception 'invalid client transaction id: already used by another sale' using errcode = '22023';
      end if;
      return s;
    end if;
  end if;

  if idn.role = 'branch' and not orv.branch_allows(b.id, 'sales_add') then
    raise exception 'unauthorized: this branch needs the owner''s approval to record sales (sales_add)'
      using errcode = '42501';
  end if;
  if not b.is_active then
    raise exception 'unauthorized: this branch is paused' using errcode = '42501';
  end if;
  if not orv.valid_amount(v_amount) then
    raise exception 'invalid amount: a sale must be a finite amount, not negative' using errcode = '22023';
  end if;
  if p_qty is not null and not (orv.valid_amount(p_qty)) then
    raise exception 'invalid quantity' using errcode = '22023';
  end if;

  -- the lines whose stock this sale takes
  if jsonb_typeof(p_cart_items) = 'array' and jsonb_array_length(p_cart_items) > 0 then
    for e in select * from jsonb_array_elements(p_cart_items) loop
      v_qty := coalesce(orv.as_numeric(coalesce(e ->> 'qty', e ->> 'quantity')), 1);
      if v_qty <= 0 then
        raise exception 'invalid quantity % for %', v_qty, coalesce(e ->> 'name', 'an item')
          using errcode = '22023';
      end if;
      v_lines := v_lines || jsonb_build_object(
        'pid', orv.as_uuid(coalesce(e ->> 'product_id', e ->> 'productId')),
        'qty', v_qty,
        'name', e ->> 'name',
        'item_type', e ->> 'item_type',
        'subtotal', orv.as_numeric(e ->> 'subtotal'));
    end loop;
  else
    v_qty := coalesce(nullif(floor(coalesce(p_qty, 1)), 0), 1);
    if v_qty < 0 then
      raise exception 'invalid quantity %', v_qty using errcode = '22023';
    end if;
    -- A basket sent without its lines carries the total units of all lines
    -- in p_qty; the product named is only the first line's, whose own
    -- quantity leads the items text ("2x Soap, 1x Rice").
    if p_items ~ '^\s*[0-9]+(\.[0-9]+)?x\s*[^,]*,\s*[0-9]+(\.[0-9]+)?x' then
      v_qty := (regexp_match(p_items, '^\s*([0-9]+(\.[0-9]+)?)x'))[1]::numeric;
    end if;
    v_lines := jsonb_build_array(jsonb_build_object(
      'pid', orv.as_uuid(p_product_id), 'qty', v_qty, 'subtotal', v_amount));
  end if;

  -- lock the items in a fixed order so concurrent baskets cannot deadlock;
  -- an item that is no longer in this branch is sold as a custom line
  for item in
    select i.* from public.inventory i
     where i.branch_id = b.id
       and i.id in (select (x ->> 'pid')::uuid from jsonb_array_elements(v_lines) x
                     where x ->> 'pid' is not null)
     order by i.id
       for update
  loop
    select sum((x ->> 'qty')::numeric), sum(coalesce((x ->> 'subtotal')::numeric, 0))
      into v_need, v_qty
      from jsonb_array_elements(v_lines) x where (x ->> 'pid')::uuid = item.id;
    v_service := coalesce(item.item_type, 'product') = 'service' or coalesce(item.is_service, false);
    v_cost := v_cost + v_need * coalesce(item.cost_price, item.buying_price, 0);
    if not v_service then
      if item.quantity < v_need then
        v_short := v_short || format('%s (has %s, requested %s)', item.name,
                                     trim_scale(item.quantity), trim_scale(v_need));
      else
        v_moves := v_moves || jsonb_build_object('id', item.id, 'need', v_need, 'prev', item.quantity,
          'name', item.name, 'central', item.central_item_id,
          'cost', coalesce(item.cost_price, item.buying_price, 0), 'selling', v_qty);
      end if;
    end if;
  end loop;
  if cardinality(v_short) > 0 then
    raise exception 'Insufficient stock: %', array_to_string(v_short, ', ') using errcode = 'P0001';
  end if;

  v_first := v_lines -> 0;
  if v_first ->> 'pid' is not null then
    select * into v_first_item from public.inventory
     where id = (v_first ->> 'pid')::uuid and branch_id = b.id;
  end if;

  insert into public.sales (
    id, branch_id, owner_id, customer, items, amount, payment, payment_method,
    product_id, quantity, price_type, item_type, cost_amount, gross_profit,
    client_tx_id, product_name)
  values (
    coalesce(v_tx, gen_random_uuid()), b.id, b.owner_id, nullif(p_customer, ''), nullif(p_items, ''),
    v_amount, v_payment, v_payment,
    orv.as_uuid(p_product_id), coalesce(p_qty, 1),
    case when p_price_type in ('retail', 'wholesale', 'custom') then p_price_type else 'retail' end,
    case when coalesce(v_first_item.item_type, v_first ->> 'item_type') = 'service'
           or coalesce(v_first_item.is_service, false) then 'service' else 'product' end,
    v_cost, v_amount - v_cost,
    v_tx,
    case when jsonb_array_length(v_lines) = 1 then v_first_item.name end)
  returning * into s;

  for m in select * from jsonb_array_elements(v_moves) loop
    update public.inventory set quantity = quantity - (m ->> 'need')::numeric
     where id = (m ->> 'id')::uuid;
    insert into public.stock_movements (owner_id, branch_id, central_item_id, item_id, item_name,
      movement_type, quantity, previous_quantity, new_quantity, unit_cost, total_cost,
      total_selling, reference_no, notes)
    values (b.owner_id, b.id, (m ->> 'central')::uuid, (m ->> 'id')::uuid, m ->> 'name',
      'sale', (m ->> 'need')::numeric, (m ->> 'prev')::numeric,
      (m ->> 'prev')::numeric - (m ->> 'need')::numeric, (m ->> 'cost')::numeric,
      (m ->> 'cost')::numeric * (m ->> 'need')::numeric,
      nullif((m ->> 'selling')::numeric, 0), 'SALE-' || upper(left(s.id::text, 8)),
      'Sold at the point of sale');
    -- what a later deletion of this sale gives back, and nothing else
    insert into orv.sale_deductions (sale_id, branch_id, item_id, quantity)
    values (s.id, b.id, (m ->> 'id')::uuid, (m ->> 'need')::numeric);
  end loop;
  return s;
end
$$;

create or replace function public.create_expense(
  p_branch_id     uuid,
  p_category      text,
  p_description   text,
  p_amount        numeric,
  p_client_tx_id  text default null)
returns public.expenses
language plpgsql volatile security definer set search_path = public, pg_temp as $$
declare
  v_uid uuid := auth.uid();
  idn   record;
  b     public.branches;
  v_tx  uuid;
  x     public.expenses;
begin
  b := orv.branch_for_recording(v_uid, p_branch_id, 'expenses');
  select * into idn from orv.identity(v_uid);
  if p_client_tx_id is not null and p_client_tx_id <> '' then
    v_tx := orv.as_uuid(p_client_tx_id);
    if v_tx is null then
      raise exception 'invalid client transaction id' using errcode = '22023';
    end if;
    perform pg_advisory_xact_lock(hashtextextended('expense:' || v_tx::text, 0));
    select * into x from public.expenses where client_tx_id = v_tx or id = v_tx limit 1;
    if found then
      if x.branch_id is distinct from b.id then
        raise exception 'invalid client transaction id: already used by another expense' using errcode = '22023';
      end if;
      return x;
    end if;
  end if;
  if idn.role = 'branch' and not orv.branch_allows(b.id, 'expenses_add') then
    raise exception 'unauthorized: this branch needs the owner''s approval to record expenses (expenses_add)'
      using errcode = '42501';
  end if;
  if not orv.valid_amount(p_amount) then
    raise exception 'invalid amount: an expense must be a finite amount, not negative' using errcode = '22023';
  end if;
  insert into public.expenses (id, branch_id, owner_id, category, description, amount, client_tx_id)
  values (coalesce(v_tx, gen_random_uuid()), b.id, b.owner_id,
          coalesce(nullif(trim(p_category), ''), 'other'), nullif(p_description, ''), p_amount, v_tx)
  returning * into x;
  return x;
end
$$;

-- Branches: owner e-mail, creation time and PIN are the server's ---------------
-- Before: owner_email was kept as sent, so an owner could insert a branch
-- under another owner's e-mail with an old created_at and catch that owner's
-- PIN-reset requests. And the PIN hash was written by the BEFORE trigger, so
-- an insert that then hit an existing id (ON CONFLICT DO NOTHING) still
-- replaced that other branch's PIN. Now the e-mail comes from the owner's
-- account, created_at from the clock, and the PIN is stored only once its row
-- was really written: the BEFORE trigger hashes it into a transaction-local
-- setting named after the row id, the AFTER trigger (which never fires for a
-- skipped row) moves it into orv.branch_pins.

create or replace function orv.pin_stash_name(p_branch_id uuid) returns text
language sql immutable as $$
  select 'orv.pin_' || replace(p_branch_id::text, '-', '')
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
       or (to_jsonb(new) - editable - 'pin' - 'owner_email')
          is distinct from (to_jsonb(old) - editable - 'pin' - 'owner_email') then
      raise exception 'unauthorized: a branch manager may change only the branch profile'
        using errcode = '42501';
    end if;
  end if;
  return new;
end
$$;

create or replace function orv.trg_branch_pin_store() returns trigger
language plpgsql security definer set search_path = orv, public, pg_temp as $$
declare
  v_name text := orv.pin_stash_name(new.id);
  v_hash text := nullif(current_setting(v_name, true), '');
begin
  if v_hash is not null then
    insert into orv.branch_pins (branch_id, pin_hash) values (new.id, v_hash)
    on conflict (branch_id) do update set pin_hash = excluded.pin_hash, updated_at = now();
    perform set_config(v_name, '', true);
  end if;
  return null;
end
$$;
revoke all on function orv.trg_branch_pin_store() from public;
create trigger orv_85_branch_pin_store after insert or update on public.branches
  for each row execute function orv.trg_branch_pin_store();
grant execute on function orv.pin_stash_name(uuid) to authenticated, service_role;

-- Branches whose e-mail was written by a client: back to the owner's.
update public.branches b set owner_email = u.email
  from auth.users u
 where u.id = b.owner_id and b.owner_email is distinct from u.email;

-- Identity columns of tickets and chat messages ---------------------------------
-- The caller is who the token says; a client no longer names another user
-- as the author. The operator writes tickets on the platform's behalf and
-- keeps what it sends; server procedures are not clients.

create or replace function orv.trg_ticket_author() returns trigger
language plpgsql set search_path = orv, public, pg_temp as $$
begin
  if not orv.client_context() or orv.is_operator(auth.uid()) then
    return new;
  end if;
  if tg_op = 'INSERT' then
    new.user_id := auth.uid();
    new.user_email := orv.owner_email(auth.uid());
  else
    new.user_id := old.user_id;
    new.user_email := old.user_email;
  end if;
  return new;
end
$$;
create trigger orv_15_ticket_author before insert or update on public.sys_tickets
  for each row execute function orv.trg_ticket_author();

-- A message's sender: the owner's id (role "owner") or the manager's branch
-- id (role "branch"), the way the chat screens name them.
create or replace function orv.trg_message_sender() returns trigger
language plpgsql set search_path = orv, public, pg_temp as $$
declare
  idn record;
begin
  if not orv.client_context() then
    return new;
  end if;
  if tg_op = 'UPDATE' then
    new.sender_id := old.sender_id;
    new.sender_role := old.sender_role;
    return new;
  end if;
  select * into idn from orv.identity(auth.uid());
  if idn.role = 'branch' then
    new.sender_id := idn.branch_id;
    new.sender_role := 'branch';
  elsif idn.role = 'owner' then
    new.sender_id := idn.owner_id;
    new.sender_role := 'owner';
  else
    raise exception 'unauthorized: only a business owner or branch manager sends messages'
      using errcode = '42501';
  end if;
  return new;
end
$$;
create trigger orv_15_message_sender before insert or update on public.messages
  for each row execute function orv.trg_message_sender();

-- Transfers stay inside one business --------------------------------------------
-- Before: a transfer could name another business's branch as its destination.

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
create trigger orv_15_transfer_branches before insert or update on public.stock_transfers
  for each row execute function orv.trg_transfer_branches();

-- The branch manager's access request -------------------------------------------
-- Before: one platform-wide limit (200 per 10 minutes) that anonymous
-- callers could use up for everybody, and the owner was found through a
-- branch's owner_email. Now the limits are per client address (the service
-- passes the socket's address) and per owner e-mail, and the owner is the
-- account with that e-mail that owns branches.

create or replace function public.request_branch_access(
  p_owner_email      text,
  p_branch_name      text,
  p_requester_email  text default null)
returns jsonb
language plpgsql volatile security definer set search_path = public, pg_temp as $$
declare
  v_email  text := lower(trim(p_owner_email));
  v_bucket text := 'access_request:' || lower(trim(coalesce(p_owner_email, '')));
  v_peer   text := orv.request_peer();
  v_owner  uuid;
  b public.branches;
  v_id uuid;
begin
  if orv.rate_exceeded(v_bucket, 5, interval '10 minutes')
     or (v_peer is not null
         and orv.rate_exceeded('access_request_from:' || v_peer, 30, interval '10 minutes')) then
    raise exception 'Too many requests. Please try again later.' using errcode = 'P0001';
  end if;
  perform orv.rate_note(v_bucket);
  if v_peer is not null then
    perform orv.rate_note('access_request_from:' || v_peer);
  end if;
  if v_email is null or v_email = '' or coalesce(trim(p_branch_name), '') = '' then
    return jsonb_build_object('success', false, 'error', 'Please enter Owner Email and Branch Name');
  end if;
  select u.id into v_owner from auth.users u
   where lower(u.email) = v_email
     and exists (select 1 from public.branches x where x.owner_id = u.id);
  if v_owner is null then
    return jsonb_build_object('success', false, 'error', 'Owner email not found.');
  end if;
  select * into b from public.branches
   where owner_id = v_owner and lower(name) = lower(trim(p_branch_name))
   order by created_at limit 1;
  if not found then
    return jsonb_build_object('success', false, 'error', 'Branch not found.');
  end if;
  select id into v_id from public.access_requests
   where branch_id = b.id and status = 'pending' limit 1;
  if v_id is null then
    insert into public.access_requests (branch_id, owner_id, requester_email, branch_name, phone, status)
    values (b.id, b.owner_id, coalesce(nullif(trim(p_requester_email), ''), trim(p_owner_email)),
            b.name, b.phone, 'pending')
    returning id into v_id;
  end if;
  return jsonb_build_object('success', true, 'id', v_id);
end
$$;

-- E-mail changes wait for the new address to confirm (auth service) --------------

alter table auth.users add column if not exists email_change text;
alter table auth.users add column if not exists email_change_sent_at timestamptz;
alter table auth.one_time_tokens drop constraint if exists one_time_tokens_kind_check;
alter table auth.one_time_tokens add constraint one_time_tokens_kind_check
  check (kind in ('recovery', 'signup', 'magiclink', 'invite', 'email_change'));
