-- Attendance of a branch's employees and the owner's payroll register.

-- An attendance record that names an employee belongs to that employee's
-- branch and carries their name, whatever the client sent: the employee is
-- looked up as the caller sees the staff register, so an employee of another
-- branch (or business) is refused rather than recorded, and an upsert on
-- (staff_id, date) can never reach another branch's record.
create or replace function orv.trg_attendance_staff() returns trigger
language plpgsql set search_path = orv, public, pg_temp as $$
declare
  v_staff public.staff;
begin
  if new.staff_id is not null then
    select * into v_staff from public.staff s where s.id = new.staff_id;
    if not found or v_staff.branch_id is null
       or (orv.client_context() and orv.my_role() = 'branch' and v_staff.branch_id is distinct from orv.my_branch_id()) then
      raise exception 'invalid attendance: this employee is not on the branch''s staff' using errcode = '22023';
    end if;
    if new.branch_id is not null and new.branch_id <> v_staff.branch_id then
      raise exception 'invalid attendance: this employee is not on the branch''s staff' using errcode = '22023';
    end if;
    new.branch_id := v_staff.branch_id;
    new.owner_id := v_staff.owner_id;
    new.staff_name := coalesce(nullif(trim(v_staff.name), ''), nullif(trim(v_staff.full_name), ''), new.staff_name);
  end if;
  if new.branch_id is null then
    raise exception 'invalid attendance: a record needs its branch' using errcode = '22023';
  end if;
  if nullif(trim(coalesce(new.staff_name, '')), '') is null then
    raise exception 'invalid attendance: a record needs the employee''s name' using errcode = '22023';
  end if;
  return new;
end
$$;

drop trigger if exists orv_20_attendance_staff on public.attendance;
create trigger orv_20_attendance_staff before insert or update on public.attendance
  for each row execute function orv.trg_attendance_staff();

-- A payroll entry is paid once: it carries the moment it was paid, and a
-- paid entry does not go back to pending.
create or replace function orv.trg_payroll_paid() returns trigger
language plpgsql set search_path = orv, public, pg_temp as $$
begin
  if tg_op = 'UPDATE' and old.status = 'paid' then
    if new.status is distinct from 'paid' or new.amount is distinct from old.amount then
      raise exception 'invalid payroll entry: it has been paid' using errcode = '22023';
    end if;
    new.paid_at := old.paid_at;
    return new;
  end if;
  if new.status = 'paid' then
    new.paid_at := clock_timestamp();
  else
    new.paid_at := null;
  end if;
  return new;
end
$$;

drop trigger if exists orv_20_payroll_paid on public.payroll;
create trigger orv_20_payroll_paid before insert or update on public.payroll
  for each row execute function orv.trg_payroll_paid();
