-- A closed session (sign-out, a password change, the owner's reset of a
-- manager's password, a deleted user) is announced to every realtime
-- process, which closes the channels joined with that session's tokens at
-- once instead of when the access token expires.
create or replace function orv.trg_session_ended()
returns trigger
language plpgsql security definer set search_path = orv, pg_temp as $$
begin
  if tg_op = 'DELETE' then
    if old.revoked_at is null then
      perform orv.realtime_notify('orv_realtime', json_build_object('k', 'session_end', 's', old.id)::text);
    end if;
  elsif new.revoked_at is not null and old.revoked_at is null then
    perform orv.realtime_notify('orv_realtime', json_build_object('k', 'session_end', 's', new.id)::text);
  end if;
  return null;
end
$$;
revoke all on function orv.trg_session_ended() from public;

create or replace trigger orv_session_ended after update of revoked_at or delete on auth.sessions
  for each row execute function orv.trg_session_ended();
