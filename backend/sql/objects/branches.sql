-- Branches: the row guard (what a client and a manager may write), the PIN,
-- manager accounts, creating and closing a branch, and the manager's access
-- request.

-- A PIN is hashed by the branch trigger and stored by trg_branch_pin_store;
-- the helper that once wrote it directly had no caller left and let any
-- holder of its grant set any branch's PIN, so it is gone (also from
-- databases that still have it).
drop function if exists orv.set_branch_pin(uuid, text);

create or replace function orv.claim_manager_grant(p_user_id uuid, p_owner_id uuid, p_branch_id uuid)
returns boolean
language plpgsql security definer set search_path = orv, public, pg_temp as $$
begin
  update orv.manager_grants g set branch_id = p_branch_id
   where g.user_id = p_user_id and g.owner_id = p_owner_id
     and (g.branch_id is null or g.branch_id = p_branch_id);
  return found;
end
$$;

create or replace function orv.owner_email(p_owner_id uuid) returns text
language sql stable security definer set search_path = orv, public, pg_temp as $$
  select u.email from auth.users u where u.id = p_owner_id
$$;

-- What a client may write to a branch row. The owner e-mail comes from the
-- owner's account and created_at from the clock; a written PIN is hashed
-- into a transaction-local setting (stored by trg_branch_pin_store once the
-- row is really written); manager accounts are bound only through
-- create_branch_manager; a manager may change only the branch profile, and
-- their PIN write is refused before the PIN is hashed (the comparison below
-- cannot see it: the column always reads null).
create or replace function orv.trg_branch_guard() returns trigger
language plpgsql set search_path = orv, public, pg_temp as $$
declare
  client boolean := orv.client_context();
  role_now text;
  -- the branch profile a manager may edit from the branch settings
  editable constant text[] := array['phone', 'email', 'address', 'branch_reg_no', 'branch_tin',
    'tax_rate', 'opening_time', 'closing_time', 'low_stock_notifications', 'avatar_url',
    'theme', 'has_seen_branch_tour', 'invoice_settings', 'branch_code', 'updated_at'];
begin
  role_now := case when client then orv.my_role() end;
  if role_now = 'branch' and new.pin is not null then
    raise exception 'unauthorized: the branch PIN is set by the owner' using errcode = '42501';
  end if;
  if new.pin is not null then
    if length(new.pin) <> 6 then
      raise exception 'Invalid PIN. It must be exactly 6 digits.' using errcode = '22023';
    end if;
    perform set_config(orv.pin_stash_name(new.id), crypt(new.pin, gen_salt('bf')), true);
    new.pin := null;
  end if;
  new.owner_email := orv.owner_email(new.owner_id);
  if client then
    new.created_at := case when tg_op = 'INSERT' then now() else old.created_at end;
  end if;
  if new.preferences is null or new.preferences = '{}'::jsonb then
    new.preferences := '{"inventory_add": false, "inventory_update": false, "expenses_add": false, "sales_add": true, "customers_add": false}'::jsonb;
  end if;
  if not client then
    return new;
  end if;

  if tg_op = 'INSERT' then
    if new.manager_id is not null
       and not orv.claim_manager_grant(new.manager_id, new.owner_id, new.id) then
      raise exception 'unauthorized: manager accounts are assigned by create_branch_manager'
        using errcode = '42501';
    end if;
    return new;
  end if;

  if new.manager_id is distinct from old.manager_id then
    if new.manager_id is null or not orv.claim_manager_grant(new.manager_id, old.owner_id, new.id) then
      raise exception 'unauthorized: manager accounts are assigned by create_branch_manager'
        using errcode = '42501';
    end if;
  end if;
  if new.manager_email is distinct from old.manager_email and new.manager_id is not distinct from old.manager_id then
    raise exception 'unauthorized: the manager''s sign-in e-mail changes only with its account'
      using errcode = '42501';
  end if;
  if role_now = 'branch' then
    if old.id is distinct from orv.my_branch_id()
       or (to_jsonb(new) - editable - 'pin' - 'owner_email')
          is distinct from (to_jsonb(old) - editable - 'pin' - 'owner_email') then
      raise exception 'unauthorized: a branch manager may change only the branch profile'
        using errcode = '42501';
    end if;
  end if;
  return new;
end
$$;

create or replace function orv.trg_branch_deleted() returns trigger
language plpgsql security definer set search_path = orv, public, pg_temp as $$
begin
  delete from orv.branch_pins where branch_id = old.id;
  delete from orv.manager_grants where branch_id = old.id;
  return old;
end
$$;

create or replace trigger orv_20_branch_guard before insert or update on public.branches
  for each row execute function orv.trg_branch_guard();

