-- Purchase orders made in one call. The client's id of the creation is kept
-- (a retry returns the PO made first, the unique index below backs that) and
-- the PO may carry its order date; an item may name the branch item it
-- restocks. po_number is only a reference for people: it repeats by design
-- (six digits of a clock), so it stays without a unique key.
alter table public.purchase_orders
  add column client_tx_id uuid,
  add column order_date   date;
create unique index purchase_orders_client_tx_id_key
  on public.purchase_orders (client_tx_id) where client_tx_id is not null;

alter table public.po_items
  add column inventory_id uuid references public.inventory (id) on delete set null;
create index po_items_po_id_idx on public.po_items (po_id);

-- The same bound as every other amount and quantity (a trillion), and the
-- statuses a PO can have ("sent" has a badge of its own but nothing sets it).
-- NOT VALID keeps rows stored earlier readable; new and changed rows are checked.
alter table public.purchase_orders
  add constraint purchase_orders_amount_bounded check (total_amount is null or abs(total_amount) < 1e12) not valid,
  add constraint purchase_orders_status_known
    check (status in ('draft', 'pending', 'approved', 'received', 'cancelled', 'sent')) not valid;
alter table public.po_items
  add constraint po_items_amounts_bounded check (
    (quantity is null or abs(quantity) < 1e12)
    and (unit_price is null or abs(unit_price) < 1e12)
    and (total_price is null or abs(total_price) < 1e12)) not valid;
