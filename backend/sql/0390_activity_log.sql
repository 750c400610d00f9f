-- What people did in the business, as they did it: one row per action the
-- page reports (a sale recorded, an expense, a request approved, a settings
-- change). The owner's audit view lists these beside the business rows
-- themselves. Rows are only ever added: no one, the owner included, edits
-- or removes a line of the log.
create table public.activity_log (
  id          uuid primary key default gen_random_uuid(),
  owner_id    uuid not null references auth.users (id) on delete cascade,
  branch_id   uuid references public.branches (id) on delete cascade,
  actor_id    uuid not null default auth.uid(),
  actor_email text,
  type        text not null check (length(type) between 1 and 40),
  message     text not null check (length(message) between 1 and 500),
  amount      numeric check (amount is null or amount between -1e15 and 1e15)
);

insert into orv.table_registry
  (table_name, class, branch_columns, user_column, parent_table, parent_column,
   owner_ops, branch_ops, user_ops, anon_ops, operator_ops, anon_filter, allow_key)
values
  ('activity_log', 'branch_level', '{branch_id}', null, null, null, 'si', 'si', '', '', 's', null, null);
