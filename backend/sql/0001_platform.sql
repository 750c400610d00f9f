-- Platform foundation: the request roles, the auth schema the service fills,
-- the helpers row-level security calls, and the private schema `orv` for
-- server-held data that no client role may read.

create extension if not exists pgcrypto;

do $$
begin
  if not exists (select 1 from pg_roles where rolname = 'anon') then
    create role anon nologin noinherit;
  end if;
  if not exists (select 1 from pg_roles where rolname = 'authenticated') then
    create role authenticated nologin noinherit;
  end if;
  if not exists (select 1 from pg_roles where rolname = 'service_role') then
    create role service_role nologin noinherit bypassrls;
  end if;
end
$$;

-- The service connects as one login role and switches to the role the JWT
-- names for each request; that login role must be a member of all three.
grant anon, authenticated, service_role to current_user;

create schema if not exists auth;
create schema if not exists orv;

create table if not exists auth.users (
  id                  uuid primary key default gen_random_uuid(),
  email               text not null,
  encrypted_password  text,
  email_confirmed_at  timestamptz,
  raw_user_meta_data  jsonb not null default '{}'::jsonb,
  raw_app_meta_data   jsonb not null default '{}'::jsonb,
  role                text not null default 'authenticated',
  last_sign_in_at     timestamptz,
  banned_until        timestamptz,
  created_at          timestamptz not null default now(),
  updated_at          timestamptz not null default now()
);
create unique index if not exists users_email_key on auth.users (lower(email));

-- Claims of the current request, as the service sets them with
-- set_config('request.jwt.claims', <json>, true).
-- These two stay here, not in objects/auth.sql: the tables of the later
-- migrations name auth.uid() in column defaults, so it must exist while
-- the migrations run (the objects load only after them).
create or replace function auth.jwt() returns jsonb
language sql stable as $$
  select coalesce(nullif(current_setting('request.jwt.claims', true), ''), '{}')::jsonb
$$;

create or replace function auth.uid() returns uuid
language sql stable as $$
  select nullif(auth.jwt() ->> 'sub', '')::uuid
$$;

grant usage on schema auth to anon, authenticated, service_role;
grant execute on function auth.jwt(), auth.uid()
  to anon, authenticated, service_role;

-- Operators of the platform. Being listed here is the only source of
-- operator power; the keyword is kept as a bcrypt hash (pgcrypto crypt()).
create table if not exists orv.operators (
  user_id       uuid primary key references auth.users (id) on delete cascade,
  keyword_hash  text not null,
  created_at    timestamptz not null default now()
);

-- Server-held settings (hashed portal passcodes and the like). Never
-- readable by a client role.
create table if not exists orv.server_settings (
  key         text primary key,
  value       text not null,
  updated_at  timestamptz not null default now()
);
grant usage on schema orv to anon, authenticated, service_role;

grant usage on schema public to anon, authenticated, service_role;
