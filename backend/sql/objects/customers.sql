-- Customers of a branch: their creation, payments against their credit and
-- their loyalty points. A balance (credit or points) changes only here, in
-- one transaction with the row that records why, under a lock on the
-- customer, so two changes at once both count and the ledger and the
-- balance never disagree.

-- The tier a point balance earns.
create or replace function orv.loyalty_tier(p_points integer) returns text
language sql immutable as $$
  select case when coalesce(p_points, 0) >= 2000 then 'gold'
              when coalesce(p_points, 0) >= 500 then 'silver'
              else 'bronze' end
$$;
grant execute on function orv.loyalty_tier(integer) to anon, authenticated, service_role;

-- Clients (REST, and procedures running with the caller's rights) may not
-- write a customer's balances: a new customer starts at nothing owed and no
-- points, and later changes go through the procedures below (which run as
-- the database owner, outside the client context).
create or replace function orv.trg_customer_balances() returns trigger
language plpgsql as $$
begin
  if not orv.client_context() then
    return new;
  end if;
  if tg_op = 'INSERT' then
    if coalesce(new.credit_balance, 0) <> 0 or coalesce(new.loyalty_points, 0) <> 0
       or coalesce(new.loyalty_tier, 'bronze') <> 'bronze' then
      raise exception 'unauthorized: a new customer starts with no credit and no points'
        using errcode = '42501';
    end if;
  elsif new.credit_balance is distinct from old.credit_balance
     or new.loyalty_points is distinct from old.loyalty_points
     or new.loyalty_tier is distinct from old.loyalty_tier then
    raise exception 'unauthorized: credit and points change only through payments, sales and the loyalty program'
      using errcode = '42501';
  end if;
  return new;
end
$$;
drop trigger if exists customers_balances_guard on public.customers;
create trigger customers_balances_guard before insert or update on public.customers
  for each row execute function orv.trg_customer_balances();

-- The directory's search column follows the four fields it is made of.
create or replace function orv.trg_customer_search_text() returns trigger
language plpgsql as $$
begin
  new.search_text := coalesce(new.name, '') || E'\x1f' || coalesce(new.phone, '') || E'\x1f'
                     || coalesce(new.email, '') || E'\x1f' || coalesce(new.address, '');
  return new;
end
$$;
drop trigger if exists customers_search_text on public.customers;
create trigger customers_search_text before insert or update on public.customers
  for each row execute function orv.trg_customer_search_text();

-- The customer row a caller may change, locked until the caller commits.
-- Another branch's customer is "not found": the caller cannot see it.
create or replace function orv.customer_for_change(p_uid uuid, p_customer_id uuid, p_what text)
returns public.customers
language plpgsql volatile security definer set search_path = public, pg_temp as $$
declare
  c public.customers;
  idn record;
begin
  if p_uid is null then
    raise exception 'unauthorized: sign in to record %', p_what using errcode = '42501';
  end if;
  select * into idn from orv.identity(p_uid);
  select * into c from public.customers where id = p_customer_id for update;
  if not found
     or not ((idn.role = 'owner' and c.owner_id = idn.owner_id)
             or (idn.role = 'branch' and c.branch_id = idn.branch_id)) then
    raise exception 'Customer not found' using errcode = '22023';
  end if;
  return c;
end
$$;
revoke all on function orv.customer_for_change(uuid, uuid, text) from public;

-- Adds a customer to a branch. The client's id is the row's id: a creation
-- whose answer was lost, its queued replay and an approval of the same
-- request are one customer. A branch manager needs the branch's
-- `customers_add` right; without it the owner approves a request instead.
create or replace function public.create_customer(
  p_branch_id     uuid,
  p_name          text,
  p_phone         text default null,
  p_email         text default null,
  p_address       text default null,
  p_client_tx_id  text default null)
returns public.customers
language plpgsql volatile security definer set search_path = public, pg_temp as $$
declare
  v_uid uuid := auth.uid();
  idn   record;
  b     public.branches;
  v_tx  uuid;
  c     public.customers;
begin
  b := orv.branch_for_recording(v_uid, p_branch_id, 'customers');
  select * into idn from orv.identity(v_uid);
  v_tx := orv.claim_client_tx('customer', p_client_tx_id);
  if v_tx is not null then
    select * into c from public.customers where id = v_tx;
    if found then
      if c.branch_id is distinct from b.id then
        raise exception 'invalid client transaction id: already used by another customer' using errcode = '22023';
      end if;
      return c;
    end if;
  end if;
  if idn.role = 'branch' and not orv.branch_allows(b.id, 'customers_add') then
    raise exception 'unauthorized: this branch needs the owner''s approval to add customers (customers_add)'
      using errcode = '42501';
  end if;
  if coalesce(trim(p_name), '') = '' then
    raise exception 'invalid customer: a name is required' using errcode = '22023';
  end if;
  insert into public.customers (id, owner_id, branch_id, name, phone, email, address)
  values (coalesce(v_tx, gen_random_uuid()), b.owner_id, b.id, trim(p_name),
          nullif(trim(coalesce(p_phone, '')), ''), nullif(trim(coalesce(p_email, '')), ''),
          nullif(trim(coalesce(p_address, '')), ''))
  returning * into c;
  return c;
end
$$;

-- A payment against a customer's credit: the balance is lowered by the
-- amount and the payment recorded, together. An amount above what is owed
-- is refused (the balance never goes below 0). Answers {customer, payment,
-- cleared}; a replay of the same client id answers the payment already
-- recorded and lowers nothing again.
create or replace function public.record_customer_payment(
  p_customer_id   uuid,
  p_amount        numeric,
  p_note          text default null,
  p_client_tx_id  text default null)
returns jsonb
language plpgsql volatile security definer set search_path = public, pg_temp as $$
declare
  v_uid uuid := auth.uid();
  v_tx  uuid;
  c     public.customers;
  p     public.customer_payments;
begin
  c := orv.customer_for_change(v_uid, p_customer_id, 'payments');
  v_tx := orv.claim_client_tx('customer_payment', p_client_tx_id);
  if v_tx is not null then
    select * into p from public.customer_payments where client_tx_id = v_tx;
    if found then
      if p.customer_id <> c.id then
        raise exception 'invalid client transaction id: already used by another payment' using errcode = '22023';
      end if;
      return jsonb_build_object('customer', to_jsonb(c), 'payment', to_jsonb(p), 'cleared', c.credit_balance = 0);
    end if;
  end if;
  if not orv.valid_amount(p_amount) or p_amount <= 0 then
    raise exception 'Enter a valid amount' using errcode = '22023';
  end if;
  if p_amount > c.credit_balance then
    raise exception 'Amount exceeds outstanding balance' using errcode = '22023';
  end if;
  update public.customers set credit_balance = greatest(0, credit_balance - p_amount)
   where id = c.id returning * into c;
  insert into public.customer_payments (owner_id, branch_id, customer_id, amount, note, client_tx_id)
  values (c.owner_id, c.branch_id, c.id, p_amount, nullif(trim(coalesce(p_note, '')), ''), v_tx)
  returning * into p;
  return jsonb_build_object('customer', to_jsonb(c), 'payment', to_jsonb(p), 'cleared', c.credit_balance = 0);
end
$$;

-- Awards (`earn`) or redeems (`redeem`) points: the balance, the tier it
-- earns and the history row change together. Redeeming more than is held
-- leaves 0 points; the history keeps the points asked for. Answers
-- {customer, transaction}; a replay of the same client id changes nothing.
create or replace function public.record_loyalty_change(
  p_customer_id   uuid,
  p_points        integer,
  p_type          text,
  p_reason        text default null,
  p_client_tx_id  text default null)
returns jsonb
language plpgsql volatile security definer set search_path = public, pg_temp as $$
declare
  v_uid uuid := auth.uid();
  v_tx  uuid;
  c     public.customers;
  l     public.loyalty_transactions;
  v_new integer;
begin
  c := orv.customer_for_change(v_uid, p_customer_id, 'loyalty points');
  v_tx := orv.claim_client_tx('loyalty', p_client_tx_id);
  if v_tx is not null then
    select * into l from public.loyalty_transactions where client_tx_id = v_tx;
    if found then
      if l.customer_id <> c.id then
        raise exception 'invalid client transaction id: already used by another loyalty change' using errcode = '22023';
      end if;
      return jsonb_build_object('customer', to_jsonb(c), 'transaction', to_jsonb(l));
    end if;
  end if;
  if p_type is null or p_type not in ('earn', 'redeem') then
    raise exception 'invalid type: points are earned or redeemed' using errcode = '22023';
  end if;
  if p_points is null or p_points < 1 then
    raise exception 'Select a customer and enter valid points' using errcode = '22023';
  end if;
  v_new := case when p_type = 'earn' then c.loyalty_points + p_points
                else greatest(0, c.loyalty_points - p_points) end;
  update public.customers set loyalty_points = v_new, loyalty_tier = orv.loyalty_tier(v_new)
   where id = c.id returning * into c;
  insert into public.loyalty_transactions (owner_id, branch_id, customer_id, points_delta, type, reason, client_tx_id)
  values (c.owner_id, c.branch_id, c.id, p_points, p_type, nullif(trim(coalesce(p_reason, '')), ''), v_tx)
  returning * into l;
  return jsonb_build_object('customer', to_jsonb(c), 'transaction', to_jsonb(l));
end
$$;

revoke all on function public.create_customer(uuid, text, text, text, text, text),
  public.record_customer_payment(uuid, numeric, text, text),
  public.record_loyalty_change(uuid, integer, text, text, text)
  from public, anon;
grant execute on function public.create_customer(uuid, text, text, text, text, text),
  public.record_customer_payment(uuid, numeric, text, text),
  public.record_loyalty_change(uuid, integer, text, text, text)
  to authenticated, service_role;

-- One page of a branch's customers whose name, phone, e-mail or address
-- contains the text (ignoring case, taken literally: % and _ are plain
-- characters), newest first, with the number of all that match. Answers
-- {items, count}. The caller must see the branch: its owner, its manager
-- or the operator. The match runs past the row rules (which this checks
-- itself) so the trigram index of search_text can answer it; under the
-- rules the planner may not use an index for a contains-match.
create or replace function public.search_customers(
  p_branch_id  uuid,
  p_search     text,
  p_limit      integer default 10,
  p_offset     integer default 0)
returns jsonb
language plpgsql stable security definer set search_path = public, pg_temp as $$
declare
  v_uid   uuid := auth.uid();
  idn     record;
  b       public.branches;
  v_text  text := trim(coalesce(p_search, ''));
  v_pat   text;
  v_count bigint;
  v_items jsonb;
begin
  if v_uid is null then
    raise exception 'unauthorized: sign in to read customers' using errcode = '42501';
  end if;
  select * into idn from orv.identity(v_uid);
  select * into b from public.branches where id = p_branch_id;
  if not found or not (idn.role = 'sysadmin'
                       or (idn.role = 'owner' and b.owner_id = idn.owner_id)
                       or (idn.role = 'branch' and b.id = idn.branch_id)) then
    raise exception 'unauthorized: you cannot read the customers of this branch' using errcode = '42501';
  end if;
  v_pat := '%' || replace(replace(replace(v_text, '\', '\\'), '%', '\%'), '_', '\_') || '%';
  -- Planned with the pattern known (a generic plan could not judge it).
  execute 'select count(*) from public.customers where branch_id = $1 and search_text ilike $2'
     into v_count using b.id, v_pat;
  execute 'select coalesce(jsonb_agg(to_jsonb(x) - ''search_text'' order by x.created_at desc, x.id), ''[]''::jsonb)
             from (select * from public.customers where branch_id = $1 and search_text ilike $2
                    order by created_at desc, id limit $3 offset $4) x'
     into v_items using b.id, v_pat, greatest(1, least(coalesce(p_limit, 10), 1000)), greatest(0, coalesce(p_offset, 0));
  return jsonb_build_object('items', v_items, 'count', v_count);
end
$$;
revoke all on function public.search_customers(uuid, text, integer, integer) from public, anon;
grant execute on function public.search_customers(uuid, text, integer, integer) to authenticated, service_role;
