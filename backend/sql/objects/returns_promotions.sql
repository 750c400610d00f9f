-- Customer returns and the owner's promotion campaigns.
--
-- Returns are filed by a branch (always pending) and decided by the owner.
--   * A branch files only pending returns, never changes a return's status,
--     and changes or withdraws a return only while it is pending: a decided
--     return stays as the reports read it.
--   * A decision happens once: a return that was approved or rejected never
--     changes status again, so the units an approval put back on the shelf
--     cannot be put back a second time by setting it pending and approving
--     it again.
--   * Approving a return with restock puts its units back on the branch's
--     item of that name and writes a "return" movement, in the same
--     transaction as the decision. The refund itself moves nothing else:
--     the sale stays as it was recorded.
-- Campaigns belong to one business: the branch a campaign names is one of
-- that business's branches.

-- Before insert or update of a return: who may set the status, and what a
-- return must hold.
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
  if new.status not in ('pending', 'approved', 'rejected') then
    raise exception 'invalid status %: a return is pending, approved or rejected', new.status
      using errcode = '22023';
  end if;
  if tg_op = 'UPDATE' and old.status in ('approved', 'rejected') and new.status is distinct from old.status then
    raise exception 'invalid return: it has already been decided (%)', old.status using errcode = '22023';
  end if;
  -- a refund of nothing (or of less) is no return; rows stored before this
  -- rule stay readable and editable in their other fields (a refund not
  -- stated at all is left to the filer, as the table always allowed)
  if (tg_op = 'INSERT' or new.return_amount is distinct from old.return_amount)
     and not (new.return_amount > 0) then
    raise exception 'invalid return: the refund amount must be above 0' using errcode = '22023';
  end if;
  if (tg_op = 'INSERT' or new.return_amount is distinct from old.return_amount or new.quantity is distinct from old.quantity)
     and (new.return_amount >= 1e12 or abs(coalesce(new.quantity, 0)) >= 1e12) then
    raise exception 'invalid return: the amount or quantity is out of range' using errcode = '22023';
  end if;
  -- a service is never put back on a shelf, whatever the box said
  if lower(coalesce(new.item_type, 'product')) = 'service' then
    new.restock := false;
  end if;
  return new;
end
$$;

-- After a return is approved (filed approved by the owner, or decided):
-- its units go back on the branch's item of that name, once.
create or replace function orv.trg_return_restock() returns trigger
language plpgsql security definer set search_path = orv, public, pg_temp as $$
declare
  item public.inventory;
begin
  if new.status = 'approved' and (tg_op = 'INSERT' or old.status <> 'approved') and new.restock
     and coalesce(new.item_type, 'product') <> 'service' and coalesce(new.quantity, 0) > 0 then
    select * into item from public.inventory i
     where i.branch_id = new.branch_id and lower(trim(i.name)) = lower(trim(new.item_name))
       and coalesce(i.item_type, 'product') <> 'service'
     order by i.created_at limit 1
       for update;
    if found then
      update public.inventory set quantity = quantity + new.quantity where id = item.id;
      insert into public.stock_movements (owner_id, branch_id, central_item_id, item_id, item_name,
        movement_type, quantity, previous_quantity, new_quantity, unit_cost, total_cost, reference_no, notes)
      values (item.owner_id, item.branch_id, item.central_item_id, item.id, item.name, 'return',
        new.quantity, item.quantity, item.quantity + new.quantity, coalesce(item.cost_price, 0),
        new.quantity * coalesce(item.cost_price, 0), 'RETURN-' || upper(left(new.id::text, 8)),
        'Customer return restocked');
    end if;
  end if;
  return null;
end
$$;

revoke all on function orv.trg_return_restock() from public;

create or replace trigger orv_30_return_decision before insert or update on public.product_returns
  for each row execute function orv.trg_return_decision();

create or replace trigger orv_40_return_restock after insert or update on public.product_returns
  for each row execute function orv.trg_return_restock();

