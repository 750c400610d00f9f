-- The business data model: every table the page reads and writes.
--
-- Conventions kept by every table here:
--   * `id` is a UUID with a server default, but a client-made UUID is accepted
--     (rows created offline keep their id when they reach the server).
--   * tenant tables carry `owner_id` (the owner's user id) and, where a row
--     belongs to one branch, `branch_id`; 0110 fills `owner_id` from the branch.
--   * `created_at` / `updated_at` are added to every table by 0110, which also
--     indexes the tenant columns and keeps `updated_at` server-maintained.
--   * money and quantities are numeric; free vocabularies are text.
-- Access rules, triggers and the table registry live in 0110.

-- Owner profile: one row per business owner, id = the owner's user id.
create table public.profiles (
  id                      uuid primary key references auth.users (id) on delete cascade,
  owner_id                uuid,
  full_name               text,
  business_name           text,
  company_name            text,
  email                   text,
  mobile_number           text,
  phone                   text,
  phone_number            text,
  whatsapp                text,
  currency                text not null default 'TZS',
  theme                   text,
  preferred_language      text,
  language                text,
  pin_expiry_days         integer default 90,
  session_duration_hrs    numeric default 8,
  two_factor              boolean default false,
  status                  text not null default 'active',
  deletion_requested_at   timestamptz,
  deletion_scheduled_for  timestamptz,
  deletion_reason         text,
  deletion_frozen         boolean not null default false,
  deletion_freeze_reason  text,
  avatar_url              text,
  logo_url                text,
  brand_color             text,
  custom_branding_enabled boolean default false,
  has_seen_tour           boolean not null default false,
  industry                text,
  tax_id                  text,
  business_reg_no         text,
  timezone                text,
  street_address          text,
  address                 text,
  city                    text,
  zip_code                text,
  default_target          numeric,
  receipt_text            text,
  operating_hours         text,
  invoice_settings        jsonb,
  newsletter_subscribed   boolean default true
);

create table public.branches (
  id                      uuid primary key default gen_random_uuid(),
  owner_id                uuid not null references auth.users (id) on delete cascade,
  name                    text not null,
  location                text,
  manager                 text default 'Unassigned',
  manager_name            text,
  -- Set only by create_branch_manager (guarded in 0110); the one thing that
  -- makes an account the manager of this branch.
  manager_id              uuid references auth.users (id) on delete set null,
  manager_email           text,
  owner_email             text,
  -- Write-only: a written PIN is hashed into orv.branch_pins and this column
  -- always reads back as null.
  pin                     text,
  target                  numeric default 10000,
  currency                text default 'TZS',
  status                  text default 'active',
  -- Allowlist of direct actions; recording sales is allowed by default.
  preferences             jsonb not null default
    '{"inventory_add": false, "inventory_update": false, "expenses_add": false, "sales_add": true, "customers_add": false}'::jsonb,
  theme                   text,
  branch_code             text,
  branch_reg_no           text,
  branch_tin              text,
  phone                   text,
  email                   text,
  address                 text,
  tax_rate                numeric default 0,
  opening_time            text,
  closing_time            text,
  low_stock_notifications boolean default true,
  avatar_url              text,
  invoice_settings        jsonb,
  has_seen_branch_tour    boolean not null default false,
  is_active               boolean not null default true
);
create unique index branches_manager_id_key on public.branches (manager_id) where manager_id is not null;
create index branches_owner_email_idx on public.branches (lower(owner_email));

-- A branch manager's request that the owner reset the branch PIN.
create table public.access_requests (
  id               uuid primary key default gen_random_uuid(),
  owner_id         uuid not null references auth.users (id) on delete cascade,
  branch_id        uuid not null references public.branches (id) on delete cascade,
  requester_email  text,
  branch_name      text,
  phone            text,
  status           text not null default 'pending'
);

create table public.suppliers (
  id              uuid primary key default gen_random_uuid(),
  owner_id        uuid not null references auth.users (id) on delete cascade,
  -- the directory's owner as the supplier screens name it; kept equal to owner_id
  enterprise_id   uuid,
  name            text not null,
  contact_person  text,
  phone           text,
  email           text,
  address         text,
  status          text not null default 'active'
);

create table public.central_inventory (
  id                uuid primary key default gen_random_uuid(),
  owner_id          uuid not null references auth.users (id) on delete cascade,
  name              text not null,
  sku               text,
  category          text default 'General',
  item_type         text default 'product',
  main_store_stock  numeric not null default 0 check (main_store_stock >= 0),
  cost_price        numeric default 0,
  retail_price      numeric default 0,
  price             numeric default 0,
  wholesale_price   numeric default 0,
  min_threshold     numeric default 5,
  supplier_id       uuid references public.suppliers (id) on delete set null,
  supplier_name     text,
  description       text,
  unit              text,
  deleted_at        timestamptz,
  is_active         boolean not null default true
);

create table public.inventory (
  id                  uuid primary key default gen_random_uuid(),
  owner_id            uuid not null references auth.users (id) on delete cascade,
  branch_id           uuid not null references public.branches (id) on delete cascade,
  name                text not null,
  sku                 text,
  category            text default 'General',
  item_type           text default 'product',
  is_service          boolean,
  quantity            numeric not null default 0 check (quantity >= 0),
  min_threshold       numeric default 5,
  price               numeric default 0,
  retail_price        numeric default 0,
  wholesale_price     numeric default 0,
  cost_price          numeric default 0,
  buying_price        numeric,
  selling_price       numeric,
  unit                text,
  description         text,
  supplier            text,
  central_item_id     uuid references public.central_inventory (id) on delete set null,
  is_from_main_store  boolean not null default false
);
create index inventory_branch_sku_idx on public.inventory (branch_id, lower(sku));
create index inventory_central_item_idx on public.inventory (central_item_id);

create table public.inventory_tags (
  id            uuid primary key default gen_random_uuid(),
  owner_id      uuid not null references auth.users (id) on delete cascade,
  branch_id     uuid not null references public.branches (id) on delete cascade,
  inventory_id  uuid not null references public.inventory (id) on delete cascade,
  tag           text not null
);

create table public.customers (
  id              uuid primary key default gen_random_uuid(),
  owner_id        uuid not null references auth.users (id) on delete cascade,
  branch_id       uuid not null references public.branches (id) on delete cascade,
  name            text not null,
  phone           text,
  email           text,
  address         text,
  credit_balance  numeric not null default 0 check (credit_balance >= 0),
  loyalty_points  integer not null default 0 check (loyalty_points >= 0),
  loyalty_tier    text default 'bronze',
  customer_id     text,
  notes           text
);
create index customers_branch_name_idx on public.customers (branch_id, name);

create table public.sales (
  id                uuid primary key default gen_random_uuid(),
  owner_id          uuid not null references auth.users (id) on delete cascade,
  branch_id         uuid not null references public.branches (id) on delete cascade,
  customer          text,
  customer_name     text,
  customer_address  text,
  -- no foreign key: a sale names its customer by text and keeps the id of an
  -- item even after that item is deleted
  customer_id       uuid,
  items             text,
  amount            numeric not null default 0,
  payment           text,
  payment_method    text,
  product_id        uuid,
  quantity          numeric,
  price_type        text default 'retail',
  item_type         text default 'product',
  cost_amount       numeric default 0,
  gross_profit      numeric default 0,
  status            text default 'completed',
  notes             text,
  receipt_no        text,
  receipt_number    text,
  invoice_number    text,
  staff_name        text,
  cashier_name      text,
  item_name         text,
  product_name      text,
  client_tx_id      uuid
);
create unique index sales_client_tx_id_key on public.sales (client_tx_id) where client_tx_id is not null;

create table public.sale_tags (
  id         uuid primary key default gen_random_uuid(),
  owner_id   uuid not null references auth.users (id) on delete cascade,
  branch_id  uuid not null references public.branches (id) on delete cascade,
  sale_id    uuid not null references public.sales (id) on delete cascade,
  tag        text not null
);

create table public.customer_tags (
  id           uuid primary key default gen_random_uuid(),
  owner_id     uuid not null references auth.users (id) on delete cascade,
  branch_id    uuid not null references public.branches (id) on delete cascade,
  customer_id  uuid not null references public.customers (id) on delete cascade,
  tag          text not null
);

create table public.customer_payments (
  id           uuid primary key default gen_random_uuid(),
  owner_id     uuid not null references auth.users (id) on delete cascade,
  branch_id    uuid not null references public.branches (id) on delete cascade,
  customer_id  uuid not null references public.customers (id) on delete cascade,
  amount       numeric not null check (amount > 0),
  note         text
);

create table public.loyalty_transactions (
  id            uuid primary key default gen_random_uuid(),
  owner_id      uuid not null references auth.users (id) on delete cascade,
  branch_id     uuid not null references public.branches (id) on delete cascade,
  customer_id   uuid not null references public.customers (id) on delete cascade,
  points_delta  integer not null check (points_delta >= 0),
  type          text not null,
  reason        text
);

create table public.cash_drawer (
  id                uuid primary key default gen_random_uuid(),
  owner_id          uuid not null references auth.users (id) on delete cascade,
  branch_id         uuid not null references public.branches (id) on delete cascade,
  date              date default (now() at time zone 'utc')::date,
  opening_float     numeric not null default 0,
  status            text not null default 'open',
  closing_cash      numeric,
  expected_cash     numeric,
  discrepancy_note  text,
  closed_at         timestamptz
);

create table public.cash_transactions (
  id         uuid primary key default gen_random_uuid(),
  owner_id   uuid not null references auth.users (id) on delete cascade,
  branch_id  uuid not null references public.branches (id) on delete cascade,
  drawer_id  uuid not null references public.cash_drawer (id) on delete cascade,
  type       text not null,
  amount     numeric not null check (amount > 0),
  reason     text
);

create table public.product_returns (
  id               uuid primary key default gen_random_uuid(),
  owner_id         uuid not null references auth.users (id) on delete cascade,
  branch_id        uuid not null references public.branches (id) on delete cascade,
  sale_id          uuid references public.sales (id) on delete set null,
  item_name        text,
  quantity         numeric,
  return_amount    numeric,
  amount_refunded  numeric,
  reason           text,
  restock          boolean not null default false,
  item_type        text default 'product',
  status           text not null default 'pending',
  notes            text
);

create table public.quotations (
  id                uuid primary key default gen_random_uuid(),
  owner_id          uuid not null references auth.users (id) on delete cascade,
  branch_id         uuid not null references public.branches (id) on delete cascade,
  quote_number      text,
  customer_id       uuid,
  customer_name     text,
  customer_address  text,
  customer_phone    text,
  status            text not null default 'draft',
  total_amount      numeric default 0,
  valid_until       date,
  notes             text
);

create table public.quotation_items (
  id            uuid primary key default gen_random_uuid(),
  owner_id      uuid not null references auth.users (id) on delete cascade,
  branch_id     uuid not null references public.branches (id) on delete cascade,
  quotation_id  uuid not null references public.quotations (id) on delete cascade,
  item_name     text,
  quantity      numeric,
  unit_price    numeric
);

-- Campaigns; branch_id null = every branch of the owner.
create table public.promotions (
  id              uuid primary key default gen_random_uuid(),
  owner_id        uuid not null references auth.users (id) on delete cascade,
  branch_id       uuid references public.branches (id) on delete cascade,
  name            text not null,
  code            text,
  discount_type   text,
  discount_value  numeric,
  min_amount      numeric,
  expires_at      date,
  description     text,
  is_active       boolean not null default true
);

-- Branch credit and income ledger.
create table public.loans (
  id             uuid primary key default gen_random_uuid(),
  owner_id       uuid not null references auth.users (id) on delete cascade,
  branch_id      uuid not null references public.branches (id) on delete cascade,
  type           text,
  party          text,
  borrower_name  text,
  customer_id    uuid,
  amount         numeric not null default 0,
  repaid_amount  numeric,
  amount_paid    numeric,
  status         text,
  notes          text
);

create table public.loan_tags (
  id         uuid primary key default gen_random_uuid(),
  owner_id   uuid not null references auth.users (id) on delete cascade,
  branch_id  uuid not null references public.branches (id) on delete cascade,
  loan_id    uuid not null references public.loans (id) on delete cascade,
  tag        text not null
);

-- Invoices and receipts.
create table public.documents (
  id                      uuid primary key default gen_random_uuid(),
  owner_id                uuid not null references auth.users (id) on delete cascade,
  branch_id               uuid not null references public.branches (id) on delete cascade,
  type                    text not null default 'invoice',
  document_number         text,
  customer_id             uuid references public.customers (id) on delete set null,
  customer_name           text,
  customer_email          text,
  customer_address        text,
  customer_phone          text,
  description             text,
  amount                  numeric default 0,
  subtotal                numeric,
  tax_amount              numeric,
  paid_amount             numeric default 0,
  balance_due             numeric default 0,
  status                  text,
  due_date                date,
  payment_method          text,
  reference_number        text,
  related_invoice_id      uuid,
  mobile_payment_details  jsonb
);

create table public.document_items (
  id           uuid primary key default gen_random_uuid(),
  owner_id     uuid not null references auth.users (id) on delete cascade,
  branch_id    uuid not null references public.branches (id) on delete cascade,
  document_id  uuid not null references public.documents (id) on delete cascade,
  item_name    text,
  quantity     numeric,
  unit_price   numeric
);

-- Stock movement ledger. branch_id null = main store. The source and
-- destination columns deliberately carry no foreign key so that the single
-- relation to branches (branch_id) stays unambiguous for embedding.
create table public.stock_movements (
  id                     uuid primary key default gen_random_uuid(),
  owner_id               uuid not null references auth.users (id) on delete cascade,
  branch_id              uuid references public.branches (id) on delete set null,
  central_item_id        uuid,
  item_id                uuid,
  item_name              text,
  movement_type          text not null,
  quantity               numeric not null default 0,
  previous_quantity      numeric,
  new_quantity           numeric,
  unit_cost              numeric,
  total_cost             numeric,
  cost_price             numeric,
  retail_price           numeric,
  price                  numeric,
  total_selling          numeric,
  supplier_id            uuid,
  source_branch_id       uuid,
  destination_branch_id  uuid,
  reference_number       text,
  reference_no           text,
  notes                  text
);
create index stock_movements_type_idx on public.stock_movements (owner_id, movement_type);
create index stock_movements_central_item_idx on public.stock_movements (central_item_id);

-- Branch-to-branch transfers; read with both branch names through the two
-- named relations. branch_id mirrors from_branch_id for the change feed.
create table public.stock_transfers (
  id              uuid primary key default gen_random_uuid(),
  owner_id        uuid not null references auth.users (id) on delete cascade,
  branch_id       uuid,
  from_branch_id  uuid not null,
  to_branch_id    uuid not null,
  item_id         uuid,
  central_item_id uuid,
  item_name       text,
  quantity        numeric not null check (quantity >= 1),
  notes           text,
  status          text not null default 'pending',
  constraint stock_transfers_from_branch_id_fkey foreign key (from_branch_id)
    references public.branches (id) on delete cascade,
  constraint stock_transfers_to_branch_id_fkey foreign key (to_branch_id)
    references public.branches (id) on delete cascade
);
create index stock_transfers_from_idx on public.stock_transfers (from_branch_id);
create index stock_transfers_to_idx on public.stock_transfers (to_branch_id);

create table public.requests (
  id               uuid primary key default gen_random_uuid(),
  owner_id         uuid not null references auth.users (id) on delete cascade,
  branch_id        uuid not null references public.branches (id) on delete cascade,
  type             text not null default 'general',
  subject          text,
  message          text,
  priority         text default 'medium',
  status           text not null default 'pending',
  metadata         jsonb,
  related_id       text,
  related_summary  text,
  admin_response   text
);
create index requests_status_idx on public.requests (owner_id, status);

create table public.inventory_purchases (
  id             uuid primary key default gen_random_uuid(),
  owner_id       uuid not null references auth.users (id) on delete cascade,
  branch_id      uuid not null references public.branches (id) on delete cascade,
  inventory_id   uuid references public.inventory (id) on delete set null,
  request_id     uuid references public.requests (id) on delete set null,
  supplier_info  text,
  quantity       numeric,
  cost_price     numeric default 0,
  purchase_date  date default (now() at time zone 'utc')::date
);

create table public.purchase_orders (
  id             uuid primary key default gen_random_uuid(),
  owner_id       uuid not null references auth.users (id) on delete cascade,
  branch_id      uuid references public.branches (id) on delete cascade,
  supplier_id    uuid references public.suppliers (id) on delete set null,
  supplier_name  text,
  po_number      text,
  status         text not null default 'draft',
  total_amount   numeric default 0,
  expected_date  date,
  notes          text
);

create table public.po_items (
  id           uuid primary key default gen_random_uuid(),
  owner_id     uuid not null references auth.users (id) on delete cascade,
  branch_id    uuid references public.branches (id) on delete cascade,
  po_id        uuid not null references public.purchase_orders (id) on delete cascade,
  item_name    text,
  quantity     numeric,
  unit_price   numeric,
  total_price  numeric
);

create table public.capital_accounts (
  id              uuid primary key default gen_random_uuid(),
  owner_id        uuid not null references auth.users (id) on delete cascade,
  branch_id       uuid references public.branches (id) on delete set null,
  account_name    text not null,
  account_type    text,
  account_number  text,
  bank_name       text,
  balance         numeric not null default 0 check (balance >= 0)
);

create table public.capital_transactions (
  id                uuid primary key default gen_random_uuid(),
  owner_id          uuid not null references auth.users (id) on delete cascade,
  account_id        uuid references public.capital_accounts (id) on delete set null,
  transaction_type  text not null,
  amount            numeric not null check (amount > 0),
  transaction_date  date default (now() at time zone 'utc')::date,
  notes             text,
  reference_no      text
);

-- Expenses; branch_id null for the owner's own (main-store restock) expenses.
create table public.expenses (
  id            uuid primary key default gen_random_uuid(),
  owner_id      uuid not null references auth.users (id) on delete cascade,
  branch_id     uuid references public.branches (id) on delete cascade,
  category      text default 'other',
  description   text,
  amount        numeric not null default 0,
  notes         text,
  date          date,
  account_id    uuid references public.capital_accounts (id) on delete set null,
  client_tx_id  uuid
);
create unique index expenses_client_tx_id_key on public.expenses (client_tx_id) where client_tx_id is not null;

create table public.expense_tags (
  id          uuid primary key default gen_random_uuid(),
  owner_id    uuid not null references auth.users (id) on delete cascade,
  branch_id   uuid not null references public.branches (id) on delete cascade,
  expense_id  uuid not null references public.expenses (id) on delete cascade,
  tag         text not null
);

create table public.staff (
  id          uuid primary key default gen_random_uuid(),
  owner_id    uuid not null references auth.users (id) on delete cascade,
  branch_id   uuid references public.branches (id) on delete set null,
  name        text,
  full_name   text,
  role        text,
  salary      numeric default 0,
  status      text default 'active',
  phone       text,
  email       text,
  user_id     uuid,
  hr_history  jsonb not null default '[]'::jsonb
);

create table public.sys_custom_roles (
  id           uuid primary key default gen_random_uuid(),
  owner_id     uuid not null references auth.users (id) on delete cascade,
  role_name    text not null,
  permissions  jsonb not null default '{}'::jsonb
);

create table public.payroll (
  id            uuid primary key default gen_random_uuid(),
  owner_id      uuid not null references auth.users (id) on delete cascade,
  branch_id     uuid references public.branches (id) on delete set null,
  staff_id      uuid references public.staff (id) on delete set null,
  staff_name    text not null,
  role          text default 'Staff',
  amount        numeric not null check (amount > 0),
  period        text,
  period_start  date,
  period_end    date,
  notes         text,
  status        text not null default 'pending',
  paid_at       timestamptz
);

create table public.attendance (
  id          uuid primary key default gen_random_uuid(),
  owner_id    uuid not null references auth.users (id) on delete cascade,
  branch_id   uuid not null references public.branches (id) on delete cascade,
  staff_id    uuid references public.staff (id) on delete set null,
  staff_name  text,
  date        date,
  status      text,
  -- the form sends a local wall-clock time without zone; kept as written
  clock_in    timestamp,
  clock_out   timestamp,
  notes       text
);

create table public.shifts (
  id             uuid primary key default gen_random_uuid(),
  owner_id       uuid not null references auth.users (id) on delete cascade,
  branch_id      uuid not null references public.branches (id) on delete cascade,
  date           date,
  shift_type     text,
  staff_members  text,
  staff_count    integer,
  staff_name     text,
  user_id        uuid,
  cashier_id     uuid,
  status         text,
  start_time     timestamptz,
  end_time       timestamptz,
  notes          text
);

create table public.business_assets (
  id                  uuid primary key default gen_random_uuid(),
  owner_id            uuid not null references auth.users (id) on delete cascade,
  branch_id           uuid references public.branches (id) on delete set null,
  capital_account_id  uuid references public.capital_accounts (id) on delete set null,
  asset_name          text not null,
  category            text,
  purchase_cost       numeric not null check (purchase_cost > 0),
  purchase_date       date not null,
  useful_life_years   numeric default 5,
  current_book_value  numeric,
  serial_number       text,
  status              text not null default 'active'
);

create table public.asset_maintenance_logs (
  id                uuid primary key default gen_random_uuid(),
  owner_id          uuid not null references auth.users (id) on delete cascade,
  asset_id          uuid not null references public.business_assets (id) on delete cascade,
  maintenance_type  text,
  service_date      date,
  cost              numeric default 0,
  service_provider  text,
  next_service_due  date,
  notes             text
);

create table public.business_loans (
  id                    uuid primary key default gen_random_uuid(),
  owner_id              uuid not null references auth.users (id) on delete cascade,
  lender_name           text not null,
  loan_type             text,
  principal_amount      numeric not null check (principal_amount > 0),
  remaining_balance     numeric not null default 0 check (remaining_balance >= 0),
  interest_rate_annual  numeric,
  start_date            date not null,
  due_date              date,
  account_number        text,
  status                text not null default 'active'
);

create table public.loan_repayments (
  id              uuid primary key default gen_random_uuid(),
  owner_id        uuid not null references auth.users (id) on delete cascade,
  loan_id         uuid not null references public.business_loans (id) on delete cascade,
  amount_paid     numeric not null check (amount_paid > 0),
  payment_date    date,
  payment_method  text,
  receipt_no      text,
  notes           text
);

create table public.tasks (
  id           uuid primary key default gen_random_uuid(),
  owner_id     uuid not null references auth.users (id) on delete cascade,
  branch_id    uuid not null references public.branches (id) on delete cascade,
  title        text not null,
  description  text,
  priority     text default 'medium',
  deadline     date,
  status       text not null default 'pending'
);

create table public.task_comments (
  id           uuid primary key default gen_random_uuid(),
  owner_id     uuid not null references auth.users (id) on delete cascade,
  branch_id    uuid references public.branches (id) on delete cascade,
  task_id      uuid not null references public.tasks (id) on delete cascade,
  sender_role  text,
  sender_name  text,
  message      text not null,
  is_read      boolean not null default false
);

create table public.task_tags (
  id         uuid primary key default gen_random_uuid(),
  owner_id   uuid not null references auth.users (id) on delete cascade,
  branch_id  uuid not null references public.branches (id) on delete cascade,
  task_id    uuid not null references public.tasks (id) on delete cascade,
  tag        text not null
);

create table public.notes (
  id         uuid primary key default gen_random_uuid(),
  owner_id   uuid not null references auth.users (id) on delete cascade,
  branch_id  uuid not null references public.branches (id) on delete cascade,
  title      text not null,
  content    text not null,
  tag        text default 'general',
  details    text
);

create table public.note_tags (
  id         uuid primary key default gen_random_uuid(),
  owner_id   uuid not null references auth.users (id) on delete cascade,
  branch_id  uuid not null references public.branches (id) on delete cascade,
  note_id    uuid not null references public.notes (id) on delete cascade,
  tag        text not null
);

create table public.chat_groups (
  id          uuid primary key default gen_random_uuid(),
  owner_id    uuid not null references auth.users (id) on delete cascade,
  name        text not null,
  created_by  uuid
);

create table public.group_members (
  id         uuid primary key default gen_random_uuid(),
  owner_id   uuid not null references auth.users (id) on delete cascade,
  group_id   uuid not null references public.chat_groups (id) on delete cascade,
  branch_id  uuid references public.branches (id) on delete cascade
);

-- Chat messages. branch_id = the branch of a direct conversation, null for
-- the global room and group rooms.
create table public.messages (
  id            uuid primary key default gen_random_uuid(),
  owner_id      uuid not null references auth.users (id) on delete cascade,
  branch_id     uuid references public.branches (id) on delete cascade,
  is_group      boolean not null default false,
  group_id      uuid references public.chat_groups (id) on delete cascade,
  parent_id     uuid,
  sender_id     uuid,
  receiver_id   uuid,
  sender_role   text,
  sender_name   text,
  content       text,
  metadata      jsonb,
  is_read       boolean not null default false,
  is_delivered  boolean not null default false,
  reactions     jsonb not null default '[]'::jsonb,
  deleted_for   jsonb not null default '[]'::jsonb
);

create table public.pinned_messages (
  id          uuid primary key default gen_random_uuid(),
  owner_id    uuid not null references auth.users (id) on delete cascade,
  branch_id   uuid references public.branches (id) on delete cascade,
  message_id  uuid not null references public.messages (id) on delete cascade
);

create table public.starred_messages (
  id          uuid primary key default gen_random_uuid(),
  owner_id    uuid references auth.users (id) on delete cascade,
  message_id  uuid not null references public.messages (id) on delete cascade,
  user_id     uuid not null default auth.uid(),
  unique (message_id, user_id)
);

create table public.archived_conversations (
  id         uuid primary key default gen_random_uuid(),
  user_id    uuid not null default auth.uid(),
  target_id  text not null,
  type       text,
  unique (user_id, target_id, type)
);

-- branch_id null = every branch of the owner.
create table public.announcements (
  id         uuid primary key default gen_random_uuid(),
  owner_id   uuid not null references auth.users (id) on delete cascade,
  branch_id  uuid references public.branches (id) on delete cascade,
  title      text not null,
  message    text not null,
  priority   text default 'normal',
  is_pinned  boolean not null default false
);

create table public.goals (
  id             uuid primary key default gen_random_uuid(),
  owner_id       uuid not null references auth.users (id) on delete cascade,
  branch_id      uuid references public.branches (id) on delete cascade,
  title          text not null,
  metric         text,
  target         numeric check (target > 0),
  month          text,
  description    text,
  period         text default 'monthly',
  target_period  text,
  status         text
);

-- Read marks of the notification panel; reader = owner id or branch id.
create table public.notification_reads (
  id           uuid primary key default gen_random_uuid(),
  reader_id    uuid not null,
  reader_role  text,
  notif_key    text not null,
  unique (reader_id, notif_key)
);

-- Per-user notices delivered live.
create table public.notifications (
  id       uuid primary key default gen_random_uuid(),
  user_id  uuid not null default auth.uid(),
  title    text,
  message  text,
  type     text,
  link     text,
  read     boolean not null default false
);

-- Per-user security log rows (actor = the signed-in user).
create table public.saas_audit_logs (
  id          uuid primary key default gen_random_uuid(),
  actor_id    uuid not null default auth.uid(),
  user_id     uuid,
  event_type  text,
  action      text,
  message     text,
  severity    text default 'info',
  email       text,
  details     jsonb
);

create table public.sys_active_sessions (
  id          uuid primary key default gen_random_uuid(),
  user_id     uuid not null default auth.uid(),
  role        text,
  device      text,
  user_agent  text,
  last_seen   timestamptz not null default now()
);

create table public.sys_ai_chat_messages (
  id       uuid primary key default gen_random_uuid(),
  user_id  uuid not null default auth.uid(),
  sender   text not null,
  content  text
);

create table public.sys_push_subscriptions (
  id                  uuid primary key default gen_random_uuid(),
  user_id             uuid not null default auth.uid(),
  role                text,
  endpoint            text not null unique,
  p256dh              text,
  auth                text,
  user_agent          text,
  device_type         text,
  device_fingerprint  text,
  app_version         text,
  is_active           boolean not null default true
);

-- Platform switches; readable by every caller, written by the operator.
create table public.sys_settings (
  key          text primary key,
  value        text,
  description  text
);

create table public.sys_audit_logs (
  id        uuid primary key default gen_random_uuid(),
  user_id   uuid default auth.uid(),
  email     text,
  action    text not null,
  severity  text default 'info',
  details   jsonb
);

create table public.sys_banners (
  id           uuid primary key default gen_random_uuid(),
  active       boolean not null default true,
  type         text default 'info',
  message      text not null,
  cta_enabled  boolean not null default false,
  cta_label    text,
  cta_action   text,
  cta_target   text,
  created_by   uuid default auth.uid()
);

create table public.sys_scheduled_toasts (
  id            uuid primary key default gen_random_uuid(),
  message       text not null,
  type          text default 'info',
  scheduled_at  timestamptz not null default now(),
  expires_at    timestamptz,
  link_target   text,
  created_by    uuid default auth.uid()
);

create table public.sys_surveys (
  id               uuid primary key default gen_random_uuid(),
  title            text not null,
  description      text,
  target_audience  text default 'all',
  status           text not null default 'draft',
  questions        jsonb not null default '[]'::jsonb,
  created_by       uuid default auth.uid()
);

create table public.sys_survey_responses (
  id         uuid primary key default gen_random_uuid(),
  survey_id  uuid not null references public.sys_surveys (id) on delete cascade,
  user_id    uuid not null default auth.uid(),
  role       text,
  answers    jsonb,
  rating     numeric,
  feedback   text,
  nps_score  numeric,
  metadata   jsonb
);

-- Support tickets from the workspace: insert only.
create table public.sys_tickets (
  id          uuid primary key default gen_random_uuid(),
  user_id     uuid default auth.uid(),
  user_email  text,
  subject     text,
  message     text,
  priority    text,
  status      text not null default 'new'
);

-- Public site: page views and the support form. Anonymous insert only.
create table public.sys_page_views (
  id          uuid primary key default gen_random_uuid(),
  path        text,
  referrer    text,
  user_agent  text
);

create table public.support_requests (
  id       uuid primary key default gen_random_uuid(),
  name     text,
  email    text,
  phone    text,
  subject  text,
  message  text,
  status   text not null default 'new'
);

-- Feed of deleted rows, so devices that were offline can drop them. Readable
-- under the visibility rule of the table the row came from (0110).
create table public.tombstones (
  id          uuid primary key default gen_random_uuid(),
  table_name  text not null,
  row_id      text not null,
  owner_id    uuid,
  branch_id   uuid,
  row_keys    jsonb not null default '{}'::jsonb,
  deleted_at  timestamptz not null default clock_timestamp()
);
create index tombstones_owner_idx on public.tombstones (owner_id, deleted_at);
create index tombstones_deleted_idx on public.tombstones (deleted_at);

insert into public.sys_settings (key, value) values
  ('allow_registrations', 'true'),
  ('maintenance_mode', 'false'),
  ('enable_ai_assistant', 'true'),
  ('enable_modal_ai_assistant', 'true'),
  ('disabled_modules', '[]')
on conflict (key) do nothing;
