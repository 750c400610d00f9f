-- Core procedures: sign-in role checks and the operator portal, sales and
-- expenses recorded exactly once, today's branch figures, branch manager
-- accounts and the branch manager's access request.
--
-- Every procedure is one transaction (the service wraps each call in one).
-- Refusals that a replaying client must treat as final carry "stock",
-- "unauthorized" or "invalid" in their message, never words that look like
-- a network failure.

-- Small helpers --------------------------------------------------------------

create or replace function orv.as_uuid(p text) returns uuid
language sql immutable as $$
  select case when p ~* '^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$'
              then p::uuid end
$$;

create or replace function orv.as_numeric(p text) returns numeric
language sql immutable as $$
  select case when p ~ '^\s*-?[0-9]+(\.[0-9]+)?\s*$' then p::numeric end
$$;

-- The branch a recording procedure writes to, once the caller's right on it
-- is checked: its owner, or the manager bound to it. `p_what` names what is
-- recorded ("sales", "expenses") in the refusal texts.
create or replace function orv.branch_for_recording(p_uid uuid, p_branch_id uuid, p_what text)
returns public.branches
language plpgsql stable security definer set search_path = public, pg_temp as $$
declare
  idn record;
  b   public.branches;
begin
  if p_uid is null then
    raise exception 'unauthorized: sign in to record %', p_what using errcode = '42501';
  end if;
  select * into idn from orv.identity(p_uid);
  select * into b from public.branches where id = p_branch_id;
  if not found then
    raise exception 'invalid branch: no such branch' using errcode = '22023';
  end if;
  if not ((idn.role = 'owner' and b.owner_id = idn.owner_id)
          or (idn.role = 'branch' and b.id = idn.branch_id)) then
    raise exception 'unauthorized: you cannot record % for this branch', p_what using errcode = '42501';
  end if;
  return b;
end
$$;
revoke all on function orv.branch_for_recording(uuid, uuid, text) from public;

-- Sliding-window counters for guessable inputs (keywords, passcodes, e-mails).
create table orv.rate_hits (
  bucket  text not null,
  hit_at  timestamptz not null default clock_timestamp()
);
create index rate_hits_bucket_idx on orv.rate_hits (bucket, hit_at);

create or replace function orv.rate_exceeded(p_bucket text, p_max integer, p_window interval)
returns boolean
language sql stable security definer set search_path = orv, pg_temp as $$
  select count(*) >= p_max from orv.rate_hits
   where bucket = p_bucket and hit_at > clock_timestamp() - p_window
$$;

create or replace function orv.rate_note(p_bucket text) returns void
language sql security definer set search_path = orv, pg_temp as $$
  delete from orv.rate_hits where hit_at < clock_timestamp() - interval '1 day';
  insert into orv.rate_hits (bucket) values (p_bucket);
$$;

-- A bcrypt-hashed server setting matches the given text.
create or replace function orv.setting_matches(p_key text, p_text text) returns boolean
language sql stable security definer set search_path = orv, public, pg_temp as $$
  select coalesce((select s.value = crypt(p_text, s.value)
                     from orv.server_settings s where s.key = p_key), false)
     and p_text is not null and p_text <> ''
$$;

-- Operator portal passcode. Until it is set the portal cannot be unlocked.
-- Called by the service (service_role) or by an administrator in psql:
--   select orv.set_portal_passcode('the-code');
create or replace function orv.set_portal_passcode(p_code text) returns void
language plpgsql security definer set search_path = orv, public, pg_temp as $$
begin
  if p_code is null or length(trim(p_code)) < 4 or p_code ~ '[@.]' or p_code <> trim(p_code) then
    raise exception 'invalid passcode: at least 4 characters, no spaces at the ends, no "@" or "."';
  end if;
  insert into orv.server_settings (key, value) values ('admin_portal_passcode', crypt(p_code, gen_salt('bf')))
  on conflict (key) do update set value = excluded.value, updated_at = now();
end
$$;

-- Makes an existing account an operator with the given keyword (bcrypt).
create or replace function orv.set_operator(p_email text, p_keyword text) returns uuid
language plpgsql security definer set search_path = orv, public, pg_temp as $$
declare
  v_id uuid;
begin
  if p_keyword is null or length(p_keyword) < 6 then
    raise exception 'invalid keyword: at least 6 characters';
  end if;
  select id into v_id from auth.users where lower(email) = lower(trim(p_email));
  if v_id is null then
    raise exception 'invalid account: no user with that e-mail';
  end if;
  insert into orv.operators (user_id, keyword_hash) values (v_id, crypt(p_keyword, gen_salt('bf')))
  on conflict (user_id) do update set keyword_hash = excluded.keyword_hash;
  return v_id;
