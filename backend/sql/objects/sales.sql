-- Sales: recording one (create_sale, the procedure the point of sale calls
-- through the device's offline queue), today's branch figures, and the stock
-- a deleted sale gives back.

-- Records one sale for a branch and lowers the stock of every product line,
-- all in one transaction. The caller must own the branch, or manage it with
-- "sales_add" allowed. A repeated p_client_tx_id returns the sale recorded the
-- first time and changes nothing. p_cart_items (the basket lines: product_id,
-- name, qty, unit_price, price_type, item_type, subtotal) makes the whole
-- basket count; without it the single product p_product_id × p_qty does.
-- Amounts must be finite; what the sale took from stock is written to
-- orv.sale_deductions, which is all a later deletion gives back.
create or replace function public.create_sale(
  p_branch_id     uuid,
  p_customer      text,
  p_items         text,
  p_amount        numeric,
  p_payment       text,
  p_product_id    text,
  p_qty           numeric,
  p_price_type    text,
  p_client_tx_id  text,
  p_cart_items    jsonb default null)
returns public.sales
language plpgsql volatile security definer set search_path = public, pg_temp as $$
declare
  v_uid     uuid := auth.uid();
  idn       record;
  b         public.branches;
  v_tx      uuid;
  s         public.sales;
  v_lines   jsonb := '[]'::jsonb;
  e         jsonb;
  item      public.inventory;
  v_need    numeric;
  v_qty     numeric;
  v_cost    numeric := 0;
  v_short   text[] := '{}';
  v_moves   jsonb := '[]'::jsonb;
  v_first   jsonb;
  v_first_item public.inventory;
  v_service boolean;
  v_payment text := coalesce(nullif(trim(p_payment), ''), 'cash');
  v_amount  numeric := coalesce(p_amount, 0);
  m         jsonb;
begin
  b := orv.branch_for_recording(v_uid, p_branch_id, 'sales');
  select * into idn from orv.identity(v_uid);

  v_tx := orv.claim_client_tx('sale', p_client_tx_id);
  if v_tx is not null then
    select * into s from public.sales where client_tx_id = v_tx or id = v_tx limit 1;
    if found then
      if s.branch_id <> b.id then
        raise exception 'invalid client transaction id: already used by another sale' using errcode = '22023';
      end if;
      return s;
    end if;
  end if;

  if idn.role = 'branch' and not orv.branch_allows(b.id, 'sales_add') then
    raise exception 'unauthorized: this branch needs the owner''s approval to record sales (sales_add)'
      using errcode = '42501';
  end if;
  if not b.is_active then
    raise exception 'unauthorized: this branch is paused' using errcode = '42501';
  end if;
  if not orv.valid_amount(v_amount) then
    raise exception 'invalid amount: a sale must be a finite amount, not negative' using errcode = '22023';
  end if;
  if p_qty is not null and not (orv.valid_amount(p_qty)) then
    raise exception 'invalid quantity' using errcode = '22023';
  end if;

  -- the lines whose stock this sale takes
  if jsonb_typeof(p_cart_items) = 'array' and jsonb_array_length(p_cart_items) > 0 then
    for e in select * from jsonb_array_elements(p_cart_items) loop
      v_qty := coalesce(orv.as_numeric(coalesce(e ->> 'qty', e ->> 'quantity')), 1);
      if v_qty <= 0 then
        raise exception 'invalid quantity % for %', v_qty, coalesce(e ->> 'name', 'an item')
          using errcode = '22023';
      end if;
      v_lines := v_lines || jsonb_build_object(
        'pid', orv.as_uuid(coalesce(e ->> 'product_id', e ->> 'productId')),
        'qty', v_qty,
        'name', e ->> 'name',
        'item_type', e ->> 'item_type',
        'subtotal', orv.as_numeric(e ->> 'subtotal'));
    end loop;
  else
    v_qty := coalesce(nullif(floor(coalesce(p_qty, 1)), 0), 1);
    if v_qty < 0 then
      raise exception 'invalid quantity %', v_qty using errcode = '22023';
    end if;
    -- A basket sent without its lines carries the total units of all lines
    -- in p_qty; the product named is only the first line's, whose own
    -- quantity leads the items text ("2x Soap, 1x Rice").
    if p_items ~ '^\s*[0-9]+(\.[0-9]+)?x\s*[^,]*,\s*[0-9]+(\.[0-9]+)?x' then
      v_qty := (regexp_match(p_items, '^\s*([0-9]+(\.[0-9]+)?)x'))[1]::numeric;
    end if;
    v_lines := jsonb_build_array(jsonb_build_object(
      'pid', orv.as_uuid(p_product_id), 'qty', v_qty, 'subtotal', v_amount));
  end if;

  -- lock the items in a fixed order so concurrent baskets cannot deadlock;
  -- an item that is no longer in this branch is sold as a custom line
  for item in
    select i.* from public.inventory i
     where i.branch_id = b.id
       and i.id in (select (x ->> 'pid')::uuid from jsonb_array_elements(v_lines) x
                     where x ->> 'pid' is not null)
     order by i.id
       for update
  loop
    select sum((x ->> 'qty')::numeric), sum(coalesce((x ->> 'subtotal')::numeric, 0))
      into v_need, v_qty
      from jsonb_array_elements(v_lines) x where (x ->> 'pid')::uuid = item.id;
    v_service := coalesce(item.item_type, 'product') = 'service' or coalesce(item.is_service, false);
    v_cost := v_cost + v_need * coalesce(item.cost_price, item.buying_price, 0);
    if not v_service then
      if item.quantity < v_need then
        v_short := v_short || format('%s (has %s, requested %s)', item.name,
                                     trim_scale(item.quantity), trim_scale(v_need));
      else
        v_moves := v_moves || jsonb_build_object('id', item.id, 'need', v_need, 'prev', item.quantity,
          'name', item.name, 'central', item.central_item_id,
          'cost', coalesce(item.cost_price, item.buying_price, 0), 'selling', v_qty);
      end if;
    end if;
  end loop;
  if cardinality(v_short) > 0 then
    raise exception 'Insufficient stock: %', array_to_string(v_short, ', ') using errcode = 'P0001';
  end if;

  v_first := v_lines -> 0;
  if v_first ->> 'pid' is not null then
    select * into v_first_item from public.inventory
     where id = (v_first ->> 'pid')::uuid and branch_id = b.id;
  end if;

  insert into public.sales (
    id, branch_id, owner_id, customer, items, amount, payment, payment_method,
    product_id, quantity, price_type, item_type, cost_amount, gross_profit,
    client_tx_id, product_name)
  values (
    coalesce(v_tx, gen_random_uuid()), b.id, b.owner_id, nullif(p_customer, ''), nullif(p_items, ''),
    v_amount, v_payment, v_payment,
    orv.as_uuid(p_product_id), coalesce(p_qty, 1),
    case when p_price_type in ('retail', 'wholesale', 'custom') then p_price_type else 'retail' end,
    case when coalesce(v_first_item.item_type, v_first ->> 'item_type') = 'service'
           or coalesce(v_first_item.is_service, false) then 'service' else 'product' end,
    v_cost, v_amount - v_cost,
    v_tx,
    case when jsonb_array_length(v_lines) = 1 then v_first_item.name end)
  returning * into s;

  for m in select * from jsonb_array_elements(v_moves) loop
    update public.inventory set quantity = quantity - (m ->> 'need')::numeric
     where id = (m ->> 'id')::uuid;
    insert into public.stock_movements (owner_id, branch_id, central_item_id, item_id, item_name,
      movement_type, quantity, previous_quantity, new_quantity, unit_cost, total_cost,
      total_selling, reference_no, notes)
    values (b.owner_id, b.id, (m ->> 'central')::uuid, (m ->> 'id')::uuid, m ->> 'name',
      'sale', (m ->> 'need')::numeric, (m ->> 'prev')::numeric,
      (m ->> 'prev')::numeric - (m ->> 'need')::numeric, (m ->> 'cost')::numeric,
      (m ->> 'cost')::numeric * (m ->> 'need')::numeric,
      nullif((m ->> 'selling')::numeric, 0), 'SALE-' || upper(left(s.id::text, 8)),
      'Sold at the point of sale');
    -- what a later deletion of this sale gives back, and nothing else
    insert into orv.sale_deductions (sale_id, branch_id, item_id, quantity)
    values (s.id, b.id, (m ->> 'id')::uuid, (m ->> 'need')::numeric);
  end loop;
  return s;
end
$$;

-- Today's figures of one branch. Rows are filtered by the caller's own rights
-- (security invoker), so a branch manager cannot read another branch's total.
create or replace function public.get_branch_sales_summary(p_branch_id uuid, p_today_start timestamptz default null)
returns table (today_total numeric, transaction_count bigint, avg_sale numeric)
language sql stable security invoker set search_path = public, pg_temp as $$
  select coalesce(sum(s.amount), 0),
         count(*),
         case when count(*) = 0 then 0 else round(sum(s.amount) / count(*)) end
    from public.sales s
   where s.branch_id = p_branch_id
     and s.created_at >= coalesce(p_today_start, date_trunc('day', now() at time zone 'utc') at time zone 'utc')
$$;

create or replace function public.get_branch_profit_stats(p_branch_id uuid, p_today_start timestamptz default null)
returns table (gross_profit numeric, revenue numeric, cost numeric, sale_count bigint)
language sql stable security invoker set search_path = public, pg_temp as $$
  select coalesce(sum(coalesce(s.gross_profit, greatest(0, s.amount - coalesce(s.cost_amount, 0)))), 0),
         coalesce(sum(s.amount), 0),
         coalesce(sum(coalesce(s.cost_amount, 0)), 0),
         count(*)
    from public.sales s
   where s.branch_id = p_branch_id
     and s.created_at >= coalesce(p_today_start, date_trunc('day', now() at time zone 'utc') at time zone 'utc')
$$;

-- Deleting a sale gives back what create_sale took from stock (its rows in
-- orv.sale_deductions, which no client can write), so deleting a mistaken
-- sale restores stock and nothing more.
create or replace function orv.trg_sale_deleted() returns trigger
language plpgsql security definer set search_path = orv, public, pg_temp as $$
declare
  d record;
begin
  -- the whole branch is going (or its business): nothing to give back
  if not exists (select 1 from public.branches where id = old.branch_id) then
    delete from orv.sale_deductions where sale_id = old.id;
    return null;
  end if;
  for d in
    delete from orv.sale_deductions where sale_id = old.id
    returning item_id, quantity
  loop
    update public.inventory set quantity = quantity + d.quantity
     where id = d.item_id and branch_id = old.branch_id;
    if found then
      insert into public.stock_movements (owner_id, branch_id, item_id, item_name, movement_type,
        quantity, reference_no, notes)
      select i.owner_id, i.branch_id, i.id, i.name, 'adjustment', d.quantity,
             'SALE-' || upper(left(old.id::text, 8)), 'Sale deleted: stock restored'
        from public.inventory i where i.id = d.item_id;
    end if;
  end loop;
  return null;
end
$$;

create or replace trigger orv_40_sale_deleted after delete on public.sales
  for each row execute function orv.trg_sale_deleted();

-- Who may call these ----------------------------------------------------------

revoke all on function
  public.create_sale(uuid, text, text, numeric, text, text, numeric, text, text, jsonb),
  public.get_branch_sales_summary(uuid, timestamptz),
  public.get_branch_profit_stats(uuid, timestamptz)
  from public;
grant execute on function
  public.create_sale(uuid, text, text, numeric, text, text, numeric, text, text, jsonb),
  public.get_branch_sales_summary(uuid, timestamptz),
  public.get_branch_profit_stats(uuid, timestamptz)
  to authenticated, service_role;
revoke all on function orv.trg_sale_deleted() from public;
