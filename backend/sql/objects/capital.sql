-- Capital accounts and their ledger.
--
-- A balance changes only here, by balance + delta in one statement, so two
-- devices that adjust the same account at once both count. A drawing larger
-- than the balance leaves 0 while the ledger row keeps the full amount. The
-- ledger row and the balance change are one transaction: there is never one
-- without the other. A movement carries the client's id (the ledger row's
-- id): a replay of a change whose answer was lost finds its row and changes
-- nothing a second time.
--
-- Refusals are raised as P0001 (answered 400): a definite "no" that a
-- queued replay must not retry, unlike the server faults of class P0.
--
-- Clients may open an account with a balance; afterwards the balance is the
-- procedures' alone (a direct write would be the read-then-write that loses
-- a concurrent deposit).

create or replace function orv.capital_owner() returns uuid
language plpgsql stable security definer set search_path = orv, public, pg_temp as $$
declare
  idn record;
begin
  if auth.uid() is null then
    raise exception 'unauthorized: sign in to manage capital, assets and loans' using errcode = '42501';
  end if;
  select * into idn from orv.identity(auth.uid());
  if idn.role is distinct from 'owner' then
    raise exception 'unauthorized: only the business owner manages capital, assets and loans' using errcode = '42501';
  end if;
  return idn.owner_id;
end
$$;

create or replace function orv.finite_amount(p numeric, p_what text) returns numeric
language plpgsql immutable as $$
begin
  if p is null or p = 'NaN'::numeric or abs(p) >= 'Infinity'::numeric then
    raise exception 'invalid amount: % must be a finite number', p_what using errcode = '22023';
  end if;
  return p;
end
$$;

-- One change of one account (or, with no account, money from outside any
-- account: a ledger row only). With p_ledger the ledger row is written
-- first under p_tx_id: when that id is already there (a replay) nothing is
-- changed and the current balance is answered. Answers the new balance
-- (null for money from outside).
create or replace function orv.capital_move(
  p_owner       uuid,
  p_account_id  uuid,
  p_delta       numeric,
  p_ledger      boolean,
  p_notes       text,
  p_reference   text,
  p_date        date,
  p_tx_id       uuid)
returns numeric
language plpgsql volatile security definer set search_path = orv, public, pg_temp as $$
declare
  v_balance numeric;
  v_tx      uuid := coalesce(p_tx_id, gen_random_uuid());
  v_seen    uuid;
begin
  perform orv.finite_amount(p_delta, 'a capital change');
  if p_account_id is not null then
    -- the account first: the lock orders two changes of it
    select balance into v_balance from public.capital_accounts
     where id = p_account_id and owner_id = p_owner for update;
    if not found then
      raise exception 'Capital account not found' using errcode = 'P0001';
    end if;
  end if;
  if p_delta = 0 then
    return v_balance;
  end if;
  if p_ledger then
    insert into public.capital_transactions (id, owner_id, account_id, transaction_type, amount,
      transaction_date, notes, reference_no)
    values (v_tx, p_owner, p_account_id, case when p_delta > 0 then 'injection' else 'drawing' end,
      abs(p_delta), coalesce(p_date, (now() at time zone 'utc')::date), nullif(trim(p_notes), ''),
      nullif(trim(p_reference), ''))
    on conflict (id) do nothing
    returning id into v_seen;
    if v_seen is null then
      if not exists (select 1 from public.capital_transactions t where t.id = v_tx and t.owner_id = p_owner) then
        raise exception 'unauthorized: that movement belongs to another business' using errcode = '42501';
      end if;
      return v_balance;
    end if;
  end if;
  if p_account_id is null then
    return null;
  end if;
  update public.capital_accounts set balance = greatest(0, balance + p_delta)
   where id = p_account_id and owner_id = p_owner
  returning balance into v_balance;
  return v_balance;
end
$$;
revoke all on function orv.capital_owner(), orv.finite_amount(numeric, text),
  orv.capital_move(uuid, uuid, numeric, boolean, text, text, date, uuid) from public;

-- The balance change every feature asks for. p_external: money from outside
-- the business's accounts, a ledger row with no account and no balance.
-- Notes, a reference, a date or a movement id make it a movement with its
-- ledger row ("injection" in, "drawing" out).
drop function if exists public.adjust_capital_balance(uuid, numeric, text, text);
create or replace function public.adjust_capital_balance(
  p_account_id        uuid,
  p_delta             numeric,
  p_notes             text default null,
  p_reference_no      text default null,
  p_transaction_date  date default null,
  p_movement_id       uuid default null,
  p_external          boolean default false)
