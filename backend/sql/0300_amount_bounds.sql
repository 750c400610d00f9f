-- Amounts and quantities have a sane bound. numeric takes a number of any
-- length: a 401-digit sale or expense was stored, and the page then read the
-- owner's totals as Infinity. A trillion in the business currency (or in
-- units of stock) is far past any real sale, expense or store, and sums of
-- millions of such rows stay exact in a JavaScript number. A sale's amount
-- is never negative, as create_sale already insists. NOT VALID keeps rows
-- stored earlier readable; every new or changed row is checked, whoever
-- writes it (REST, approvals, the stock-move procedures).
do $$
begin
  if not exists (select 1 from pg_constraint where conname = 'sales_amounts_bounded') then
    alter table public.sales add constraint sales_amounts_bounded check (
      amount >= 0 and amount < 1e12
      and (cost_amount is null or abs(cost_amount) < 1e12)
      and (gross_profit is null or abs(gross_profit) < 1e12)
      and (quantity is null or abs(quantity) < 1e12)
    ) not valid;
  end if;
  if not exists (select 1 from pg_constraint where conname = 'expenses_amount_bounded') then
    alter table public.expenses add constraint expenses_amount_bounded check (abs(amount) < 1e12) not valid;
  end if;
  if not exists (select 1 from pg_constraint where conname = 'central_inventory_bounded') then
    alter table public.central_inventory add constraint central_inventory_bounded check (
      main_store_stock < 1e12
      and (cost_price is null or abs(cost_price) < 1e12)
      and (retail_price is null or abs(retail_price) < 1e12)
      and (price is null or abs(price) < 1e12)
      and (wholesale_price is null or abs(wholesale_price) < 1e12)
    ) not valid;
  end if;
  if not exists (select 1 from pg_constraint where conname = 'inventory_quantity_bounded') then
    alter table public.inventory add constraint inventory_quantity_bounded check (quantity < 1e12) not valid;
  end if;
  if not exists (select 1 from pg_constraint where conname = 'stock_movements_bounded') then
    alter table public.stock_movements add constraint stock_movements_bounded check (
      (quantity is null or abs(quantity) < 1e12)
      and (previous_quantity is null or abs(previous_quantity) < 1e12)
      and (new_quantity is null or abs(new_quantity) < 1e12)
    ) not valid;
  end if;
end $$;