-- A branch changes or withdraws a return only while it is pending, as it
-- does its requests: once the owner decided it, its quantity, amount and
-- restock flag are final, and it stays for the reports.
create or replace function orv.trg_return_branch_edit() returns trigger
language plpgsql set search_path = orv, public, pg_temp as $$
begin
  if orv.client_context() and orv.my_role() = 'branch' and old.status <> 'pending' then
    raise exception 'unauthorized: this return has been decided and can no longer be changed'
      using errcode = '42501';
  end if;
  return case when tg_op = 'DELETE' then old else new end;
end
$$;
create or replace trigger orv_29_return_branch_edit before update or delete on public.product_returns
  for each row execute function orv.trg_return_branch_edit();

-- The owner's decision on a return, for the version the owner read: a
-- return the branch changed since (a larger quantity, another amount) is
-- refused and the owner reads it again. Approving with restock puts the
-- units back through the restock trigger, in this transaction; a return
-- already decided is answered as it stands and changes nothing.
create or replace function public.decide_return(
  p_return_id uuid,
  p_status    text,
  p_version   timestamptz)
returns public.product_returns
language plpgsql volatile security definer set search_path = public, pg_temp as $$
declare
  x public.product_returns;
begin
  if orv.my_role() is distinct from 'owner' then
    raise exception 'unauthorized: returns are decided by the owner' using errcode = '42501';
  end if;
  if p_status is null or p_status not in ('approved', 'rejected') then
    raise exception 'invalid status %', p_status using errcode = '22023';
  end if;
  select * into x from public.product_returns where id = p_return_id for update;
  if not found or x.owner_id <> auth.uid() then
    raise exception 'Return not found.' using errcode = '22023';
  end if;
  if x.status <> 'pending' then
    return x;
  end if;
  if p_version is null or x.updated_at is distinct from p_version then
    raise exception 'This return was changed by the branch after you opened it. Review the new version before deciding.'
      using errcode = 'P0001';
  end if;
  update public.product_returns set status = p_status where id = x.id returning * into x;
  return x;
end
$$;
revoke all on function public.decide_return(uuid, text, timestamptz) from public, anon;
grant execute on function public.decide_return(uuid, text, timestamptz) to authenticated, service_role;

-- A campaign: its branch is one of its business's branches (the row fill
-- already took the owner from a named branch, so a stranger's branch makes
-- the row another business's and the row rules refuse it; this says so
-- plainly and holds for procedures too), and its discount is one a till
-- could give.
create or replace function orv.trg_promotion_rules() returns trigger
language plpgsql set search_path = orv, public, pg_temp as $$
begin
  if new.branch_id is not null and orv.branch_owner(new.branch_id) is distinct from new.owner_id then
    raise exception 'unauthorized: a promotion applies to the branches of its own business'
      using errcode = '42501';
  end if;
  if tg_op = 'UPDATE' and new.discount_type is not distinct from old.discount_type
     and new.discount_value is not distinct from old.discount_value
     and new.min_amount is not distinct from old.min_amount then
    return new;
  end if;
  -- a value or type left out is the filer's own business, as the table
  -- always allowed; a value given is one a till could give
  if new.discount_type not in ('percentage', 'fixed') then
    raise exception 'invalid promotion: the discount type is percentage or fixed' using errcode = '22023';
  end if;
  if not (new.discount_value > 0) or new.discount_value >= 1e12 then
    raise exception 'invalid promotion: the discount value must be above 0' using errcode = '22023';
  end if;
  if new.discount_type = 'percentage' and new.discount_value > 100 then
    raise exception 'invalid promotion: a percentage discount is at most 100' using errcode = '22023';
  end if;
  if new.min_amount is not null and (not (new.min_amount >= 0) or new.min_amount >= 1e12) then
    raise exception 'invalid promotion: the minimum purchase cannot be negative' using errcode = '22023';
  end if;
  return new;
end
$$;

create or replace trigger orv_30_promotion_rules before insert or update on public.promotions
  for each row execute function orv.trg_promotion_rules();