returns numeric
language plpgsql volatile security definer set search_path = public, pg_temp as $$
declare
  v_owner uuid := orv.capital_owner();
  v_ledger boolean := p_movement_id is not null or p_transaction_date is not null
    or nullif(trim(p_notes), '') is not null or nullif(trim(p_reference_no), '') is not null;
begin
  if p_external then
    if not v_ledger or coalesce(p_delta, 0) = 0 then
      return null;
    end if;
    return orv.capital_move(v_owner, null, p_delta, true,
      '[External / Third-Party Source] ' || coalesce(nullif(trim(p_notes), ''), 'External Capital Out of Pocket'),
      coalesce(nullif(trim(p_reference_no), ''), 'EXT-SOURCE'), p_transaction_date, p_movement_id);
  end if;
  if p_account_id is null then
    raise exception 'Capital account not found' using errcode = 'P0001';
  end if;
  return orv.capital_move(v_owner, p_account_id, p_delta, v_ledger,
    case when v_ledger then coalesce(nullif(trim(p_notes), ''), 'Capital Movement') end,
    p_reference_no, p_transaction_date, p_movement_id);
end
$$;

-- The account form's balance correction: only when the stored balance is
-- still the one the form showed is it replaced, so a deposit made on
-- another device in between is not overwritten.
create or replace function public.set_capital_balance(
  p_account_id uuid,
  p_expected   numeric,
  p_balance    numeric)
returns numeric
language plpgsql volatile security definer set search_path = public, pg_temp as $$
declare
  v_owner uuid := orv.capital_owner();
  v_now numeric;
begin
  perform orv.finite_amount(p_expected, 'the balance read');
  if not orv.valid_amount(p_balance) then
    raise exception 'invalid amount: a balance must be a finite number, not below 0' using errcode = '22023';
  end if;
  select balance into v_now from public.capital_accounts
   where id = p_account_id and owner_id = v_owner for update;
  if not found then
    raise exception 'Capital account not found' using errcode = 'P0001';
  end if;
  if v_now <> p_expected then
    raise exception 'The balance changed to % since it was read. Reopen the account and try again.', v_now
      using errcode = 'P0001';
  end if;
  update public.capital_accounts set balance = p_balance where id = p_account_id;
  return p_balance;
end
$$;

-- Fixed assets -------------------------------------------------------------------

-- Registers a batch in one transaction: each asset with its book value equal
-- to its cost and, when a capital account funds it, the drawing of its cost.
-- Each entry carries the client's id; an id already registered (a replay) is
-- skipped, its drawing with it. Answers the rows.
create or replace function public.register_business_assets(p_assets jsonb)
returns setof public.business_assets
language plpgsql volatile security definer set search_path = public, pg_temp as $$
declare
  v_owner uuid := orv.capital_owner();
  e jsonb;
  v_id uuid;
  v_cost numeric;
  v_life numeric;
  v_account uuid;
  v_branch uuid;
  a public.business_assets;
begin
  if p_assets is null or jsonb_typeof(p_assets) <> 'array' or jsonb_array_length(p_assets) = 0 then
    raise exception 'Please enter asset details or add items to batch list first' using errcode = '22023';
  end if;
  for e in select x from jsonb_array_elements(p_assets) x loop
    v_id := coalesce(orv.as_uuid_or_null(e ->> 'id'), gen_random_uuid());
    select * into a from public.business_assets where id = v_id;
    if found then
      if a.owner_id <> v_owner then
        raise exception 'unauthorized: that asset belongs to another business' using errcode = '42501';
      end if;
      return next a;
      continue;
    end if;
    v_cost := orv.as_numeric(e ->> 'purchase_cost');
    if nullif(trim(e ->> 'asset_name'), '') is null or v_cost is null or v_cost <= 0
       or not orv.valid_amount(v_cost) or nullif(e ->> 'purchase_date', '') is null then
      raise exception 'Asset name, purchase cost, and date are required' using errcode = '22023';
    end if;
    v_life := coalesce(nullif(orv.as_numeric(e ->> 'useful_life_years'), 0), 5);
    v_account := orv.as_uuid_or_null(e ->> 'capital_account_id');
    v_branch := orv.as_uuid_or_null(e ->> 'branch_id');
    if v_branch is not null and not exists (select 1 from public.branches b where b.id = v_branch and b.owner_id = v_owner) then
      raise exception 'unauthorized: that branch belongs to another business' using errcode = '42501';
    end if;
    insert into public.business_assets (id, owner_id, branch_id, capital_account_id, asset_name, category,
      purchase_cost, purchase_date, useful_life_years, current_book_value, serial_number, status)
    values (v_id, v_owner, v_branch, v_account, trim(e ->> 'asset_name'), coalesce(nullif(e ->> 'category', ''), 'machinery'),
      v_cost, (e ->> 'purchase_date')::date, v_life, v_cost, nullif(trim(e ->> 'serial_number'), ''),
      coalesce(nullif(e ->> 'status', ''), 'active'))
    returning * into a;
    if v_account is not null then
      perform orv.capital_move(v_owner, v_account, -v_cost, true,
        format('Fixed Asset Acquisition: %s', a.asset_name), null, null, null);
    end if;
    return next a;
  end loop;
