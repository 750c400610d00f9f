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
