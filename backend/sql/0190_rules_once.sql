-- The caller's identity in the generated rules, looked up once per statement
-- without a function call.
--
-- Before: each rule named orv.identity(auth.uid()) up to three times and
-- orv.is_operator(auth.uid()) once; every one of them was its own init plan
-- calling a PL/pgSQL function (three catalogue-free but SPI-driven lookups per
-- call), which cost a manager's 50-row read more than the rows themselves.
-- Now the rules read the view orv.caller: plain SQL the planner folds into
-- each init plan as a few primary-key and unique-index probes (operators,
-- the branch the caller manages, the account's role), executed once per
-- statement, with no function call at all. A manager's branch rule compares
-- (owner_id, branch_id) to one row of it, so the pair costs one init plan.
--
-- The view is owned by the database owner and so reads branches past their
-- own rules (their rule reads this view: no recursion). It answers only for
-- the uid of the current request, exactly as orv.identity(auth.uid()) does:
-- the operator first, then the branch the caller manages (not their own),
-- nobody for a manager account not bound yet, else the owner of a business.
-- Rules evaluated for another user (orv.can_read for realtime deliveries)
-- keep calling orv.identity(uid): same answer, other caller.

create or replace view orv.caller as
select x.role, x.owner_id, x.branch_id
  -- offset 0 keeps the uid a value read once: folded into the probes, the
  -- claims would be parsed again for every branch row looked at
  from (select auth.uid() as uid offset 0) u
  cross join lateral (
    select 'sysadmin'::text as role, null::uuid as owner_id, null::uuid as branch_id, 1 as rank
      from orv.operators o where o.user_id = u.uid
    union all
    select 'branch', b.owner_id, b.id, 2
      from public.branches b where b.manager_id = u.uid and b.owner_id <> u.uid
    union all
    select 'owner', u.uid, null, 3
     where not exists (select 1 from auth.users a
                        where a.id = u.uid and a.raw_app_meta_data ->> 'role' = 'branch_manager')
    order by 4
    limit 1) x
 where u.uid is not null;
revoke all on orv.caller from public;
grant select on orv.caller to anon, authenticated, service_role;

-- The rule generator, as before, with the identity source chosen by p_uid.
create or replace function orv.rule_sql(p_table text, p_who text, p_op text, p_uid text)
returns text
language plpgsql stable set search_path = orv, pg_temp as $$
declare
  r orv.table_registry;
  idn text := case when p_uid = 'auth.uid()' then 'orv.caller'
                   else format('orv.identity(%s)', p_uid) end;
  my_owner text;
  my_branch text;
  cond text;
  c text;
  any_match text := '';
  all_null text := '';
begin
  select * into r from orv.table_registry where table_name = p_table;
  if not found then
    raise exception 'table % is not registered', p_table;
  end if;

  if p_who = 'operator' then
    if position(p_op in r.operator_ops) = 0 then return null; end if;
    if p_uid = 'auth.uid()' then
      return '(select i.role = ''sysadmin'' from orv.caller i)';
    end if;
    return format('(select orv.is_operator(%s))', p_uid);
  end if;

  if p_who = 'anon' then
    if position(p_op in r.anon_ops) = 0 then return null; end if;
    return coalesce('(' || r.anon_filter || ')', 'true');
  end if;

  if r.class = 'platform' then
    if p_who <> 'user' or position(p_op in r.user_ops) = 0 then return null; end if;
    return format('(%s is not null)', p_uid);
  end if;

  my_branch := format('(select i.branch_id from %s i where i.role = ''branch'')', idn);

  if r.class = 'per_user' then
    if p_who <> 'user' or position(p_op in r.user_ops) = 0 then return null; end if;
    return format('(%1$I = %2$s or %1$I = %3$s)', r.user_column, p_uid, my_branch);
  end if;

  -- tenant classes
  if p_who = 'owner' then
    if position(p_op in r.owner_ops) = 0 then return null; end if;
    return format('(owner_id = (select i.owner_id from %s i where i.role = ''owner''))', idn);
  end if;

  if p_who = 'branch' then
    if r.class = 'owner_private' or position(p_op in r.branch_ops) = 0 then return null; end if;
    -- one branch column: the pair against one row of the caller's identity
    if r.class = 'branch_level' and cardinality(r.branch_columns) = 1 then
      return format('((owner_id, %I) = (select i.owner_id, i.branch_id from %s i where i.role = ''branch''))',
                    r.branch_columns[1], idn);
    end if;
    my_owner := format('(select i.owner_id from %s i where i.role = ''branch'')', idn);
    foreach c in array r.branch_columns loop
      any_match := any_match || case when any_match = '' then '' else ' or ' end
                   || format('%I = %s', c, my_branch);
      all_null := all_null || case when all_null = '' then '' else ' and ' end
                  || format('%I is null', c);
    end loop;
    if r.class = 'branch_level' then
      cond := '(' || any_match || ')';
    elsif any_match = '' then
      cond := 'true';
    else
      cond := '((' || all_null || ') or ' || any_match || ')';
    end if;
    return format('(owner_id = %s and %s)', my_owner, cond);
  end if;

  return null;
end
$$;

-- OR of the rules of every authenticated kind of caller, the operator last:
-- the arms are tried in this order and each init plan runs when first
-- needed, so an owner's read evaluates one identity lookup, a manager's two.
create or replace function orv.rule_sql_auth(p_table text, p_op text, p_uid text)
returns text
language sql stable set search_path = orv, pg_temp as $$
  select string_agg(e, ' or ' order by n)
    from (select orv.rule_sql(p_table, w, p_op, p_uid) as e, n
            from unnest(array['owner', 'branch', 'user', 'operator']) with ordinality as w(w, n)) x
   where e is not null
$$;

select orv.apply_registry();
