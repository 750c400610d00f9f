-- A sale written straight into the table (REST insert or update, not
-- create_sale) keeps to what create_sale insists on: no negative amount,
-- cost or gross profit. create_sale itself may record a sale below cost
-- (its gross profit is then negative and read as 0); only a client's own
-- figures are held to this, and on an update only the figures it changes.
-- Refused as the table's own checks refuse a row (23514).
create or replace function orv.trg_sale_amounts() returns trigger
language plpgsql set search_path = orv, public, pg_temp as $$
begin
  if not orv.client_context() then
    return new;
  end if;
  if (new.amount < 0 and (tg_op = 'INSERT' or new.amount is distinct from old.amount))
     or (new.cost_amount < 0 and (tg_op = 'INSERT' or new.cost_amount is distinct from old.cost_amount))
     or (new.gross_profit < 0 and (tg_op = 'INSERT' or new.gross_profit is distinct from old.gross_profit)) then
    raise exception 'invalid amount: a sale must be a finite amount, not negative' using errcode = '23514';
  end if;
  return new;
end
$$;

create or replace trigger orv_17_sale_amounts before insert or update on public.sales
  for each row execute function orv.trg_sale_amounts();
