-- Stock effects that follow other rows, kept on the server so that every
-- device sees the same stock.
--
-- * An approved return with "restock" puts its units back on the branch's
--   item of that name. Returns are filed by a branch and decided by the
--   owner; a branch manager cannot decide its own returns.
-- * Deleting a sale gives back what the sale procedure took from stock (the
--   "sale" movements it wrote), so deleting a mistaken sale restores stock.

create or replace function orv.trg_return_decision() returns trigger
language plpgsql set search_path = orv, public, pg_temp as $$
begin
  if orv.client_context() and orv.my_role() = 'branch'
     and ((tg_op = 'INSERT' and coalesce(new.status, 'pending') <> 'pending')
          or (tg_op = 'UPDATE' and new.status is distinct from old.status)) then
    raise exception 'unauthorized: returns are decided by the owner' using errcode = '42501';
  end if;
  if tg_op = 'INSERT' and new.status is null then
    new.status := 'pending';
  end if;
  return new;
end
$$;

create or replace function orv.trg_return_restock() returns trigger
language plpgsql security definer set search_path = orv, public, pg_temp as $$
declare
  item public.inventory;
begin
  if new.status = 'approved' and coalesce(old.status, '') <> 'approved' and new.restock
     and coalesce(new.item_type, 'product') <> 'service' and coalesce(new.quantity, 0) > 0 then
    select * into item from public.inventory i
     where i.branch_id = new.branch_id and lower(trim(i.name)) = lower(trim(new.item_name))
       and coalesce(i.item_type, 'product') <> 'service'
     order by i.created_at limit 1
       for update;
    if found then
      update public.inventory set quantity = quantity + new.quantity where id = item.id;
      insert into public.stock_movements (owner_id, branch_id, central_item_id, item_id, item_name,
        movement_type, quantity, previous_quantity, new_quantity, notes)
      values (item.owner_id, item.branch_id, item.central_item_id, item.id, item.name, 'adjustment',
        new.quantity, item.quantity, item.quantity + new.quantity, 'Customer return restocked');
    end if;
  end if;
  return null;
end
$$;

create trigger orv_30_return_decision before insert or update on public.product_returns
  for each row execute function orv.trg_return_decision();
create trigger orv_40_return_restock after update on public.product_returns
  for each row execute function orv.trg_return_restock();

create or replace function orv.trg_sale_deleted() returns trigger
language plpgsql security definer set search_path = orv, public, pg_temp as $$
declare
  m record;
begin
  -- the whole branch is going (or its business): nothing to give back
  if not exists (select 1 from public.branches where id = old.branch_id) then
    return null;
  end if;
  for m in
    select sm.item_id, sum(sm.quantity) as qty
      from public.stock_movements sm
     where sm.branch_id = old.branch_id and sm.movement_type = 'sale'
       and sm.reference_no = 'SALE-' || upper(left(old.id::text, 8)) and sm.item_id is not null
     group by sm.item_id
     order by sm.item_id
  loop
    update public.inventory set quantity = quantity + m.qty
     where id = m.item_id and branch_id = old.branch_id;
    if found then
      insert into public.stock_movements (owner_id, branch_id, item_id, item_name, movement_type,
        quantity, reference_no, notes)
      select i.owner_id, i.branch_id, i.id, i.name, 'adjustment', m.qty,
             'SALE-' || upper(left(old.id::text, 8)), 'Sale deleted: stock restored'
        from public.inventory i where i.id = m.item_id;
    end if;
  end loop;
  return null;
end
$$;

create trigger orv_40_sale_deleted after delete on public.sales
  for each row execute function orv.trg_sale_deleted();

revoke all on function orv.trg_return_restock(), orv.trg_sale_deleted() from public;
