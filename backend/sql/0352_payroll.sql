-- Payroll entries are pending or paid; a paid one carries when it was paid.
alter table public.payroll
  add constraint payroll_status_known check (status in ('pending', 'paid')) not valid;

-- Entries already marked paid without a time get the time they were last changed.
update public.payroll set paid_at = updated_at where status = 'paid' and paid_at is null;
