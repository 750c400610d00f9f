-- What a branch manager may write on the branch's items.
--
-- An item's master data (what it is called, how it is coded and priced, what
-- kind of thing it is and in which unit it is counted) is the owner's: a
-- branch sends a request for a change instead. A manager may still lower the
-- stock figure (a basket line sold on an older device), may change the alert
-- level, and raises stock only through restock_branch_item with the branch's
-- restock right. A manager never deletes an item. Procedures run outside the
-- client context and are not affected.

create or replace function orv.trg_inventory_master_guard() returns trigger
language plpgsql set search_path = orv, public, pg_temp as $$
declare
  master constant text[] := array['name', 'sku', 'category', 'price', 'retail_price', 'wholesale_price',
    'cost_price', 'item_type', 'is_service', 'unit'];
  k text;
begin
  if not orv.client_context() or orv.my_role() is distinct from 'branch' then
    return case when tg_op = 'DELETE' then old else new end;
  end if;
  if tg_op = 'DELETE' then
    raise exception 'unauthorized: only the business owner deletes an item; send the owner a request'
      using errcode = '42501';
  end if;
  foreach k in array master loop
    if to_jsonb(new) -> k is distinct from to_jsonb(old) -> k then
      raise exception 'unauthorized: an item''s % is changed by the business owner; send the owner a request', k
        using errcode = '42501';
    end if;
  end loop;
  return new;
end
$$;

create or replace trigger orv_17_inventory_master_guard before update or delete on public.inventory
  for each row execute function orv.trg_inventory_master_guard();