end
$$;

-- Edits an asset. The money follows what the record says funded it: the
-- same account pays (or gets back) only the difference in cost; a newly
-- linked account pays the whole cost, and an account no longer linked gets
-- its earlier drawing back. Saving without such a change moves no money.
-- The book value is left as it is.
create or replace function public.update_business_asset(p_asset_id uuid, p_changes jsonb)
returns public.business_assets
language plpgsql volatile security definer set search_path = public, pg_temp as $$
declare
  v_owner uuid := orv.capital_owner();
  old public.business_assets;
  a public.business_assets;
  c jsonb := coalesce(p_changes, '{}'::jsonb);
  v_cost numeric;
  v_account uuid;
  v_branch uuid;
begin
  select * into old from public.business_assets where id = p_asset_id and owner_id = v_owner for update;
  if not found then
    raise exception 'Asset not found' using errcode = 'P0001';
  end if;
  v_cost := case when c ? 'purchase_cost' then orv.as_numeric(c ->> 'purchase_cost') else old.purchase_cost end;
  if nullif(trim(coalesce(c ->> 'asset_name', old.asset_name)), '') is null or v_cost is null or v_cost <= 0
     or not orv.valid_amount(v_cost) or (c ? 'purchase_date' and nullif(c ->> 'purchase_date', '') is null) then
    raise exception 'Asset name, purchase cost, and date are required' using errcode = '22023';
  end if;
  v_account := case when c ? 'capital_account_id' then orv.as_uuid_or_null(c ->> 'capital_account_id') else old.capital_account_id end;
  v_branch := case when c ? 'branch_id' then orv.as_uuid_or_null(c ->> 'branch_id') else old.branch_id end;
  if v_branch is not null and not exists (select 1 from public.branches b where b.id = v_branch and b.owner_id = v_owner) then
    raise exception 'unauthorized: that branch belongs to another business' using errcode = '42501';
  end if;
  update public.business_assets set
    asset_name = trim(coalesce(c ->> 'asset_name', old.asset_name)),
    category = coalesce(nullif(c ->> 'category', ''), old.category),
    branch_id = v_branch,
    capital_account_id = v_account,
    purchase_cost = v_cost,
    purchase_date = coalesce(nullif(c ->> 'purchase_date', '')::date, old.purchase_date),
    useful_life_years = case when c ? 'useful_life_years'
      then coalesce(nullif(orv.as_numeric(c ->> 'useful_life_years'), 0), 5) else old.useful_life_years end,
    serial_number = case when c ? 'serial_number' then nullif(trim(c ->> 'serial_number'), '') else old.serial_number end,
    status = coalesce(nullif(c ->> 'status', ''), old.status)
  where id = p_asset_id
  returning * into a;

  if v_account is not distinct from old.capital_account_id then
    if v_account is not null and v_cost <> old.purchase_cost then
      perform orv.capital_move(v_owner, v_account, old.purchase_cost - v_cost, true,
        format('Asset Acquisition: %s (cost %s -> %s)', a.asset_name, old.purchase_cost, v_cost), null, null, null);
    end if;
  else
    if old.capital_account_id is not null
       and exists (select 1 from public.capital_accounts x where x.id = old.capital_account_id) then
      perform orv.capital_move(v_owner, old.capital_account_id, old.purchase_cost, true,
        format('Asset Funding Returned: %s', a.asset_name), null, null, null);
    end if;
    if v_account is not null then
      perform orv.capital_move(v_owner, v_account, -v_cost, true,
        format('Asset Acquisition: %s', a.asset_name), null, null, null);
    end if;
  end if;
  return a;