end
$$;

revoke all on function orv.set_portal_passcode(text), orv.set_operator(text, text),
  orv.rate_exceeded(text, integer, interval), orv.rate_note(text), orv.setting_matches(text, text)
  from public;
grant execute on function orv.set_portal_passcode(text), orv.set_operator(text, text) to service_role;
grant execute on function orv.as_uuid(text), orv.as_numeric(text) to anon, authenticated, service_role;

-- Sign-in role checks ----------------------------------------------------------

create or replace function public.is_sys_admin() returns boolean
language sql stable security definer set search_path = public, pg_temp as $$
  select orv.is_operator(auth.uid())
$$;

-- Refuses a sign-in on the wrong tab with the page's own "Access Denied"
-- texts; otherwise answers who the caller is.
create or replace function public.validate_user_login_role(p_expected_role text)
returns jsonb
language plpgsql stable security definer set search_path = public, pg_temp as $$
declare
  v_uid uuid := auth.uid();
  idn record;
begin
  if v_uid is null then
    raise exception 'unauthorized: sign in first' using errcode = '42501';
  end if;
  select * into idn from orv.identity(v_uid);
  if p_expected_role = 'owner' and coalesce(idn.role, 'branch') = 'branch' then
    raise exception 'Access Denied: This email belongs to a Branch Manager. Please switch to the Branch Manager login tab.'
      using errcode = '42501';
  end if;
  if p_expected_role = 'branch' and idn.role in ('owner', 'sysadmin') then
    raise exception 'Access Denied: This email belongs to a Business Owner. Please switch to the Business Admin login tab.'
      using errcode = '42501';
  end if;
  if p_expected_role = 'branch' and idn.role is null then
    raise exception 'Access Denied: This manager account is not assigned to a branch yet.'
      using errcode = '42501';
  end if;
  if p_expected_role = 'sysadmin' and idn.role is distinct from 'sysadmin' then
    raise exception 'Access Denied: This account is not a System Administrator.'
      using errcode = '42501';
  end if;
  return jsonb_build_object('role', idn.role, 'owner_id', idn.owner_id, 'branch_id', idn.branch_id);
end
$$;

-- True only for a listed operator giving the right keyword. Five wrong
-- keywords within 15 minutes lock the check for that account.
create or replace function public.verify_sys_admin(input_keyword text) returns boolean
language plpgsql security definer set search_path = public, pg_temp as $$
declare
  v_uid uuid := auth.uid();
  v_hash text;
  v_bucket text := 'sysadmin_keyword:' || coalesce(auth.uid()::text, 'anon');
begin
  if v_uid is null or orv.rate_exceeded(v_bucket, 5, interval '15 minutes') then
    return false;
  end if;
  select keyword_hash into v_hash from orv.operators where user_id = v_uid;
  if v_hash is not null and input_keyword is not null and input_keyword <> ''
     and crypt(input_keyword, v_hash) = v_hash then
    return true;
  end if;
  perform orv.rate_note(v_bucket);
  return false;
end
$$;

create or replace function public.register_sysadmin_session(p_keyword text) returns jsonb
language plpgsql security definer set search_path = public, pg_temp as $$
declare
  v_uid uuid := auth.uid();
  v_session uuid;
begin
  if not public.verify_sys_admin(p_keyword) then
    -- answered, not raised, so that the failed attempt stays counted
    return jsonb_build_object('success', false, 'error', 'unauthorized: invalid System Admin keyword');
  end if;
  insert into public.sys_active_sessions (user_id, role, last_seen)
  values (v_uid, 'sysadmin', now()) returning id into v_session;
  insert into public.sys_audit_logs (user_id, email, action, severity, details)
  values (v_uid, (select email from auth.users where id = v_uid), 'SYSADMIN_SESSION_START', 'info',
          jsonb_build_object('session_id', v_session));
  return jsonb_build_object('success', true, 'session_id', v_session);
end
$$;

create or replace function public.validate_admin_portal_passcode(p_code text) returns boolean
language plpgsql security definer set search_path = public, pg_temp as $$
begin
  -- a shared window: guessing is slowed for everyone, the owner of the code
  -- waits at most a minute
  if orv.rate_exceeded('portal_passcode', 20, interval '1 minute') then
    return false;
  end if;
  if orv.setting_matches('admin_portal_passcode', trim(p_code)) then
    return true;
  end if;
  perform orv.rate_note('portal_passcode');
  return false;
