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

-- A ledger record moves money: its amount is a positive, finite number, and
-- one must be given (no default of 0). Rows kept from before stay readable;
-- new and changed rows must comply.
alter table public.loans alter column amount drop default;
alter table public.loans add constraint loans_amount_positive
  check (amount > 0 and amount < 'Infinity'::numeric) not valid;

-- The directory's search: a case-insensitive "contains" over name, phone,
-- e-mail and address of one branch's customers, newest first, counted.
-- The four fields are kept together in one column (set by a trigger from
-- the fields, whatever a client sends), separated by a control character
-- nobody types, so one contains-match over it is the same as a match on
-- any of the four; a trigram index answers it without reading every
-- customer of a large branch (a text of one or two letters has no trigram
-- and reads them all, once). A plain column rather than a generated one:
-- a row read back and written again (a copy, a restore) stays writable.
create extension if not exists pg_trgm;
alter table public.customers add column if not exists search_text text;
update public.customers
   set search_text = coalesce(name, '') || E'\x1f' || coalesce(phone, '') || E'\x1f'
                     || coalesce(email, '') || E'\x1f' || coalesce(address, '');
-- Without the pending list of fast updates: a search right after an import
-- would otherwise read every new entry one by one until the next vacuum.
create index if not exists customers_search_text_trgm_idx on public.customers
  using gin (search_text gin_trgm_ops) with (fastupdate = off);
