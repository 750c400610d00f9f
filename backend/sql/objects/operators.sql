-- Operators of the platform: who is one (orv.operators), their keyword,
-- the portal passcode and the checks the sign-in and the portal call.

create or replace function orv.is_operator(p_uid uuid default auth.uid())
returns boolean
language sql stable security definer set search_path = orv, pg_temp as $$
  select p_uid is not null and exists (select 1 from orv.operators where user_id = p_uid)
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

create or replace function public.is_sys_admin() returns boolean
language sql stable security definer set search_path = public, pg_temp as $$
  select orv.is_operator(auth.uid())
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

-- Who may call these ----------------------------------------------------------

revoke all on function orv.is_operator(uuid) from public;
grant execute on function orv.is_operator(uuid) to anon, authenticated, service_role;
revoke all on function
  orv.set_portal_passcode(text),
  orv.set_operator(text, text),
  orv.setting_matches(text, text)
  from public;
grant execute on function
  orv.set_portal_passcode(text),
  orv.set_operator(text, text)
  to service_role;
revoke all on function
  public.is_sys_admin(),
  public.verify_sys_admin(text),
  public.register_sysadmin_session(text),
  public.validate_admin_portal_passcode(text),
  public.validate_admin_portal_access(integer, text)
  from public;
grant execute on function
  public.validate_admin_portal_passcode(text),
  public.validate_admin_portal_access(integer, text),
  public.is_sys_admin()
  to anon, authenticated, service_role;
grant execute on function
  public.verify_sys_admin(text),
  public.register_sysadmin_session(text)
  to authenticated, service_role;
