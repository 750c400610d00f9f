-- Capital accounts: the balance changes in one atomic add.

-- A balance changes only by balance + delta on the server. A drawing larger
-- than the balance leaves it at 0; the ledger row keeps the full amount.
-- With notes or a reference a capital transaction is written as well
-- ("injection" for money in, "drawing" for money out).
create or replace function public.adjust_capital_balance(
  p_account_id    uuid,
  p_delta         numeric,
  p_notes         text default null,
  p_reference_no  text default null)
returns numeric
language plpgsql volatile security definer set search_path = public, pg_temp as $$
declare
  v_owner uuid := orv.main_store_owner();
  v_balance numeric;
begin
  if p_delta is null or p_delta = 'NaN'::numeric or abs(p_delta) >= 'Infinity'::numeric then
    raise exception 'invalid amount: a capital change must be a finite number' using errcode = '22023';
  end if;
  update public.capital_accounts set balance = greatest(0, balance + p_delta)
   where id = p_account_id and owner_id = v_owner
  returning balance into v_balance;
  if not found then
    raise exception 'Capital account not found' using errcode = 'P0002';
  end if;
  if p_delta <> 0 and (nullif(trim(p_notes), '') is not null or nullif(trim(p_reference_no), '') is not null) then
    insert into public.capital_transactions (owner_id, account_id, transaction_type, amount, notes, reference_no)
    values (v_owner, p_account_id, case when p_delta > 0 then 'injection' else 'drawing' end,
            abs(p_delta), nullif(trim(p_notes), ''), nullif(trim(p_reference_no), ''));
  end if;
  return v_balance;
end
$$;

-- Who may call these ----------------------------------------------------------

revoke all on function public.adjust_capital_balance(uuid, numeric, text, text) from public, anon;
grant execute on function public.adjust_capital_balance(uuid, numeric, text, text) to authenticated, service_role;
