-- Change feed and cross-process messages of the realtime service.
--
-- Row changes are captured by an AFTER ROW trigger that sends a NOTIFY on
-- channel orv_changes; PostgreSQL delivers notifications only when the
-- transaction commits, so listeners never see rolled-back rows. A NOTIFY
-- payload must stay under 8000 bytes: larger changes are written to
-- orv.realtime_spill and the notification carries only the spill row's id.
-- The realtime processes of one database also talk to each other
-- (broadcasts, presence) on channel orv_realtime through the same spill.

-- Sends `p_payload` on `p_channel`, spilling it when too large.
create or replace function orv.realtime_notify(p_channel text, p_payload text)
returns void
language plpgsql security definer set search_path = orv, pg_temp as $$
declare
  v_id bigint;
begin
  if octet_length(p_payload) > 7900 then
    insert into orv.realtime_spill (payload) values (p_payload) returning id into v_id;
    perform pg_notify(p_channel, json_build_object('spill', v_id)::text);
  else
    perform pg_notify(p_channel, p_payload);
  end if;
end
$$;

-- Messages between realtime processes, sent in one round trip.
create or replace function orv.realtime_publish(p_messages text[])
returns void
language plpgsql security definer set search_path = orv, pg_temp as $$
declare
  m text;
begin
  foreach m in array coalesce(p_messages, '{}') loop
    perform orv.realtime_notify('orv_realtime', m);
  end loop;
end
$$;

-- The row trigger. Inserts carry the new row, updates the new row and the
-- old row's id and tenant columns, deletes the whole old row.
create or replace function orv.capture_change()
returns trigger
language plpgsql security definer set search_path = orv, pg_temp as $$
declare
  v jsonb;
  o jsonb;
begin
  -- a bulk procedure's statement announces itself once (inventory_import.sql)
  if current_setting('orv.bulk_table', true) = tg_table_name then
    return null;
  end if;
  v := jsonb_build_object('s', tg_table_schema, 't', tg_table_name, 'op', tg_op,
                          'ts', to_jsonb(now()));
  if tg_op = 'INSERT' then
    v := v || jsonb_build_object('rec', to_jsonb(new));
  elsif tg_op = 'UPDATE' then
    o := to_jsonb(old);
    v := v || jsonb_build_object('rec', to_jsonb(new), 'old',
           (select coalesce(jsonb_object_agg(k, o -> k), '{}'::jsonb)
              from unnest(array['id', 'owner_id', 'branch_id']) k where o ? k));
  else
    v := v || jsonb_build_object('old', to_jsonb(old));
  end if;
  perform orv.realtime_notify('orv_changes', v::text);
  return null;
end
$$;

-- Installs the change capture on a table; running it again is harmless.
create or replace function orv.enable_change_feed(p_table regclass)
returns void
language plpgsql set search_path = orv, pg_temp as $$
begin
  execute format('drop trigger if exists orv_95_change_feed on %s', p_table);
  execute format('create trigger orv_95_change_feed after insert or update or delete on %s'
                 ' for each row execute function orv.capture_change()', p_table);
end
$$;

-- Who may call these ----------------------------------------------------------

revoke all on function orv.realtime_notify(text, text) from public;
revoke all on function orv.realtime_publish(text[]) from public;
revoke all on function orv.capture_change() from public;
revoke all on function orv.enable_change_feed(regclass) from public;
