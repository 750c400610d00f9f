-- The owner's account settings and the activity log: which profile columns
-- a client may write, the deletion request and its cancel, and the rules of
-- a log line.

-- A client (the owner's settings page) writes the business profile, never
-- the account's lifecycle: whether it waits for deletion, when, why, and the
-- operator's legal hold. Those change only through request_account_deletion,
-- cancel_account_deletion and the operator's procedures (all security
-- definer, so they are not a client here). A settings page left open since
-- before an operator's restore therefore cannot write the old state back.
create or replace function orv.trg_profile_guard() returns trigger
language plpgsql set search_path = orv, public, pg_temp as $$
declare
  lifecycle constant text[] := array['status', 'deletion_requested_at', 'deletion_scheduled_for',
    'deletion_reason', 'deletion_frozen', 'deletion_freeze_reason'];
  c text;
begin
  if not orv.client_context() then
    return new;
  end if;
  -- a new profile starts active with no deletion pending (an upsert is an
  -- insert first, so this also answers an upsert onto an existing row)
  if tg_op = 'INSERT' then
    if new.status is distinct from 'active' or new.deletion_requested_at is not null
       or new.deletion_scheduled_for is not null or new.deletion_reason is not null
       or new.deletion_frozen is distinct from false or new.deletion_freeze_reason is not null then
      raise exception 'unauthorized: the account status and deletion fields change only through the account deletion procedures'
        using errcode = '42501';
    end if;
    return new;
  end if;
  foreach c in array lifecycle loop
    if to_jsonb(new) -> c is distinct from to_jsonb(old) -> c then
      raise exception 'unauthorized: % changes only through the account deletion procedures', c
        using errcode = '42501';
    end if;
  end loop;
  return new;
end
$$;

create or replace trigger orv_20_profile_guard before insert or update on public.profiles
  for each row execute function orv.trg_profile_guard();

-- The owner asks for the business to be deleted: the account waits 30 days
-- (the operator's purge comes after), and the branches are paused so their
-- managers cannot sign in meanwhile. Asking again keeps the first dates, so
-- a second click does not push the purge back. Answers the profile row.
create or replace function public.request_account_deletion(p_reason text default null)
returns jsonb
language plpgsql volatile security definer set search_path = public, pg_temp as $$
declare
  v_uid uuid := auth.uid();
  v_reason text := left(coalesce(nullif(trim(coalesce(p_reason, '')), ''), 'User requested deletion'), 500);
  p public.profiles;
begin
  if orv.my_role() is distinct from 'owner' then
    raise exception 'unauthorized: only the business owner may ask for the account to be deleted'
      using errcode = '42501';
  end if;
  update public.profiles
     set status = 'deletion_requested',
         deletion_requested_at = case when status = 'deletion_requested' and deletion_requested_at is not null
                                      then deletion_requested_at else now() end,
         deletion_scheduled_for = case when status = 'deletion_requested' and deletion_scheduled_for is not null
                                       then deletion_scheduled_for else now() + interval '30 days' end,
         deletion_reason = v_reason
   where id = v_uid
  returning * into p;
  if not found then
    raise exception 'Profile not found' using errcode = 'P0002';
  end if;
  update public.branches set is_active = false where owner_id = v_uid and is_active;
  return to_jsonb(p);
end
$$;

-- The owner takes the request back within the grace period: the account is
-- active again and so are its branches. The operator's legal hold is the
-- operator's to lift and stays as it is. Answers the profile row.
create or replace function public.cancel_account_deletion()
returns jsonb
language plpgsql volatile security definer set search_path = public, pg_temp as $$
declare
  v_uid uuid := auth.uid();
  p public.profiles;
begin
  if orv.my_role() is distinct from 'owner' then
    raise exception 'unauthorized: only the business owner may reactivate the account'
      using errcode = '42501';
  end if;
  update public.profiles
     set status = 'active', deletion_requested_at = null, deletion_scheduled_for = null,
         deletion_reason = null
   where id = v_uid
  returning * into p;
  if not found then
    raise exception 'Profile not found' using errcode = 'P0002';
  end if;
  update public.branches set is_active = true where owner_id = v_uid and not is_active;
  return to_jsonb(p);
end
$$;

revoke all on function public.request_account_deletion(text), public.cancel_account_deletion() from public, anon;
grant execute on function public.request_account_deletion(text), public.cancel_account_deletion()
  to authenticated, service_role;

-- A log line names who wrote it and when, from the session and the clock,
-- never from what the client sends.
create or replace function orv.trg_activity_log_fill() returns trigger
language plpgsql set search_path = orv, public, pg_temp as $$
begin
  if orv.client_context() then
    new.actor_id := auth.uid();
    new.actor_email := orv.owner_email(auth.uid());
    new.created_at := now();
  end if;
  return new;
end
$$;

create or replace trigger orv_20_activity_log_fill before insert on public.activity_log
  for each row execute function orv.trg_activity_log_fill();