end
$$;

-- The logo-tap path: enough taps ask for the passcode (only when one is
-- set); a passcode given with enough taps unlocks when it matches.
create or replace function public.validate_admin_portal_access(p_taps integer, p_code text default null)
returns jsonb
language plpgsql security definer set search_path = public, pg_temp as $$
declare
  v_needed integer := coalesce(orv.as_numeric((select value from orv.server_settings
                                                where key = 'admin_portal_taps'))::integer, 5);
  v_set boolean := exists (select 1 from orv.server_settings where key = 'admin_portal_passcode');
begin
  if coalesce(p_taps, 0) < v_needed or not v_set then
    return jsonb_build_object('prompt_passcode', false, 'unlocked', false);
  end if;
  if p_code is null or trim(p_code) = '' then
    return jsonb_build_object('prompt_passcode', true, 'unlocked', false);
  end if;
  return jsonb_build_object('prompt_passcode', false,
                            'unlocked', public.validate_admin_portal_passcode(p_code));
end
$$;

-- Sales ----------------------------------------------------------------------

-- Records one sale for a branch and lowers the stock of every product line,
-- all in one transaction. The caller must own the branch, or manage it with
-- "sales_add" allowed. A repeated p_client_tx_id returns the sale recorded the
-- first time and changes nothing. p_cart_items (the basket lines: product_id,
-- name, qty, unit_price, price_type, item_type, subtotal) makes the whole
-- basket count; without it the single product p_product_id × p_qty does.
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
  if v_amount < 0 then
    raise exception 'invalid amount: a sale cannot be negative' using errcode = '22023';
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
  end loop;
  return s;
end
$$;

-- Today's figures of one branch. Rows are filtered by the caller's own rights
-- (security invoker), so a branch manager cannot read another branch's total.
create or replace function public.get_branch_sales_summary(p_branch_id uuid, p_today_start timestamptz default null)
returns table (today_total numeric, transaction_count bigint, avg_sale numeric)
language sql stable security invoker set search_path = public, pg_temp as $$
  select coalesce(sum(s.amount), 0),
         count(*),
         case when count(*) = 0 then 0 else round(sum(s.amount) / count(*)) end
    from public.sales s
   where s.branch_id = p_branch_id
     and s.created_at >= coalesce(p_today_start, date_trunc('day', now() at time zone 'utc') at time zone 'utc')
$$;

create or replace function public.get_branch_profit_stats(p_branch_id uuid, p_today_start timestamptz default null)
returns table (gross_profit numeric, revenue numeric, cost numeric, sale_count bigint)
language sql stable security invoker set search_path = public, pg_temp as $$
  select coalesce(sum(coalesce(s.gross_profit, greatest(0, s.amount - coalesce(s.cost_amount, 0)))), 0),
         coalesce(sum(s.amount), 0),
         coalesce(sum(coalesce(s.cost_amount, 0)), 0),
         count(*)
    from public.sales s
   where s.branch_id = p_branch_id
     and s.created_at >= coalesce(p_today_start, date_trunc('day', now() at time zone 'utc') at time zone 'utc')
$$;

-- Expenses -------------------------------------------------------------------

-- Records one expense; a repeated p_client_tx_id returns the first one. The
-- new row's id is the client transaction id, so the device keeps its id.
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
  if p_amount is null or p_amount < 0 then
    raise exception 'invalid amount' using errcode = '22023';
  end if;
  insert into public.expenses (id, branch_id, owner_id, category, description, amount, client_tx_id)
  values (coalesce(v_tx, gen_random_uuid()), b.id, b.owner_id,
          coalesce(nullif(trim(p_category), ''), 'other'), nullif(p_description, ''), p_amount, v_tx)
  returning * into x;
  return x;
end
$$;

-- Branch manager accounts ----------------------------------------------------

-- Creates a branch manager's sign-in account for the calling owner and
-- returns its id. The account manages nothing until a branch names it: the
-- owner's next branch insert with this manager_id claims it, or p_branch_id
-- binds it here at once. Calling again with the same e-mail before it is
-- bound sets the new password on the same account (a retried branch form).
create or replace function public.create_branch_manager(
  mgr_email     text,
  mgr_password  text,
  mgr_meta      jsonb default '{}'::jsonb,
  p_branch_id   uuid default null)
