-- Spill of the realtime service's notifications: a NOTIFY payload must stay
-- under 8000 bytes, so larger row changes and cross-process messages are
-- written here and the notification carries only the spill row's id (the
-- feed itself is in objects/realtime.sql).

create table if not exists orv.realtime_spill (
  id          bigserial primary key,
  payload     text not null,
  created_at  timestamptz not null default now()
);
create index if not exists realtime_spill_created_at_idx on orv.realtime_spill (created_at);
revoke all on orv.realtime_spill from public;
