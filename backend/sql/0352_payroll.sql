-- Payroll entries are pending or paid; a paid one carries when it was paid.
alter table public.payroll
  add constraint payroll_status_known check (status in ('pending', 'paid')) not valid;

-- Entries already marked paid without a time get the time they were last
-- changed (updated_at is added with the table registry, so a new database
-- has neither the column nor such entries).
do $$
begin
  if exists (select 1 from information_schema.columns
              where table_schema = 'public' and table_name = 'payroll' and column_name = 'updated_at') then
    execute 'update public.payroll set paid_at = updated_at where status = ''paid'' and paid_at is null';
  end if;
end
$$;