create or replace trigger orv_80_branch_deleted after delete on public.branches
  for each row execute function orv.trg_branch_deleted();

-- Creates a branch manager's sign-in account for the calling owner and
-- returns its id. The account manages nothing until a branch names it: the
-- owner's next branch insert with this manager_id claims it, or p_branch_id
-- binds it here at once. Calling again with the same e-mail before it is
-- bound sets the new password on the same account (a retried branch form).
create or replace function public.create_branch_manager(
  mgr_email     text,
  mgr_password  text,
  mgr_meta      jsonb default '{}'::jsonb,
  p_branch_id   uuid default null)
returns uuid
language plpgsql volatile security definer set search_path = public, pg_temp as $$
declare
  v_uid   uuid := auth.uid();
  idn     record;
  v_email text := lower(trim(mgr_email));
  v_id    uuid;
  v_grant orv.manager_grants;
begin
  select * into idn from orv.identity(v_uid);
  if idn.role is distinct from 'owner' then
    raise exception 'unauthorized: only a business owner can create branch managers' using errcode = '42501';
  end if;
  if v_email is null or v_email !~ '^[^@\s]+@[^@\s]+\.[^@\s]+$' then
    raise exception 'invalid e-mail address' using errcode = '22023';
  end if;
  if mgr_password is null or length(mgr_password) < 6 then
    raise exception 'invalid password: at least 6 characters' using errcode = '22023';
  end if;
  if p_branch_id is not null and not exists (
       select 1 from public.branches where id = p_branch_id and owner_id = v_uid) then
    raise exception 'unauthorized: not your branch' using errcode = '42501';
  end if;

  select u.id into v_id from auth.users u where lower(u.email) = v_email for update;
  if v_id is not null then
    select * into v_grant from orv.manager_grants where user_id = v_id;
    if v_grant.user_id is null or v_grant.owner_id <> v_uid or v_grant.branch_id is not null then
      raise exception 'invalid e-mail: a user with this email address has already been registered'
        using errcode = '23505';
    end if;
    update auth.users
       set encrypted_password = crypt(mgr_password, gen_salt('bf')),
           raw_user_meta_data = coalesce(mgr_meta, '{}'::jsonb) || '{"role": "branch_manager"}'::jsonb,
           updated_at = now()
     where id = v_id;
  else
    insert into auth.users (email, encrypted_password, email_confirmed_at,
                            raw_user_meta_data, raw_app_meta_data)
    values (v_email, crypt(mgr_password, gen_salt('bf')), now(),
            coalesce(mgr_meta, '{}'::jsonb) || '{"role": "branch_manager"}'::jsonb,
            jsonb_build_object('provider', 'email', 'providers', jsonb_build_array('email'),
                               'role', 'branch_manager', 'owner_id', v_uid))
    returning id into v_id;
    insert into orv.manager_grants (user_id, owner_id) values (v_id, v_uid);
  end if;

  if p_branch_id is not null then
    update orv.manager_grants set branch_id = p_branch_id where user_id = v_id;
    update public.branches set manager_id = v_id, manager_email = v_email where id = p_branch_id;
  end if;
  return v_id;
end
$$;

-- Sets a new password for the manager of one of the caller's own branches.
create or replace function public.reset_branch_manager_password(mgr_id uuid, new_password text)
returns boolean
language plpgsql volatile security definer set search_path = public, pg_temp as $$
declare
  v_uid uuid := auth.uid();
begin
  if orv.my_role() is distinct from 'owner' or not exists (
       select 1 from public.branches b where b.manager_id = mgr_id and b.owner_id = v_uid) then
    raise exception 'unauthorized: that account does not manage one of your branches' using errcode = '42501';
  end if;
  if new_password is null or length(new_password) < 6 then
    raise exception 'invalid password: at least 6 characters' using errcode = '22023';
  end if;
  update auth.users set encrypted_password = crypt(new_password, gen_salt('bf')), updated_at = now()
   where id = mgr_id;
  -- whoever knew the old password is signed out
  if to_regclass('auth.sessions') is not null then
    execute 'update auth.sessions set revoked_at = now() where user_id = $1 and revoked_at is null' using mgr_id;
  end if;
  return true;
end
$$;

-- Closing a branch gives its main-store stock back with movements, removes
-- its rows and its manager's account.
create or replace function public.delete_branch_cascade(p_branch_id uuid) returns jsonb
language plpgsql volatile security definer set search_path = public, pg_temp as $$
declare
  v_uid uuid := auth.uid();
  b public.branches;
  back record;
  v_units numeric := 0;
  v_prev numeric;
