-- A session's day is the business's day, which the drawer's trigger fills
-- when the row comes without one. The column's old default (the UTC date)
-- always gave it one, so from 21:00 to midnight UTC a session opened in
-- East Africa was dated the day before.
alter table public.cash_drawer alter column date drop default;
