-- Till sessions (cash_drawer) and cash moved in or out of them
-- (cash_transactions).
--
-- A session is opened, receives movements while open, and is closed once
-- against a physical count. The figures a closed session stores (the count
-- and the cash expected at that moment) are what the owner was sent; they
-- never change afterwards, so a later sale of the same day cannot rewrite
-- the variance of a till already closed.

-- The business day of an owner: the calendar date in the business's own
-- time zone (profiles.timezone), Africa/Dar_es_Salaam when none or an
-- unknown one is set.
create or replace function orv.business_timezone(p_owner_id uuid) returns text
language sql stable security definer set search_path = orv, public, pg_temp as $$
  select coalesce(
    (select p.timezone from public.profiles p
      where p.id = p_owner_id
        and exists (select 1 from pg_timezone_names z where z.name = p.timezone)),
    'Africa/Dar_es_Salaam')
$$;

create or replace function orv.business_today(p_owner_id uuid) returns date
language sql stable set search_path = orv, public, pg_temp as $$
  select (now() at time zone orv.business_timezone(p_owner_id))::date
$$;

create or replace function orv.trg_cash_drawer_guard() returns trigger
language plpgsql set search_path = orv, public, pg_temp as $$
begin
  if tg_op = 'INSERT' then
    -- a session starts open and uncounted, dated by the business's day
    new.status := 'open';
    new.closing_cash := null;
    new.expected_cash := null;
    new.discrepancy_note := null;
    new.closed_at := null;
    if new.date is null then
      new.date := orv.business_today(new.owner_id);
    end if;
    return new;
  end if;

  if old.status = 'closed' then
    if new.status is distinct from old.status
       or new.closing_cash is distinct from old.closing_cash
       or new.expected_cash is distinct from old.expected_cash
       or new.opening_float is distinct from old.opening_float
       or new.closed_at is distinct from old.closed_at
       or new.date is distinct from old.date then
      raise exception 'invalid till session: it is closed and its count can no longer change'
        using errcode = '22023';
    end if;
    return new;
  end if;

  if new.status = 'closed' then
    if new.closing_cash is null or new.expected_cash is null then
      raise exception 'invalid till session: closing needs the counted and the expected cash'
        using errcode = '22023';
    end if;
    -- the moment of closing is the server's
    new.closed_at := clock_timestamp();
  elsif new.closing_cash is not null or new.expected_cash is not null or new.closed_at is not null then
    raise exception 'invalid till session: a count is stored only when the session is closed'
      using errcode = '22023';
  end if;
  return new;
end
$$;

drop trigger if exists orv_30_cash_drawer_guard on public.cash_drawer;
create trigger orv_30_cash_drawer_guard before insert or update on public.cash_drawer
  for each row execute function orv.trg_cash_drawer_guard();

-- Cash moves only through an open till.
create or replace function orv.trg_cash_transaction_guard() returns trigger
language plpgsql set search_path = orv, public, pg_temp as $$
declare
  v_status text;
begin
  select d.status into v_status from public.cash_drawer d where d.id = new.drawer_id;
  if v_status is distinct from 'open' then
    raise exception 'invalid cash movement: No open till session found' using errcode = '22023';
  end if;
  return new;
end
$$;

drop trigger if exists orv_30_cash_transaction_guard on public.cash_transactions;
create trigger orv_30_cash_transaction_guard before insert or update on public.cash_transactions
  for each row execute function orv.trg_cash_transaction_guard();

grant execute on function orv.business_timezone(uuid), orv.business_today(uuid) to authenticated, service_role;
