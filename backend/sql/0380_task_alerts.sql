-- Task alerts: the notice a branch receives when the owner assigns it a
-- task (sent by the backend's task-alert endpoint). Until device pushes
-- exist the notice is kept here, one per task, for the branch to read.
create table public.task_alerts (
  id           uuid primary key default gen_random_uuid(),
  owner_id     uuid not null references auth.users (id) on delete cascade,
  branch_id    uuid not null references public.branches (id) on delete cascade,
  task_id      uuid not null references public.tasks (id) on delete cascade,
  title        text not null,
  body         text,
  priority     text,
  deadline     date,
  sender_name  text,
  is_read      boolean not null default false,
  -- an alert is sent once per task, however often the page asks
  unique (task_id)
);

-- Only the endpoint writes alerts; the branch reads its own and marks them
-- read, the owner reads those of the branches.
insert into orv.table_registry
  (table_name, class, branch_columns, user_column, parent_table, parent_column,
   owner_ops, branch_ops, user_ops, anon_ops, operator_ops, anon_filter, allow_key)
values
  ('task_alerts', 'branch_level', '{branch_id}', null, 'tasks', 'task_id', 's', 'su', '', '', 's', null, null);

-- Task priorities and states the screens know; rows already stored keep
-- whatever they hold (not valid), new writes must use these.
alter table public.tasks
  add constraint tasks_status_known check (status in ('pending', 'in_progress', 'completed')) not valid,
  add constraint tasks_priority_known check (priority is null or priority in ('low', 'medium', 'high', 'urgent')) not valid;

alter table public.announcements
  add constraint announcements_priority_known check (priority is null or priority in ('normal', 'urgent')) not valid;

alter table public.goals
  add constraint goals_month_form check (month is null or month ~ '^[0-9]{4}-(0[1-9]|1[0-2])$') not valid;
