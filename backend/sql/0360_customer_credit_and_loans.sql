-- Customer credit, loyalty and the branch's income ledger: what the
-- procedures of objects/customers.sql and objects/branch_loans.sql need.

-- A payment and a loyalty change carry the client's id, so one whose answer
-- was lost and its replay are recorded once.
alter table public.customer_payments add column if not exists client_tx_id uuid;
create unique index if not exists customer_payments_client_tx_id_key
  on public.customer_payments (client_tx_id) where client_tx_id is not null;
alter table public.loyalty_transactions add column if not exists client_tx_id uuid;
create unique index if not exists loyalty_transactions_client_tx_id_key
  on public.loyalty_transactions (client_tx_id) where client_tx_id is not null;
create index if not exists customer_payments_customer_idx on public.customer_payments (customer_id, created_at desc);
create index if not exists loyalty_transactions_customer_idx on public.loyalty_transactions (customer_id, created_at desc);

-- A ledger record moves money: its amount is a positive, finite number.
-- Rows kept from before stay readable; new and changed rows must comply.
alter table public.loans add constraint loans_amount_positive
  check (amount > 0 and amount < 'Infinity'::numeric) not valid;

-- The directory's search: a case-insensitive "contains" over name, phone,
-- e-mail and address of one branch's customers, newest first, counted.
-- Trigram indexes answer the contains-match without reading every row of
-- a large branch; the (branch_id, created_at) index serves the plain page.
create extension if not exists pg_trgm;
create index if not exists customers_name_trgm_idx on public.customers using gin (name gin_trgm_ops);
create index if not exists customers_phone_trgm_idx on public.customers using gin (phone gin_trgm_ops);
create index if not exists customers_email_trgm_idx on public.customers using gin (email gin_trgm_ops);
create index if not exists customers_address_trgm_idx on public.customers using gin (address gin_trgm_ops);