end
$$;

-- A maintenance log with its drawing and its expense, all or nothing. The
-- expense is a branch's: it is recorded under the asset's branch; an asset
-- with no branch gets no expense, and the answer says so. Answers
-- {id, expense_id, expense_recorded, capital_balance}; a replay of the same
-- id answers what is there and changes nothing.
create or replace function public.log_asset_maintenance(
  p_id                 uuid,
  p_asset_id           uuid,
  p_maintenance_type   text,
  p_service_date       date,
  p_cost               numeric default 0,
  p_service_provider   text default null,
  p_next_service_due   date default null,
  p_notes              text default null,
  p_capital_account_id uuid default null)
returns jsonb
language plpgsql volatile security definer set search_path = public, pg_temp as $$
declare
  v_owner uuid := orv.capital_owner();
  v_id uuid := coalesce(p_id, gen_random_uuid());
  v_cost numeric := coalesce(p_cost, 0);
  a public.business_assets;
  l public.asset_maintenance_logs;
  v_expense uuid;
  v_balance numeric;
begin
  select * into l from public.asset_maintenance_logs where id = v_id;
  if found then
    if l.owner_id <> v_owner then
      raise exception 'unauthorized: that maintenance log belongs to another business' using errcode = '42501';
    end if;
    return jsonb_build_object('id', l.id, 'replayed', true);
  end if;
  if not orv.valid_amount(v_cost) then
    raise exception 'invalid amount: a maintenance cost must be a finite number, not below 0' using errcode = '22023';
  end if;
  if p_asset_id is null or nullif(trim(p_maintenance_type), '') is null or p_service_date is null then
    raise exception 'Please select asset, type and date' using errcode = '22023';
  end if;
  select * into a from public.business_assets where id = p_asset_id and owner_id = v_owner;
  if not found then
    raise exception 'Asset not found' using errcode = 'P0001';
  end if;
  insert into public.asset_maintenance_logs (id, owner_id, asset_id, maintenance_type, service_date, cost,
    service_provider, next_service_due, notes)
  values (v_id, v_owner, a.id, trim(p_maintenance_type), p_service_date, v_cost,
    nullif(trim(p_service_provider), ''), p_next_service_due, nullif(trim(p_notes), ''));
  if p_capital_account_id is not null and v_cost > 0 then
    v_balance := orv.capital_move(v_owner, p_capital_account_id, -v_cost, true,
      format('Asset Maintenance: %s', coalesce(nullif(trim(a.asset_name), ''), 'Equipment Service')), null, null, null);
  end if;
  if a.branch_id is not null and v_cost > 0 then
    insert into public.expenses (owner_id, branch_id, category, description, amount, date, notes, account_id)
    values (v_owner, a.branch_id, 'Asset Maintenance & Repairs',
      'Asset Maintenance: ' || coalesce(nullif(trim(p_notes), ''), nullif(trim(p_service_provider), ''), 'Equipment repair'),
      v_cost, p_service_date,
      'Asset Maintenance: ' || coalesce(nullif(trim(p_notes), ''), nullif(trim(p_service_provider), ''), 'Equipment repair'),
      p_capital_account_id)
    returning id into v_expense;
  end if;
  return jsonb_build_object('id', v_id, 'expense_id', v_expense, 'expense_recorded', v_expense is not null,
    'asset_has_branch', a.branch_id is not null, 'capital_balance', v_balance);
end
$$;

-- Business loans -----------------------------------------------------------------

-- A repayment: its row, the loan's remaining balance lowered (never below 0,
-- "fully_paid" at 0) and, when a capital account pays it, the drawing; all or
-- nothing. The client's id makes a replay a no-op. Answers
-- {id, remaining_balance, status, capital_balance}.
create or replace function public.record_loan_repayment(
  p_id                 uuid,
  p_loan_id            uuid,
  p_amount             numeric,
  p_payment_date       date,
  p_payment_method     text default null,
  p_receipt_no         text default null,
  p_notes              text default null,
  p_capital_account_id uuid default null)
