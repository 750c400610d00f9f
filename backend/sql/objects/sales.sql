-- Sales: recording one (create_sale, the procedure the point of sale calls
-- through the device's offline queue), today's branch figures, and the stock
-- a deleted sale gives back.

-- Records one sale for a branch and lowers the stock of every product line,
-- all in one transaction. The caller must own the branch, or manage it with
-- "sales_add" allowed. A repeated p_client_tx_id returns the sale recorded the
-- first time and changes nothing. p_cart_items (the basket lines: product_id,
-- name, qty, unit_price, price_type, item_type, subtotal) makes the whole
-- basket count; without it the single product p_product_id × p_qty does.
-- Quantities are taken exactly (2.5 kg is 2.5). Each line is kept in
-- sale_items with its price and the unit cost of that moment. p_created_at is
-- the moment the device made the sale (kept within orv.client_moment's window).
-- Amounts must be finite; what the sale took from stock is written to
-- orv.sale_deductions, which is all a later deletion gives back.
-- A sale paid with `credit` (on the customer's account) names the customer
-- (p_customer_id, one of the branch's customers) and raises what that
-- customer owes by the amount, in the same transaction; a replay of the
-- same client id returns the sale and raises nothing again.
-- (The earlier forms, before p_created_at and before p_customer_id, are
-- dropped first: two versions would make a call by name ambiguous.)
drop function if exists public.create_sale(uuid, text, text, numeric, text, text, numeric, text, text, jsonb);
drop function if exists public.create_sale(uuid, text, text, numeric, text, text, numeric, text, text, jsonb, timestamptz);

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
  p_cart_items    jsonb default null,
  p_created_at    timestamptz default null,
  p_customer_id   uuid default null)
returns public.sales
language plpgsql volatile security definer set search_path = public, pg_temp as $$
declare
  v_uid     uuid := auth.uid();
  idn       record;
  b         public.branches;
  v_tx      uuid;
  s         public.sales;
  v_lines   jsonb;
  v_items   jsonb;
  v_bad     record;
  v_qty     numeric;
  v_cost    numeric;
  v_short   text;
  v_first   jsonb;
  v_first_item public.inventory;
  v_keep_lines boolean := true;
  v_payment text := coalesce(nullif(trim(p_payment), ''), 'cash');
  v_amount  numeric := coalesce(p_amount, 0);
  v_buyer   public.customers;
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
  -- a sale on credit belongs to one customer of this branch, locked until commit
  if v_payment = 'credit' then
    select * into v_buyer from public.customers where id = p_customer_id and branch_id = b.id for update;
    if not found then
      raise exception 'invalid customer: a sale on credit needs a customer of this branch' using errcode = '22023';
    end if;
  end if;

  -- The lines whose stock this sale takes, read in one pass over the cart
  -- (appending to a jsonb array line by line copies it each time, which made
  -- a long basket cost the square of its lines).
  if jsonb_typeof(p_cart_items) = 'array' and jsonb_array_length(p_cart_items) > 0 then
    select jsonb_agg(jsonb_build_object(
             'n', e.n,
             'pid', orv.as_uuid(coalesce(e.v ->> 'product_id', e.v ->> 'productId')),
             'qty', coalesce(orv.as_numeric(coalesce(e.v ->> 'qty', e.v ->> 'quantity')), 1),
             'name', e.v ->> 'name',
             'item_type', e.v ->> 'item_type',
             'price_type', e.v ->> 'price_type',
             'unit_price', orv.as_numeric(coalesce(e.v ->> 'unit_price', e.v ->> 'unitPrice')),
             'subtotal', orv.as_numeric(e.v ->> 'subtotal')) order by e.n)
      into v_lines
      from jsonb_array_elements(p_cart_items) with ordinality as e(v, n);

    select l ->> 'name' as name, (l ->> 'qty')::numeric as qty,
           (l ->> 'subtotal')::numeric as subtotal, (l ->> 'unit_price')::numeric as unit_price
      into v_bad
      from jsonb_array_elements(v_lines) l
     where not orv.valid_amount((l ->> 'qty')::numeric) or (l ->> 'qty')::numeric <= 0
        or (l ->> 'qty')::numeric >= 1e12
        or (l ->> 'subtotal' is not null and (not orv.valid_amount((l ->> 'subtotal')::numeric)
                                             or (l ->> 'subtotal')::numeric >= 1e12))
        or (l ->> 'unit_price' is not null and (not orv.valid_amount((l ->> 'unit_price')::numeric)
                                               or (l ->> 'unit_price')::numeric >= 1e12))
     order by (l ->> 'n')::int
     limit 1;
    if found then
      if v_bad.qty <= 0 or v_bad.qty >= 1e12 then
        raise exception 'invalid quantity % for %', trim_scale(v_bad.qty), coalesce(v_bad.name, 'an item')
          using errcode = '22023';
      end if;
      raise exception 'invalid amount for %: a line''s amount must be finite, not negative and below a trillion',
        coalesce(v_bad.name, 'an item') using errcode = '22023';
    end if;
    v_qty := (select sum((l ->> 'qty')::numeric) from jsonb_array_elements(v_lines) l);
  else
    -- one item: its exact quantity (2.5 kg takes 2.5 from stock); none or 0 is one unit
    v_qty := coalesce(nullif(p_qty, 0), 1);
    -- A basket sent without its lines carries the total units of all lines
    -- in p_qty; the product named is only the first line's, whose own
    -- quantity leads the items text ("2x Soap, 1x Rice"). Its lines' prices
    -- are unknown, so no lines are kept for it.
    if p_items ~ '^\s*[0-9]+(\.[0-9]+)?x\s*[^,]*,\s*[0-9]+(\.[0-9]+)?x' then
      v_qty := (regexp_match(p_items, '^\s*([0-9]+(\.[0-9]+)?)x'))[1]::numeric;
      v_keep_lines := false;
    end if;
    v_lines := jsonb_build_array(jsonb_build_object(
      'n', 1, 'pid', orv.as_uuid(p_product_id), 'qty', v_qty,
      'name', nullif(trim(regexp_replace(coalesce(p_items, ''), '^\s*[0-9]+(\.[0-9]+)?x\s*', '')), ''),
      'price_type', p_price_type,
      'unit_price', v_amount / v_qty, 'subtotal', v_amount));
  end if;

  -- lock the items in a fixed order so concurrent baskets cannot deadlock;
  -- an item that is no longer in this branch is sold as a custom line
  perform 1 from public.inventory i
    where i.branch_id = b.id
      and i.id in (select (l ->> 'pid')::uuid from jsonb_array_elements(v_lines) l where l ->> 'pid' is not null)
    order by i.id
      for update;

  -- every item once, with all its lines' units and takings
  select coalesce(jsonb_agg(jsonb_build_object(
           'id', i.id, 'need', n.need, 'selling', n.selling, 'prev', i.quantity, 'name', i.name,
           'central', i.central_item_id, 'cost', coalesce(i.cost_price, i.buying_price, 0),
           'service', coalesce(i.item_type, 'product') = 'service' or coalesce(i.is_service, false))
           order by i.id), '[]'::jsonb)
    into v_items
    from (select (l ->> 'pid')::uuid as pid, sum((l ->> 'qty')::numeric) as need,
                 sum(coalesce((l ->> 'subtotal')::numeric, 0)) as selling
            from jsonb_array_elements(v_lines) l where l ->> 'pid' is not null
           group by 1) n
    join public.inventory i on i.id = n.pid and i.branch_id = b.id;

  select string_agg(format('%s (has %s, requested %s)', x ->> 'name',
                           trim_scale((x ->> 'prev')::numeric), trim_scale((x ->> 'need')::numeric)), ', '
                    order by x ->> 'id')
    into v_short
    from jsonb_array_elements(v_items) x
   where not (x ->> 'service')::boolean and (x ->> 'prev')::numeric < (x ->> 'need')::numeric;
  if v_short is not null then
    raise exception 'Insufficient stock: %', v_short using errcode = 'P0001';
  end if;
  v_cost := (select coalesce(sum((x ->> 'need')::numeric * (x ->> 'cost')::numeric), 0)
               from jsonb_array_elements(v_items) x);

  v_first := v_lines -> 0;
  if v_first ->> 'pid' is not null then
    select * into v_first_item from public.inventory
     where id = (v_first ->> 'pid')::uuid and branch_id = b.id;
  end if;

  insert into public.sales (
    id, branch_id, owner_id, customer, items, amount, payment, payment_method,
    product_id, quantity, price_type, item_type, cost_amount, gross_profit,
    client_tx_id, product_name, created_at, customer_id, customer_name)
  values (
    coalesce(v_tx, gen_random_uuid()), b.id, b.owner_id,
    coalesce(nullif(p_customer, ''), v_buyer.name), nullif(p_items, ''),
    v_amount, v_payment, v_payment,
    orv.as_uuid(p_product_id),
    case when jsonb_typeof(p_cart_items) = 'array' and jsonb_array_length(p_cart_items) > 0
         then v_qty else coalesce(nullif(p_qty, 0), 1) end,
    case when p_price_type in ('retail', 'wholesale', 'custom') then p_price_type else 'retail' end,
    case when coalesce(v_first_item.item_type, v_first ->> 'item_type') = 'service'
           or coalesce(v_first_item.is_service, false) then 'service' else 'product' end,
    v_cost, v_amount - v_cost,
    v_tx,
    case when jsonb_array_length(v_lines) = 1 then v_first_item.name end,
    orv.client_moment(p_created_at),
    v_buyer.id,
    -- the name the sales report and the dashboards show (as `customer`)
    coalesce(nullif(p_customer, ''), v_buyer.name))
  returning * into s;

  if v_buyer.id is not null then
    update public.customers set credit_balance = credit_balance + v_amount where id = v_buyer.id;
  end if;

  -- the lines as sold: a line of an item of this branch is valued at that
  -- item's cost now, a custom line has no cost
  if v_keep_lines then
    insert into public.sale_items (owner_id, branch_id, sale_id, line_no, product_id, name, quantity,
      unit_price, subtotal, unit_cost, cost_amount, item_type, price_type, created_at)
    select b.owner_id, b.id, s.id, (l ->> 'n')::int, (l ->> 'pid')::uuid,
           coalesce(i.name, l ->> 'name'), q.qty,
           coalesce((l ->> 'unit_price')::numeric, coalesce((l ->> 'subtotal')::numeric, 0) / q.qty),
           coalesce((l ->> 'subtotal')::numeric, (l ->> 'unit_price')::numeric * q.qty, 0),
           coalesce(i.cost_price, i.buying_price, 0),
           q.qty * coalesce(i.cost_price, i.buying_price, 0),
           case when i.id is not null
                then case when coalesce(i.item_type, 'product') = 'service' or coalesce(i.is_service, false)
                          then 'service' else 'product' end
                when l ->> 'item_type' = 'service' then 'service' else 'product' end,
           case when l ->> 'price_type' in ('retail', 'wholesale', 'custom') then l ->> 'price_type' end,
           s.created_at
      from jsonb_array_elements(v_lines) l
      cross join lateral (select (l ->> 'qty')::numeric as qty) q
      left join public.inventory i on i.id = (l ->> 'pid')::uuid and i.branch_id = b.id;
  end if;

  -- stock, its ledger and what a later deletion gives back, one statement each
  update public.inventory i set quantity = i.quantity - (x ->> 'need')::numeric
    from jsonb_array_elements(v_items) x
   where i.id = (x ->> 'id')::uuid and not (x ->> 'service')::boolean;
  insert into public.stock_movements (owner_id, branch_id, central_item_id, item_id, item_name,
    movement_type, quantity, previous_quantity, new_quantity, unit_cost, total_cost,
    total_selling, reference_no, notes)
  select b.owner_id, b.id, (x ->> 'central')::uuid, (x ->> 'id')::uuid, x ->> 'name',
         'sale', (x ->> 'need')::numeric, (x ->> 'prev')::numeric,
         (x ->> 'prev')::numeric - (x ->> 'need')::numeric, (x ->> 'cost')::numeric,
         (x ->> 'cost')::numeric * (x ->> 'need')::numeric,
         nullif((x ->> 'selling')::numeric, 0), 'SALE-' || upper(left(s.id::text, 8)),
         'Sold at the point of sale'
    from jsonb_array_elements(v_items) x
   where not (x ->> 'service')::boolean
   order by x ->> 'id';
  insert into orv.sale_deductions (sale_id, branch_id, item_id, quantity)
  select s.id, b.id, (x ->> 'id')::uuid, (x ->> 'need')::numeric
    from jsonb_array_elements(v_items) x
   where not (x ->> 'service')::boolean;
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

-- A sale on credit raised what its customer owes by its amount. Clients may
-- correct its other fields, but not turn it into another kind of sale (or
-- another sale into one), nor change its amount or customer: the debt would
-- no longer be what the sale says. Server procedures are not held to this.
create or replace function orv.trg_credit_sale_kept() returns trigger
language plpgsql as $$
begin
  if not orv.client_context() then
    return new;
  end if;
  if tg_op = 'INSERT' then
    if coalesce(new.payment, '') = 'credit' or coalesce(new.payment_method, '') = 'credit' then
      raise exception 'unauthorized: a sale on credit is recorded through the point of sale' using errcode = '42501';
    end if;
    return new;
  end if;
  if ((old.payment = 'credit' or old.payment_method = 'credit')
        and (new.payment is distinct from old.payment or new.payment_method is distinct from old.payment_method
             or new.amount is distinct from old.amount or new.customer_id is distinct from old.customer_id))
     or (not (old.payment = 'credit' or old.payment_method = 'credit')
        and (new.payment = 'credit' or new.payment_method = 'credit')) then
    raise exception 'unauthorized: the amount, payment and customer of a sale on credit cannot be changed' using errcode = '42501';
  end if;
  return new;
end
$$;

create or replace trigger orv_45_credit_sale_kept before insert or update on public.sales
  for each row execute function orv.trg_credit_sale_kept();

-- Who may call these ----------------------------------------------------------

revoke all on function
  public.create_sale(uuid, text, text, numeric, text, text, numeric, text, text, jsonb, timestamptz, uuid),
  public.get_branch_sales_summary(uuid, timestamptz),
  public.get_branch_profit_stats(uuid, timestamptz)
  from public;
grant execute on function
  public.create_sale(uuid, text, text, numeric, text, text, numeric, text, text, jsonb, timestamptz, uuid),
  public.get_branch_sales_summary(uuid, timestamptz),
  public.get_branch_profit_stats(uuid, timestamptz)
  to authenticated, service_role;
revoke all on function orv.trg_sale_deleted() from public;
