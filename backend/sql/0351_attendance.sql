-- Attendance times are instants. The form used to send a wall-clock time
-- without a zone, stored as written; rows kept that way are read as times
-- of the default business zone (Africa/Dar_es_Salaam), which is what the
-- page showed them as.
alter table public.attendance
  alter column clock_in type timestamptz using clock_in at time zone 'Africa/Dar_es_Salaam',
  alter column clock_out type timestamptz using clock_out at time zone 'Africa/Dar_es_Salaam';

-- One attendance record per employee and day: the marking form upserts on
-- this key. Repeats already stored keep the row written last.
delete from public.attendance a
 using public.attendance b
 where a.staff_id is not null and a.staff_id = b.staff_id and a.date = b.date
   and a.ctid < b.ctid;
create unique index attendance_staff_date_key on public.attendance (staff_id, date);

alter table public.attendance
  add constraint attendance_clock_order check (clock_out is null or clock_in is null or clock_out >= clock_in) not valid;

-- Every record names its employee: rows without a name take the employee's
-- name from the register.
update public.attendance a
   set staff_name = coalesce((select coalesce(nullif(trim(s.name), ''), nullif(trim(s.full_name), '')) from public.staff s where s.id = a.staff_id), 'Staff')
 where nullif(trim(coalesce(a.staff_name, '')), '') is null;
alter table public.attendance alter column staff_name set not null;