begin
  if orv.my_role() is distinct from 'owner' then
    raise exception 'unauthorized: not your branch' using errcode = '42501';
  end if;
  select * into b from public.branches where id = p_branch_id for update;
  if not found or b.owner_id <> v_uid then
    return jsonb_build_object('success', false, 'error', 'Branch not found.');
  end if;

  -- main-store stock held by the branch goes back, one movement per item
  for back in
    select i.central_item_id, min(i.name) as name, sum(i.quantity) as units
      from public.inventory i
      join public.central_inventory c on c.id = i.central_item_id and c.owner_id = b.owner_id
     where i.branch_id = b.id and i.quantity > 0
       and coalesce(i.item_type, 'product') <> 'service' and not coalesce(i.is_service, false)
     group by i.central_item_id
     order by i.central_item_id
  loop
    update public.central_inventory set main_store_stock = main_store_stock + back.units
     where id = back.central_item_id
    returning main_store_stock - back.units into v_prev;
    insert into public.stock_movements (owner_id, branch_id, central_item_id, item_name, movement_type,
      quantity, previous_quantity, new_quantity, source_branch_id, reference_no, notes)
    values (b.owner_id, null, back.central_item_id, back.name, 'return_to_main', back.units,
      v_prev, v_prev + back.units, b.id, 'BRANCH-CLOSE-' || upper(left(b.id::text, 8)),
      format('Returned to the main store when branch %s was deleted', b.name));
    v_units := v_units + back.units;
  end loop;

  -- the branch's own ledger goes with it (its branch_id would otherwise
  -- turn to null and read as main-store movements)
  delete from public.stock_movements where branch_id = b.id;
  delete from public.branches where id = b.id;
  if b.manager_id is not null then
    -- its account has nothing left to manage: sign-in and sessions end here
    delete from auth.users where id = b.manager_id
      and raw_app_meta_data ->> 'role' = 'branch_manager';
  end if;
  return jsonb_build_object('success', true, 'reassigned_units', v_units);
end
$$;

-- The branch manager's access request. Limited per client address (the
-- service passes the socket's address) and per owner e-mail, so anonymous
-- callers cannot use the limit up for everybody; the owner is the account
-- with that e-mail that owns branches.
create or replace function public.request_branch_access(
  p_owner_email      text,
  p_branch_name      text,
  p_requester_email  text default null)
returns jsonb
language plpgsql volatile security definer set search_path = public, pg_temp as $$
declare
  v_email  text := lower(trim(p_owner_email));
  v_bucket text := 'access_request:' || lower(trim(coalesce(p_owner_email, '')));
  v_peer   text := orv.request_peer();
  v_owner  uuid;
  b public.branches;
  v_id uuid;
begin
  if orv.rate_exceeded(v_bucket, 5, interval '10 minutes')
     or (v_peer is not null
         and orv.rate_exceeded('access_request_from:' || v_peer, 30, interval '10 minutes')) then
    raise exception 'Too many requests. Please try again later.' using errcode = 'P0001';
  end if;
  perform orv.rate_note(v_bucket);
  if v_peer is not null then
    perform orv.rate_note('access_request_from:' || v_peer);
  end if;
  if v_email is null or v_email = '' or coalesce(trim(p_branch_name), '') = '' then
    return jsonb_build_object('success', false, 'error', 'Please enter Owner Email and Branch Name');
  end if;
  select u.id into v_owner from auth.users u
   where lower(u.email) = v_email
     and exists (select 1 from public.branches x where x.owner_id = u.id);
  if v_owner is null then
    return jsonb_build_object('success', false, 'error', 'Owner email not found.');
  end if;
  select * into b from public.branches
   where owner_id = v_owner and lower(name) = lower(trim(p_branch_name))
   order by created_at limit 1;
  if not found then
    return jsonb_build_object('success', false, 'error', 'Branch not found.');
  end if;
  select id into v_id from public.access_requests
   where branch_id = b.id and status = 'pending' limit 1;
  if v_id is null then
    insert into public.access_requests (branch_id, owner_id, requester_email, branch_name, phone, status)
    values (b.id, b.owner_id, coalesce(nullif(trim(p_requester_email), ''), trim(p_owner_email)),
            b.name, b.phone, 'pending')
    returning id into v_id;
  end if;
  return jsonb_build_object('success', true, 'id', v_id);
end
$$;

