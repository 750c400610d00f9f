-- Who may see and change which rows: one rule, written once.
--
-- Every business table is listed in orv.table_registry with its class:
--   owner_private  the owner only (money, assets, loans, payroll, PIN requests)
--   tenant_shared  the owner; the owner's branch managers may read the rows of
--                  their business that belong to no branch or to their branch
--   branch_level   the owner; a branch manager the rows of their own branch
--   per_user       rows of one user (user id, or the branch id for a manager)
--   platform       sys_* tables of the operator's console
-- orv.apply_registry() turns the registry into row-level security policies,
-- grants and triggers; orv.can_read() evaluates the very same generated
-- expression for a row given as JSON (the realtime service uses it).
-- The operator reads every row and writes only platform tables; tenant data
-- changes through server procedures, so inspecting a tenant is read-only.

create table orv.table_registry (
  table_name      text primary key,
  class           text not null check (class in
                    ('owner_private', 'tenant_shared', 'branch_level', 'platform', 'per_user')),
  -- columns naming the branch a row belongs to (any of them may match)
  branch_columns  text[] not null default '{branch_id}',
  -- per_user: the column holding the user (or branch) id
  user_column     text,
  -- child rows take owner_id (and branch_id) from this parent row
  parent_table    text,
  parent_column   text,
  -- operations (letters s, i, u, d) each kind of caller may perform
  owner_ops       text not null default '',
  branch_ops      text not null default '',
  user_ops        text not null default '',
  anon_ops        text not null default '',
  operator_ops    text not null default 's',
  -- extra condition on anonymous reads (platform settings)
  anon_filter     text,
  -- allowlist key a branch manager needs to create rows here directly
  allow_key       text,
  -- generated: the select rule with $2 standing for the user id
  read_sql_auth   text,
  read_sql_anon   text
);
revoke all on orv.table_registry from public;
-- the registry is no secret; the row triggers read it as the caller
grant select on orv.table_registry to anon, authenticated, service_role;

insert into orv.table_registry
  (table_name, class, branch_columns, user_column, parent_table, parent_column,
   owner_ops, branch_ops, user_ops, anon_ops, operator_ops, anon_filter, allow_key)
