-- Till sessions: the values a session can hold. Rows written before these
-- rules are left as they are (not valid); new and changed rows follow them.
-- A session is opened with its float: there is no float by default.
alter table public.cash_drawer alter column opening_float drop default;
alter table public.cash_drawer
  add constraint cash_drawer_opening_float_positive check (opening_float > 0) not valid,
  add constraint cash_drawer_status_known check (status in ('open', 'closed')) not valid,
  add constraint cash_drawer_counts_finite check (closing_cash is null or closing_cash >= 0) not valid;

create index if not exists cash_transactions_drawer_idx on public.cash_transactions (drawer_id);
create index if not exists cash_drawer_branch_date_idx on public.cash_drawer (branch_id, date, status);
