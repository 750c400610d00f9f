-- The movement ledger's kinds that procedures write (sales, restocks,
-- purchases, returns, corrections and the main-store moves) are written only
-- by those procedures: a client's row of such a kind would be counted by the
-- reconciliation and the ledger totals as if it had happened. Kinds are
-- compared without case and without any white space, wherever it stands and
-- whichever it is (tab, no-break space, the wide and zero-width spaces), so
-- "re\tstock" or "purchase" followed by a no-break space is that kind too.

create or replace function orv.movement_kind(p_kind text) returns text
language sql immutable set search_path = pg_temp as $$
  select lower(regexp_replace(coalesce(p_kind, ''),
    '[\s\u0085\u00a0\u1680\u180e\u2000-\u200d\u2028\u2029\u202f\u205f\u2060\u3000\ufeff]+', '', 'g'))
$$;

create or replace function orv.procedure_movement_kind(p_kind text) returns boolean
language sql immutable set search_path = orv, pg_temp as $$
  select orv.movement_kind(p_kind) in
    ('sale', 'restock', 'purchase', 'return', 'adjustment', 'dispatch', 'return_to_main', 'transfer')
$$;

-- Replaces the guard of the main-store moves: one rule for every kind the
-- procedures write. A client may still correct the notes of such a row.
create or replace function orv.trg_stock_move_kinds() returns trigger
language plpgsql set search_path = orv, public, pg_temp as $$
begin
  if orv.client_context()
     and ((tg_op = 'INSERT' and orv.procedure_movement_kind(new.movement_type))
          or (tg_op = 'UPDATE'
              and (orv.procedure_movement_kind(new.movement_type) or orv.procedure_movement_kind(old.movement_type))
              and to_jsonb(new) - 'notes' - 'updated_at' is distinct from to_jsonb(old) - 'notes' - 'updated_at')) then
    raise exception 'unauthorized: % movements are written only by the stock procedures',
      coalesce(nullif(orv.movement_kind(new.movement_type), ''), orv.movement_kind(old.movement_type))
      using errcode = '42501';
  end if;
  return new;
end
$$;