values
  -- owner-private: never visible to branch managers
  ('capital_accounts',       'owner_private', '{}', null, null, null, 'siud', '', '', '', 's', null, null),
  ('capital_transactions',   'owner_private', '{}', null, null, null, 'siud', '', '', '', 's', null, null),
  ('business_assets',        'owner_private', '{}', null, null, null, 'siud', '', '', '', 's', null, null),
  ('asset_maintenance_logs', 'owner_private', '{}', null, 'business_assets', 'asset_id', 'siud', '', '', '', 's', null, null),
  ('business_loans',         'owner_private', '{}', null, null, null, 'siud', '', '', '', 's', null, null),
  ('loan_repayments',        'owner_private', '{}', null, 'business_loans', 'loan_id', 'siud', '', '', '', 's', null, null),
  ('payroll',                'owner_private', '{}', null, null, null, 'siud', '', '', '', 's', null, null),
  ('access_requests',        'owner_private', '{branch_id}', null, null, null, 'siud', '', '', '', 's', null, null),
  -- tenant-shared: the business's common rows
  ('profiles',               'tenant_shared', '{}', null, null, null, 'siu', 's', '', '', 's', null, null),
  ('branches',               'tenant_shared', '{}', null, null, null, 'siud', 'su', '', '', 's', null, null),
  ('central_inventory',      'tenant_shared', '{}', null, null, null, 'siud', 's', '', '', 's', null, null),
  ('suppliers',              'tenant_shared', '{}', null, null, null, 'siud', 'siud', '', '', 's', null, null),
  ('sys_custom_roles',       'tenant_shared', '{}', null, null, null, 'siud', 's', '', '', 's', null, null),
  ('promotions',             'tenant_shared', '{branch_id}', null, null, null, 'siud', 's', '', '', 's', null, null),
  ('announcements',          'tenant_shared', '{branch_id}', null, null, null, 'siud', 's', '', '', 's', null, null),
  ('goals',                  'tenant_shared', '{branch_id}', null, null, null, 'siud', 's', '', '', 's', null, null),
  ('chat_groups',            'tenant_shared', '{}', null, null, null, 'siud', 's', '', '', 's', null, null),
  ('group_members',          'tenant_shared', '{}', null, 'chat_groups', 'group_id', 'siud', 's', '', '', 's', null, null),
  ('messages',               'tenant_shared', '{branch_id}', null, null, null, 'siud', 'siu', '', '', 's', null, null),
  ('pinned_messages',        'tenant_shared', '{branch_id}', null, 'messages', 'message_id', 'siud', 'sid', '', '', 's', null, null),
  -- stars are kept under the business profile's id by owner and branches alike
  ('starred_messages',       'tenant_shared', '{}', null, 'messages', 'message_id', 'siud', 'siud', '', '', 's', null, null),
  -- branch-level: one branch's rows
  ('sales',                  'branch_level', '{branch_id}', null, null, null, 'siud', 'siud', '', '', 's', null, 'sales_add'),
  ('sale_tags',              'branch_level', '{branch_id}', null, 'sales', 'sale_id', 'siud', 'siud', '', '', 's', null, null),
  ('customers',              'branch_level', '{branch_id}', null, null, null, 'siud', 'siud', '', '', 's', null, 'customers_add'),
  ('customer_tags',          'branch_level', '{branch_id}', null, 'customers', 'customer_id', 'siud', 'siud', '', '', 's', null, null),
  ('customer_payments',      'branch_level', '{branch_id}', null, 'customers', 'customer_id', 'siud', 'siud', '', '', 's', null, null),
  ('loyalty_transactions',   'branch_level', '{branch_id}', null, 'customers', 'customer_id', 'siud', 'siud', '', '', 's', null, null),
  ('cash_drawer',            'branch_level', '{branch_id}', null, null, null, 'siud', 'siud', '', '', 's', null, null),
  ('cash_transactions',      'branch_level', '{branch_id}', null, 'cash_drawer', 'drawer_id', 'siud', 'siud', '', '', 's', null, null),
  ('product_returns',        'branch_level', '{branch_id}', null, null, null, 'siud', 'siud', '', '', 's', null, null),
  ('quotations',             'branch_level', '{branch_id}', null, null, null, 'siud', 'siud', '', '', 's', null, null),
  ('quotation_items',        'branch_level', '{branch_id}', null, 'quotations', 'quotation_id', 'siud', 'siud', '', '', 's', null, null),
  ('loans',                  'branch_level', '{branch_id}', null, null, null, 'siud', 'siud', '', '', 's', null, null),
  ('loan_tags',              'branch_level', '{branch_id}', null, 'loans', 'loan_id', 'siud', 'siud', '', '', 's', null, null),
  ('documents',              'branch_level', '{branch_id}', null, null, null, 'siud', 'siud', '', '', 's', null, null),
  ('document_items',         'branch_level', '{branch_id}', null, 'documents', 'document_id', 'siud', 'siud', '', '', 's', null, null),
  ('inventory',              'branch_level', '{branch_id}', null, null, null, 'siud', 'siud', '', '', 's', null, 'inventory_add'),
  ('inventory_tags',         'branch_level', '{branch_id}', null, 'inventory', 'inventory_id', 'siud', 'siud', '', '', 's', null, null),
  ('stock_movements',        'branch_level', '{branch_id}', null, null, null, 'siud', 'si', '', '', 's', null, null),
  ('stock_transfers',        'branch_level', '{from_branch_id,to_branch_id}', null, null, null, 'siud', 'siu', '', '', 's', null, null),
  ('requests',               'branch_level', '{branch_id}', null, null, null, 'siud', 'siud', '', '', 's', null, null),
  ('inventory_purchases',    'branch_level', '{branch_id}', null, null, null, 'siud', 's', '', '', 's', null, null),
  ('purchase_orders',        'branch_level', '{branch_id}', null, null, null, 'siud', 'siud', '', '', 's', null, null),
  ('po_items',               'branch_level', '{branch_id}', null, 'purchase_orders', 'po_id', 'siud', 'siud', '', '', 's', null, null),
  ('expenses',               'branch_level', '{branch_id}', null, null, null, 'siud', 'siud', '', '', 's', null, 'expenses_add'),
  ('expense_tags',           'branch_level', '{branch_id}', null, 'expenses', 'expense_id', 'siud', 'siud', '', '', 's', null, null),
  ('staff',                  'branch_level', '{branch_id}', null, null, null, 'siud', 'siud', '', '', 's', null, null),
  ('attendance',             'branch_level', '{branch_id}', null, null, null, 'siud', 'siud', '', '', 's', null, null),
  ('shifts',                 'branch_level', '{branch_id}', null, null, null, 'siud', 'siud', '', '', 's', null, null),
  ('tasks',                  'branch_level', '{branch_id}', null, null, null, 'siud', 'sud', '', '', 's', null, null),
  ('task_comments',          'branch_level', '{branch_id}', null, 'tasks', 'task_id', 'siud', 'siu', '', '', 's', null, null),
  ('task_tags',              'branch_level', '{branch_id}', null, 'tasks', 'task_id', 'siud', 'siud', '', '', 's', null, null),
  ('notes',                  'branch_level', '{branch_id}', null, null, null, 'siud', 'siud', '', '', 's', null, null),
  ('note_tags',              'branch_level', '{branch_id}', null, 'notes', 'note_id', 'siud', 'siud', '', '', 's', null, null),
  -- per-user rows
  ('notification_reads',     'per_user', '{}', 'reader_id', null, null, '', '', 'siud', '', 's', null, null),
  ('notifications',          'per_user', '{}', 'user_id', null, null, '', '', 'siud', '', 's', null, null),
  ('archived_conversations', 'per_user', '{}', 'user_id', null, null, '', '', 'siud', '', 's', null, null),
  ('saas_audit_logs',        'per_user', '{}', 'actor_id', null, null, '', '', 'si', '', 's', null, null),
  ('sys_active_sessions',    'per_user', '{}', 'user_id', null, null, '', '', 'siud', '', 's', null, null),
  ('sys_ai_chat_messages',   'per_user', '{}', 'user_id', null, null, '', '', 'siud', '', 's', null, null),
  ('sys_push_subscriptions', 'per_user', '{}', 'user_id', null, null, '', '', 'siud', '', 's', null, null),
  ('sys_survey_responses',   'per_user', '{}', 'user_id', null, null, '', '', 'si', '', 's', null, null),
  -- platform
  ('sys_settings',           'platform', '{}', null, null, null, '', '', 's', 's', 'siud',
     $f$key in ('allow_registrations', 'maintenance_mode', 'enable_ai_assistant', 'enable_modal_ai_assistant', 'disabled_modules')$f$, null),
  ('sys_banners',            'platform', '{}', null, null, null, '', '', 's', '', 'siud', null, null),
  ('sys_scheduled_toasts',   'platform', '{}', null, null, null, '', '', 's', '', 'siud', null, null),
  ('sys_surveys',            'platform', '{}', null, null, null, '', '', 's', '', 'siud', null, null),
  ('sys_audit_logs',         'platform', '{}', null, null, null, '', '', '', '', 'si', null, null),
  ('sys_tickets',            'platform', '{}', null, null, null, '', '', 'i', '', 'siud', null, null),
  ('sys_page_views',         'platform', '{}', null, null, null, '', '', 'i', 'i', 's', null, null),
  ('support_requests',       'platform', '{}', null, null, null, '', '', 'i', 'i', 'su', null, null);

-- ---------------------------------------------------------------------------
-- Branches: who manages a branch and its PIN are the server's business.

create table orv.branch_pins (
  branch_id   uuid primary key,
  pin_hash    text not null,
  updated_at  timestamptz not null default now()
);

-- Accounts made by create_branch_manager, waiting to be bound to a branch of
-- the owner who made them (the owner's next branch insert claims one).
create table orv.manager_grants (
  user_id     uuid primary key references auth.users (id) on delete cascade,
  owner_id    uuid not null references auth.users (id) on delete cascade,
  branch_id   uuid,
  created_at  timestamptz not null default now()
);

-- Tombstones follow the rule of the table their row came from.
alter table public.tombstones enable row level security;
revoke all on public.tombstones from anon, authenticated;
grant select on public.tombstones to authenticated;
grant all on public.tombstones to service_role;
