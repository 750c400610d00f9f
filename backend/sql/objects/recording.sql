-- What every recording procedure (sales, expenses, and those to come) does
-- first: check the caller's right on the branch, claim the client's
-- transaction id. Every procedure is one transaction (the service wraps each
-- call in one).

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

-- One claim of a client transaction id for every recording procedure.
-- A device that recorded something offline replays it with the id it gave
-- it first; the procedure must find an earlier recording of that id, and two
-- replays arriving at once must not both miss it. Sales and expenses each
-- did this themselves; now both call orv.claim_client_tx, which checks the id
-- and holds a transaction lock on it (per kind) until the caller commits, so
-- the caller's own lookup that follows is race-free. Later recording
-- procedures (returns, payments) use the same claim.
create or replace function orv.claim_client_tx(p_kind text, p_client_tx_id text) returns uuid
language plpgsql volatile set search_path = orv, public, pg_temp as $$
declare
  v_tx uuid;
begin
  if p_client_tx_id is null or p_client_tx_id = '' then
    return null;
  end if;
  v_tx := orv.as_uuid(p_client_tx_id);
  if v_tx is null then
    raise exception 'invalid client transaction id' using errcode = '22023';
  end if;
  perform pg_advisory_xact_lock(hashtextextended(p_kind || ':' || v_tx::text, 0));
  return v_tx;
end
$$;

-- The moment a creation happened, as the device that made it says. A sale or
-- an expense recorded offline is replayed later and must still count on the
-- day it was made; a device clock that is far ahead, or a moment older than
-- any queue entry is kept, is not believed and the server's own time is used.
create or replace function orv.client_moment(p_at timestamptz) returns timestamptz
language sql stable as $$
  select case when p_at is not null and p_at <= now() + interval '5 minutes'
                   and p_at >= now() - interval '30 days'
              then p_at else now() end
$$;
grant execute on function orv.client_moment(timestamptz) to authenticated, service_role;

-- Who may call these ----------------------------------------------------------

revoke all on function orv.branch_for_recording(uuid, uuid, text) from public;
revoke all on function orv.claim_client_tx(text, text) from public;