-- The PIN is stored only once its row was really written (an insert that
-- hits an existing id with ON CONFLICT DO NOTHING must not replace that
-- other branch's PIN): the BEFORE trigger hashes it into a transaction-local
-- setting named after the row id, the AFTER trigger (which never fires for a
-- skipped row) moves it into orv.branch_pins.
create or replace function orv.pin_stash_name(p_branch_id uuid) returns text
language sql immutable as $$
  select 'orv.pin_' || replace(p_branch_id::text, '-', '')
$$;

create or replace function orv.trg_branch_pin_store() returns trigger
language plpgsql security definer set search_path = orv, public, pg_temp as $$
declare
  v_name text := orv.pin_stash_name(new.id);
  v_hash text := nullif(current_setting(v_name, true), '');
begin
  if v_hash is not null then
    insert into orv.branch_pins (branch_id, pin_hash) values (new.id, v_hash)
    on conflict (branch_id) do update set pin_hash = excluded.pin_hash, updated_at = now();
    perform set_config(v_name, '', true);
  end if;
  return null;
end
$$;

create or replace trigger orv_85_branch_pin_store after insert or update on public.branches
  for each row execute function orv.trg_branch_pin_store();

-- A branch with its manager, in one transaction ---------------------------------
-- Answers the stored branch. With both e-mail and password the manager's
-- account is made and bound here, so no branch is left without the manager
-- it was created for and no account is left without its branch. A repeated
-- call with the same id answers the branch already made.
create or replace function public.create_branch(
  p_id                uuid,
  p_name              text,
  p_location          text default null,
  p_manager           text default null,
  p_target            numeric default null,
  p_currency          text default null,
  p_manager_email     text default null,
  p_manager_password  text default null)
returns public.branches
language plpgsql volatile security definer set search_path = public, pg_temp as $$
declare
  v_uid   uuid := auth.uid();
  v_id    uuid := coalesce(p_id, gen_random_uuid());
  v_email text := nullif(lower(trim(coalesce(p_manager_email, ''))), '');
  v_pass  text := nullif(p_manager_password, '');
  v_name  text := trim(coalesce(p_name, ''));
  b public.branches;
begin
  if orv.my_role() is distinct from 'owner' then
    raise exception 'unauthorized: only a business owner creates branches' using errcode = '42501';
  end if;
  perform pg_advisory_xact_lock(hashtextextended('branch:' || v_id::text, 0));
  select * into b from public.branches where id = v_id;
  if found then
    if b.owner_id <> v_uid then
      raise exception 'invalid branch id: already in use' using errcode = '22023';
    end if;
    return b;
  end if;
  if v_name = '' then
    raise exception 'invalid branch: a name is required' using errcode = '22023';
  end if;
  if (v_email is null) <> (v_pass is null) then
    raise exception 'invalid manager: give both the e-mail and the password, or neither' using errcode = '22023';
  end if;
  if p_target is not null and not orv.valid_amount(p_target) then
    raise exception 'invalid target' using errcode = '22023';
  end if;
  insert into public.branches (id, owner_id, name, location, manager, target, currency)
  values (v_id, v_uid, v_name, nullif(trim(coalesce(p_location, '')), ''),
          coalesce(nullif(trim(coalesce(p_manager, '')), ''), 'Unassigned'),
          coalesce(nullif(p_target, 0), 10000),
          case when upper(p_currency) in ('USD', 'EUR', 'GBP', 'KES', 'TZS', 'NGN', 'UGX', 'ZAR', 'INR')
               then upper(p_currency) else 'USD' end);
  if v_email is not null then
    perform public.create_branch_manager(v_email, v_pass,
      jsonb_build_object('role', 'branch_manager', 'branch_name', v_name), v_id);
  end if;
  select * into b from public.branches where id = v_id;
  return b;
end
$$;

-- Who may call these ----------------------------------------------------------

revoke all on function
  orv.claim_manager_grant(uuid, uuid, uuid),
  orv.owner_email(uuid)
  from public;
grant execute on function
  orv.claim_manager_grant(uuid, uuid, uuid),
  orv.owner_email(uuid)
  to authenticated, service_role;
revoke all on function
  public.create_branch_manager(text, text, jsonb, uuid),
  public.reset_branch_manager_password(uuid, text),
  public.delete_branch_cascade(uuid),
  public.request_branch_access(text, text, text)
  from public;
grant execute on function public.request_branch_access(text, text, text) to anon, authenticated, service_role;
grant execute on function
  public.create_branch_manager(text, text, jsonb, uuid),
  public.reset_branch_manager_password(uuid, text),
  public.delete_branch_cascade(uuid)
  to authenticated, service_role;
revoke all on function orv.trg_branch_pin_store() from public;
grant execute on function orv.pin_stash_name(uuid) to authenticated, service_role;
revoke all on function
  public.create_branch(uuid, text, text, text, numeric, text, text, text),
  public.delete_branch_cascade(uuid)
  from public, anon;
grant execute on function
  public.create_branch(uuid, text, text, text, numeric, text, text, text),
  public.delete_branch_cascade(uuid)
  to authenticated, service_role;