returns jsonb
language plpgsql volatile security definer set search_path = public, pg_temp as $$
declare
  v_owner uuid := orv.capital_owner();
  v_id uuid := coalesce(p_id, gen_random_uuid());
  l public.business_loans;
  r public.loan_repayments;
  v_balance numeric;
begin
  select * into r from public.loan_repayments where id = v_id;
  if found then
    if r.owner_id <> v_owner then
      raise exception 'unauthorized: that repayment belongs to another business' using errcode = '42501';
    end if;
    select * into l from public.business_loans where id = r.loan_id;
    return jsonb_build_object('id', r.id, 'remaining_balance', l.remaining_balance, 'status', l.status, 'replayed', true);
  end if;
  if p_loan_id is null or p_payment_date is null or p_amount is null then
    raise exception 'Please select loan, amount and date' using errcode = '22023';
  end if;
  if not orv.valid_amount(p_amount) or p_amount = 0 then
    raise exception 'invalid amount: a repayment must be a finite number above 0' using errcode = '22023';
  end if;
  select * into l from public.business_loans where id = p_loan_id and owner_id = v_owner for update;
  if not found then
    raise exception 'Loan record not found' using errcode = 'P0001';
  end if;
  insert into public.loan_repayments (id, owner_id, loan_id, amount_paid, payment_date, payment_method, receipt_no, notes)
  values (v_id, v_owner, l.id, p_amount, p_payment_date, nullif(trim(p_payment_method), ''),
    nullif(trim(p_receipt_no), ''), nullif(trim(p_notes), ''));
  update public.business_loans
     set remaining_balance = greatest(0, remaining_balance - p_amount),
         status = case when greatest(0, remaining_balance - p_amount) = 0 then 'fully_paid' else 'active' end
   where id = l.id
  returning * into l;
  if p_capital_account_id is not null then
    v_balance := orv.capital_move(v_owner, p_capital_account_id, -p_amount, true,
      format('Loan Installment Repayment: %s', l.lender_name), nullif(trim(p_receipt_no), ''), p_payment_date, null);
  end if;
  return jsonb_build_object('id', v_id, 'remaining_balance', l.remaining_balance, 'status', l.status,
    'capital_balance', v_balance);
end
$$;

revoke all on function public.adjust_capital_balance(uuid, numeric, text, text, date, uuid, boolean),
  public.set_capital_balance(uuid, numeric, numeric),
  public.register_business_assets(jsonb), public.update_business_asset(uuid, jsonb),
  public.log_asset_maintenance(uuid, uuid, text, date, numeric, text, date, text, uuid),
  public.record_loan_repayment(uuid, uuid, numeric, date, text, text, text, uuid) from public, anon;
grant execute on function public.adjust_capital_balance(uuid, numeric, text, text, date, uuid, boolean),
  public.set_capital_balance(uuid, numeric, numeric),
  public.register_business_assets(jsonb), public.update_business_asset(uuid, jsonb),
  public.log_asset_maintenance(uuid, uuid, text, date, numeric, text, date, text, uuid),
  public.record_loan_repayment(uuid, uuid, numeric, date, text, text, text, uuid) to authenticated, service_role;

-- Guards on direct writes ---------------------------------------------------------

create or replace function orv.trg_capital_balance_guard() returns trigger
language plpgsql set search_path = orv, public, pg_temp as $$
begin
  if orv.client_context() and tg_op = 'UPDATE' and new.balance is distinct from old.balance then
    raise exception 'unauthorized: a capital balance changes only through a deposit, a withdrawal or a balance correction'
      using errcode = '42501';
  end if;
  return new;
end
$$;
create or replace trigger orv_16_capital_balance_guard before update on public.capital_accounts
  for each row execute function orv.trg_capital_balance_guard();

-- A loan starts owing its principal; afterwards only repayments lower it.
create or replace function orv.trg_loan_balance_guard() returns trigger
language plpgsql set search_path = orv, public, pg_temp as $$
begin
  if not orv.client_context() then
    return new;
  end if;
  if tg_op = 'INSERT' then
    new.remaining_balance := new.principal_amount;
    new.status := 'active';
  elsif new.remaining_balance is distinct from old.remaining_balance then
    raise exception 'unauthorized: a loan balance changes only through a repayment' using errcode = '42501';
  end if;
  return new;
end
$$;
create or replace trigger orv_16_loan_balance_guard before insert or update on public.business_loans
  for each row execute function orv.trg_loan_balance_guard();
