-- Sign-in helpers: the claims of the request (auth.uid() and auth.jwt()
-- stay in 0001_platform.sql, because column defaults of the migrations call
-- them), the sign-in role check, throttles of guessable inputs, and the
-- profile a new owner account gets.

create or replace function auth.role() returns text
language sql stable as $$
  select coalesce(auth.jwt() ->> 'role', 'anon')
$$;

create or replace function auth.email() returns text
language sql stable as $$
  select auth.jwt() ->> 'email'
$$;

-- Sliding-window counters for guessable inputs (keywords, passcodes, e-mails).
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

create or replace trigger orv_new_user_profile after insert on auth.users
  for each row execute function orv.trg_new_user_profile();

-- The network address of the request's client, as the service saw the
-- socket (a per-request setting only the service sets); null outside a
-- request (psql, server jobs).
create or replace function orv.request_peer() returns text
language sql stable as $$
  select nullif(current_setting('request.peer', true), '')
$$;

-- Who may call these ----------------------------------------------------------

grant execute on function
  auth.role(),
  auth.email()
  to anon, authenticated, service_role;
revoke all on function
  orv.rate_exceeded(text, integer, interval),
  orv.rate_note(text)
  from public;
revoke all on function public.validate_user_login_role(text) from public;
grant execute on function public.validate_user_login_role(text) to authenticated, service_role;
grant execute on function orv.request_peer() to anon, authenticated, service_role;
