-- The lines of a sale, kept with the sale.
--
-- The server already reads every basket line when it lowers stock; until now
-- it kept only the items text ("4x Rice, 2x Sugar") and the sale's totals, so
-- every reader (the receipt on another device, a sale's profit, a product's
-- sales history, best sellers) had to guess each line's price and cost from
-- that text. create_sale now writes one row per line in the same transaction:
-- the exact quantity, the unit price and subtotal it was sold at, the unit
-- cost the stock was valued at in that moment, and the item type. The items
-- text stays on the sale for older readers.
--
-- Rows are written only by create_sale (security definer); owners and branch
-- managers read them under the sale's own rule (branch level, owner and
-- branch taken from the sale), and they go when their sale goes.

create table public.sale_items (
  id          uuid primary key default gen_random_uuid(),
  owner_id    uuid not null references auth.users (id) on delete cascade,
  branch_id   uuid not null references public.branches (id) on delete cascade,
  sale_id     uuid not null references public.sales (id) on delete cascade,
  line_no     integer not null,
  -- no foreign key: a sale keeps the id of an item even after it is deleted
  product_id  uuid,
  name        text,
  quantity    numeric not null check (quantity > 0),
  unit_price  numeric not null default 0,
  subtotal    numeric not null default 0,
  unit_cost   numeric not null default 0,
  cost_amount numeric not null default 0,
  item_type   text not null default 'product' check (item_type in ('product', 'service')),
  price_type  text,
  -- the bound every amount and quantity has (a trillion), so sums stay exact in the page
  constraint sale_items_bounded check (
    quantity < 1e12 and abs(unit_price) < 1e12 and abs(subtotal) < 1e12
    and abs(unit_cost) < 1e12 and abs(cost_amount) < 1e12)
);
create index sale_items_product_idx on public.sale_items (product_id) where product_id is not null;

insert into orv.table_registry
  (table_name, class, branch_columns, user_column, parent_table, parent_column,
   owner_ops, branch_ops, user_ops, anon_ops, operator_ops, anon_filter, allow_key)
values
  ('sale_items', 'branch_level', '{branch_id}', null, 'sales', 'sale_id', 's', 's', '', '', 's', null, null);

-- Policies, triggers and the change feed of the new row come from the
-- registry, which the object files apply at every start.