returns uuid
language plpgsql volatile security definer set search_path = public, pg_temp as $$
declare
  v_uid   uuid := auth.uid();
  idn     record;
  v_email text := lower(trim(mgr_email));
  v_id    uuid;
  v_grant orv.manager_grants;
begin
  select * into idn from orv.identity(v_uid);
  if idn.role is distinct from 'owner' then
    raise exception 'unauthorized: only a business owner can create branch managers' using errcode = '42501';
  end if;
  if v_email is null or v_email !~ '^[^@\s]+@[^@\s]+\.[^@\s]+$' then
    raise exception 'invalid e-mail address' using errcode = '22023';
  end if;
  if mgr_password is null or length(mgr_password) < 6 then
    raise exception 'invalid password: at least 6 characters' using errcode = '22023';
  end if;
  if p_branch_id is not null and not exists (
       select 1 from public.branches where id = p_branch_id and owner_id = v_uid) then
    raise exception 'unauthorized: not your branch' using errcode = '42501';
  end if;

  select u.id into v_id from auth.users u where lower(u.email) = v_email for update;
  if v_id is not null then
    select * into v_grant from orv.manager_grants where user_id = v_id;
    if v_grant.user_id is null or v_grant.owner_id <> v_uid or v_grant.branch_id is not null then
      raise exception 'invalid e-mail: a user with this email address has already been registered'
        using errcode = '23505';
    end if;
    update auth.users
       set encrypted_password = crypt(mgr_password, gen_salt('bf')),
           raw_user_meta_data = coalesce(mgr_meta, '{}'::jsonb) || '{"role": "branch_manager"}'::jsonb,
           updated_at = now()
     where id = v_id;
  else
    insert into auth.users (email, encrypted_password, email_confirmed_at,
                            raw_user_meta_data, raw_app_meta_data)
    values (v_email, crypt(mgr_password, gen_salt('bf')), now(),
            coalesce(mgr_meta, '{}'::jsonb) || '{"role": "branch_manager"}'::jsonb,
            jsonb_build_object('provider', 'email', 'providers', jsonb_build_array('email'),
                               'role', 'branch_manager', 'owner_id', v_uid))
    returning id into v_id;
    insert into orv.manager_grants (user_id, owner_id) values (v_id, v_uid);
  end if;

  if p_branch_id is not null then
    update orv.manager_grants set branch_id = p_branch_id where user_id = v_id;
    update public.branches set manager_id = v_id, manager_email = v_email where id = p_branch_id;
  end if;
  return v_id;
end
$$;

-- Sets a new password for the manager of one of the caller's own branches.
create or replace function public.reset_branch_manager_password(mgr_id uuid, new_password text)
returns boolean
language plpgsql volatile security definer set search_path = public, pg_temp as $$
declare
  v_uid uuid := auth.uid();
begin
  if orv.my_role() is distinct from 'owner' or not exists (
       select 1 from public.branches b where b.manager_id = mgr_id and b.owner_id = v_uid) then
    raise exception 'unauthorized: that account does not manage one of your branches' using errcode = '42501';
  end if;
  if new_password is null or length(new_password) < 6 then
    raise exception 'invalid password: at least 6 characters' using errcode = '22023';
  end if;
  update auth.users set encrypted_password = crypt(new_password, gen_salt('bf')), updated_at = now()
   where id = mgr_id;
  -- whoever knew the old password is signed out
  if to_regclass('auth.sessions') is not null then
    execute 'update auth.sessions set revoked_at = now() where user_id = $1 and revoked_at is null' using mgr_id;
  end if;
  return true;
end
$$;

-- Removes a branch with all its rows. Stock that came from the main store
-- goes back to it; answers the units returned.
create or replace function public.delete_branch_cascade(p_branch_id uuid) returns jsonb
language plpgsql volatile security definer set search_path = public, pg_temp as $$
declare
  v_uid uuid := auth.uid();
  b public.branches;
  v_units numeric := 0;
begin
  select * into b from public.branches where id = p_branch_id for update;
  if not found then
    return jsonb_build_object('success', false, 'error', 'Branch not found.');
  end if;
  if orv.my_role() is distinct from 'owner' or b.owner_id <> v_uid then
    raise exception 'unauthorized: not your branch' using errcode = '42501';
  end if;
  with back as (
    select i.central_item_id, sum(i.quantity) as units
      from public.inventory i
     where i.branch_id = b.id and i.central_item_id is not null and i.quantity > 0
       and coalesce(i.item_type, 'product') <> 'service'
     group by i.central_item_id
  ), upd as (
    update public.central_inventory c set main_store_stock = c.main_store_stock + back.units
      from back where c.id = back.central_item_id and c.owner_id = b.owner_id
    returning back.units
  )
  select coalesce(sum(units), 0) into v_units from upd;
  delete from public.branches where id = b.id;
  if b.manager_id is not null then
    -- the manager account has nothing left to manage
    delete from auth.users where id = b.manager_id
      and raw_app_meta_data ->> 'role' = 'branch_manager';
  end if;
  return jsonb_build_object('success', true, 'reassigned_units', v_units);
