-- Support tickets of the operator's console.

-- A ticket's author is who the token says; a client cannot name another
-- user as the author. The operator writes tickets on the platform's behalf and
-- keeps what it sends; server procedures are not clients.
create or replace function orv.trg_ticket_author() returns trigger
language plpgsql set search_path = orv, public, pg_temp as $$
begin
  if not orv.client_context() or orv.is_operator(auth.uid()) then
    return new;
  end if;
  if tg_op = 'INSERT' then
    new.user_id := auth.uid();
    new.user_email := orv.owner_email(auth.uid());
  else
    new.user_id := old.user_id;
    new.user_email := old.user_email;
  end if;
  return new;
end
$$;

create or replace trigger orv_15_ticket_author before insert or update on public.sys_tickets
  for each row execute function orv.trg_ticket_author();
