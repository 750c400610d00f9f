-- The branch's ledger of other income, loans given and received, and
-- repayments (`loans`). Records are written directly (no approval step);
-- the client's id is the row's id, so a record whose answer was lost and
-- its queued replay are one record.

create or replace function public.create_loan(
  p_branch_id     uuid,
  p_type          text,
  p_party         text,
  p_amount        numeric,
  p_notes         text default null,
  p_client_tx_id  text default null)
returns public.loans
language plpgsql volatile security definer set search_path = public, pg_temp as $$
declare
  v_uid  uuid := auth.uid();
  b      public.branches;
  v_tx   uuid;
  v_type text := coalesce(nullif(trim(coalesce(p_type, '')), ''), 'income');
  l      public.loans;
begin
  b := orv.branch_for_recording(v_uid, p_branch_id, 'ledger records');
  v_tx := orv.claim_client_tx('loan', p_client_tx_id);
  if v_tx is not null then
    select * into l from public.loans where id = v_tx;
    if found then
      if l.branch_id is distinct from b.id then
        raise exception 'invalid client transaction id: already used by another record' using errcode = '22023';
      end if;
      return l;
    end if;
  end if;
  if v_type not in ('income', 'loan_given', 'loan_received', 'repayment') then
    raise exception 'invalid type: %', v_type using errcode = '22023';
  end if;
  if not orv.valid_amount(p_amount) or p_amount <= 0 then
    raise exception 'invalid amount: the amount must be a positive number' using errcode = '22023';
  end if;
  insert into public.loans (id, owner_id, branch_id, type, party, amount, notes)
  values (coalesce(v_tx, gen_random_uuid()), b.owner_id, b.id, v_type,
          coalesce(nullif(trim(coalesce(p_party, '')), ''), 'Unknown'), p_amount,
          nullif(trim(coalesce(p_notes, '')), ''))
  returning * into l;
  return l;
end
$$;
revoke all on function public.create_loan(uuid, text, text, numeric, text, text) from public, anon;
grant execute on function public.create_loan(uuid, text, text, numeric, text, text) to authenticated, service_role;
