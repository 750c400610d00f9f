-- Every mail the service sends is recorded here first (and written as an
-- .eml file under the data folder); SMTP delivery, when configured, marks
-- sent_at. Server-held: no client role may read it.

create table if not exists orv.mail_outbox (
  id            uuid primary key default gen_random_uuid(),
  recipient     text not null,
  subject       text not null,
  body_text     text not null,
  template      text not null,
  related_user  uuid,
  created_at    timestamptz not null default now(),
  sent_at       timestamptz,
  last_error    text
);
create index if not exists mail_outbox_recipient_idx on orv.mail_outbox (lower(recipient), created_at desc);

revoke all on orv.mail_outbox from public, anon, authenticated, service_role;
