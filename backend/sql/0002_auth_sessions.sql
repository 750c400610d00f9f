-- Sessions and the tokens the auth service hands out. Only the service's own
-- login role touches these tables; no client role is granted anything here.

create table if not exists auth.sessions (
  id            uuid primary key default gen_random_uuid(),
  user_id       uuid not null references auth.users (id) on delete cascade,
  created_at    timestamptz not null default now(),
  refreshed_at  timestamptz,
  revoked_at    timestamptz,
  ip            text,
  user_agent    text
);
create index if not exists sessions_user_idx on auth.sessions (user_id);

-- Refresh tokens are kept as SHA-256 digests; each may be exchanged once.
create table if not exists auth.refresh_tokens (
  token_hash   text primary key,
  session_id   uuid not null references auth.sessions (id) on delete cascade,
  user_id      uuid not null references auth.users (id) on delete cascade,
  parent_hash  text,
  used_at      timestamptz,
  created_at   timestamptz not null default now()
);
create index if not exists refresh_tokens_session_idx on auth.refresh_tokens (session_id);

-- Single-use links sent by mail (recovery, sign-up confirmation), as digests.
create table if not exists auth.one_time_tokens (
  token_hash   text primary key,
  user_id      uuid not null references auth.users (id) on delete cascade,
  kind         text not null check (kind in ('recovery', 'signup', 'magiclink', 'invite')),
  redirect_to  text,
  created_at   timestamptz not null default now(),
  expires_at   timestamptz not null,
  used_at      timestamptz
);
create index if not exists one_time_tokens_user_idx on auth.one_time_tokens (user_id);

revoke all on auth.sessions, auth.refresh_tokens, auth.one_time_tokens, auth.users
  from public, anon, authenticated;
