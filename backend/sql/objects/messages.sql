-- Chat messages.

-- A message's sender: the owner's id (role "owner") or the manager's branch
-- id (role "branch"), the way the chat screens name them.
create or replace function orv.trg_message_sender() returns trigger
language plpgsql set search_path = orv, public, pg_temp as $$
declare
  idn record;
begin
  if not orv.client_context() then
    return new;
  end if;
  if tg_op = 'UPDATE' then
    new.sender_id := old.sender_id;
    new.sender_role := old.sender_role;
    return new;
  end if;
  select * into idn from orv.identity(auth.uid());
  if idn.role = 'branch' then
    new.sender_id := idn.branch_id;
    new.sender_role := 'branch';
  elsif idn.role = 'owner' then
    new.sender_id := idn.owner_id;
    new.sender_role := 'owner';
  else
    raise exception 'unauthorized: only a business owner or branch manager sends messages'
      using errcode = '42501';
  end if;
  return new;
end
$$;

create or replace trigger orv_15_message_sender before insert or update on public.messages
  for each row execute function orv.trg_message_sender();
