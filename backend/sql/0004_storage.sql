-- File storage: buckets and the objects' records. The bytes live under the
-- service's data folder; these rows say who stored what.

create schema if not exists storage;

create table if not exists storage.buckets (
  id               text primary key,
  name             text not null,
  public           boolean not null default false,
  file_size_limit  bigint,
  created_at       timestamptz not null default now()
);

insert into storage.buckets (id, name, public, file_size_limit)
values ('chat-attachments', 'chat-attachments', true, 10485760)
on conflict (id) do nothing;

create table if not exists storage.objects (
  id          uuid primary key default gen_random_uuid(),
  bucket_id   text not null references storage.buckets (id),
  name        text not null,
  owner       uuid references auth.users (id) on delete set null,
  size        bigint not null,
  mimetype    text,
  created_at  timestamptz not null default now(),
  updated_at  timestamptz not null default now(),
  unique (bucket_id, name)
);

revoke all on all tables in schema storage from public, anon, authenticated;