end
$$;

-- The branch manager's request (from the sign-in screen, before signing in)
-- that the owner reset the branch PIN. Answers {success: true, id} or
-- {success: false, error} with the sign-in screen's own texts; a refusal is
-- an answer rather than an error so that the attempt still counts: at most
-- 5 requests per owner e-mail per 10 minutes (and 200 in all).
create or replace function public.request_branch_access(
  p_owner_email      text,
  p_branch_name      text,
  p_requester_email  text default null)
returns jsonb
language plpgsql volatile security definer set search_path = public, pg_temp as $$
declare
  v_email text := lower(trim(p_owner_email));
  v_bucket text := 'access_request:' || lower(trim(coalesce(p_owner_email, '')));
  v_owner uuid;
  b public.branches;
  v_id uuid;
begin
  if orv.rate_exceeded(v_bucket, 5, interval '10 minutes')
     or orv.rate_exceeded('access_request:*', 200, interval '10 minutes') then
    raise exception 'Too many requests. Please try again later.' using errcode = 'P0001';
  end if;
  perform orv.rate_note(v_bucket);
  perform orv.rate_note('access_request:*');
  if v_email is null or v_email = '' or coalesce(trim(p_branch_name), '') = '' then
    return jsonb_build_object('success', false, 'error', 'Please enter Owner Email and Branch Name');
  end if;
  select owner_id into v_owner from public.branches
   where lower(owner_email) = v_email order by created_at limit 1;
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

-- A new owner account gets its profile from the registration metadata, so
-- the business exists even before the page writes the profile itself.
create or replace function orv.trg_new_user_profile() returns trigger
language plpgsql security definer set search_path = orv, public, pg_temp as $$
begin
  if coalesce(new.raw_app_meta_data ->> 'role', '') <> 'branch_manager'
     and new.raw_user_meta_data ? 'business_name' then
    insert into public.profiles (id, email, full_name, business_name, mobile_number, currency)
    values (new.id, new.email,
            coalesce(nullif(new.raw_user_meta_data ->> 'business_name', ''), split_part(new.email, '@', 1)),
            new.raw_user_meta_data ->> 'business_name',
            new.raw_user_meta_data ->> 'phone', 'TZS')
    on conflict (id) do nothing;
  end if;
  return new;
end
$$;
create trigger orv_new_user_profile after insert on auth.users
  for each row execute function orv.trg_new_user_profile();

-- Who may call what ------------------------------------------------------------

revoke all on function
  public.is_sys_admin(), public.validate_user_login_role(text), public.verify_sys_admin(text),
  public.register_sysadmin_session(text), public.validate_admin_portal_passcode(text),
  public.validate_admin_portal_access(integer, text),
  public.create_sale(uuid, text, text, numeric, text, text, numeric, text, text, jsonb),
  public.get_branch_sales_summary(uuid, timestamptz), public.get_branch_profit_stats(uuid, timestamptz),
  public.create_expense(uuid, text, text, numeric, text),
  public.create_branch_manager(text, text, jsonb, uuid), public.reset_branch_manager_password(uuid, text),
  public.delete_branch_cascade(uuid), public.request_branch_access(text, text, text)
  from public;
grant execute on function
  public.validate_admin_portal_passcode(text), public.validate_admin_portal_access(integer, text),
  public.request_branch_access(text, text, text), public.is_sys_admin()
  to anon, authenticated, service_role;
grant execute on function
  public.validate_user_login_role(text), public.verify_sys_admin(text),
  public.register_sysadmin_session(text),
  public.create_sale(uuid, text, text, numeric, text, text, numeric, text, text, jsonb),
  public.get_branch_sales_summary(uuid, timestamptz), public.get_branch_profit_stats(uuid, timestamptz),
  public.create_expense(uuid, text, text, numeric, text),
  public.create_branch_manager(text, text, jsonb, uuid), public.reset_branch_manager_password(uuid, text),
  public.delete_branch_cascade(uuid)
  to authenticated, service_role;
