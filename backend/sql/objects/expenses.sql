-- Expenses recorded by the branch (or by an approved request).

-- Records one expense; a repeated p_client_tx_id returns the first one. The
-- new row's id is the client transaction id, so the device keeps its id.
-- p_created_at is the moment the device made it (an expense queued offline
-- counts on its own day), kept within orv.client_moment's window.
drop function if exists public.create_expense(uuid, text, text, numeric, text);

create or replace function public.create_expense(
  p_branch_id     uuid,
  p_category      text,
  p_description   text,
  p_amount        numeric,
  p_client_tx_id  text default null,
  p_created_at    timestamptz default null)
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
  v_tx := orv.claim_client_tx('expense', p_client_tx_id);
  if v_tx is not null then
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
  insert into public.expenses (id, branch_id, owner_id, category, description, amount, client_tx_id, created_at)
  values (coalesce(v_tx, gen_random_uuid()), b.id, b.owner_id,
          coalesce(nullif(trim(p_category), ''), 'other'), nullif(p_description, ''), p_amount, v_tx,
          orv.client_moment(p_created_at))
  returning * into x;
  return x;
end
$$;

-- Who may call these ----------------------------------------------------------

revoke all on function public.create_expense(uuid, text, text, numeric, text, timestamptz) from public;
grant execute on function public.create_expense(uuid, text, text, numeric, text, timestamptz) to authenticated, service_role;
