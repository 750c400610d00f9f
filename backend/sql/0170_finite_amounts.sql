-- Amounts written straight into the tables (REST inserts and updates, not the
-- procedures) must be finite too: numeric accepts 'NaN' and '±Infinity', and
-- one such row makes every total of the business NaN or infinite. NOT VALID
-- keeps rows stored earlier readable; every new or changed row is checked.
do $$
begin
  if not exists (select 1 from pg_constraint where conname = 'sales_amounts_finite') then
    alter table public.sales add constraint sales_amounts_finite check (
      amount <> 'NaN'::numeric and amount < 'Infinity'::numeric and amount > '-Infinity'::numeric
      and (cost_amount is null or (cost_amount <> 'NaN'::numeric and abs(cost_amount) < 'Infinity'::numeric))
      and (gross_profit is null or (gross_profit <> 'NaN'::numeric and abs(gross_profit) < 'Infinity'::numeric))
      and (quantity is null or (quantity <> 'NaN'::numeric and abs(quantity) < 'Infinity'::numeric))
    ) not valid;
  end if;
  if not exists (select 1 from pg_constraint where conname = 'expenses_amount_finite') then
    alter table public.expenses add constraint expenses_amount_finite check (
      amount <> 'NaN'::numeric and amount < 'Infinity'::numeric and amount > '-Infinity'::numeric
    ) not valid;
  end if;
end $$;
