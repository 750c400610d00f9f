-- Checks of what a procedure's caller sends. Refusals that a replaying
-- client must treat as final carry "stock", "unauthorized" or "invalid" in
-- their message, never words that look like a network failure.

-- Text of a procedure's argument as a uuid or a number, null when it is not one.
create or replace function orv.as_uuid(p text) returns uuid
language sql immutable as $$
  select case when p ~* '^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$'
              then p::uuid end
$$;

create or replace function orv.as_numeric(p text) returns numeric
language sql immutable as $$
  select case when p ~ '^\s*-?[0-9]+(\.[0-9]+)?\s*$' then p::numeric end
$$;

-- A money amount a procedure may record: present, finite and not negative.
-- numeric accepts 'NaN' and '±Infinity', and NaN compares greater than every
-- number, so "amount < 0" alone lets it through.
create or replace function orv.valid_amount(p numeric) returns boolean
language sql immutable as $$
  select p is not null and p <> 'NaN'::numeric and p < 'Infinity'::numeric and p >= 0
$$;

-- Who may call these ----------------------------------------------------------

grant execute on function
  orv.as_uuid(text),
  orv.as_numeric(text)
  to anon, authenticated, service_role;
grant execute on function orv.valid_amount(numeric) to anon, authenticated, service_role;
