-- Tasks the owner assigns to branches, their discussion threads and alerts.

-- A comment's sender is the caller, whatever the client wrote: the owner
-- speaks as "owner" under the name on the business profile (its full_name,
-- else "Admin"), a branch manager as "branch" under the branch's name (else
-- "Branch"). Later changes from a client may only mark the comment read.
create or replace function orv.trg_task_comment_sender() returns trigger
language plpgsql set search_path = orv, public, pg_temp as $$
declare
  idn record;
begin
  if not orv.client_context() then
    return new;
  end if;
  if tg_op = 'UPDATE' then
    new.task_id := old.task_id;
    new.sender_role := old.sender_role;
    new.sender_name := old.sender_name;
    new.message := old.message;
    return new;
  end if;
  select * into idn from orv.identity(auth.uid());
  if idn.role = 'owner' then
    new.sender_role := 'owner';
    new.sender_name := coalesce((select nullif(trim(p.full_name), '') from public.profiles p where p.id = idn.owner_id), 'Admin');
  elsif idn.role = 'branch' then
    new.sender_role := 'branch';
    new.sender_name := coalesce((select nullif(trim(b.name), '') from public.branches b where b.id = idn.branch_id), 'Branch');
  else
    raise exception 'unauthorized: only the business owner or the task''s branch comments on a task'
      using errcode = '42501';
  end if;
  if nullif(trim(coalesce(new.message, '')), '') is null then
    raise exception 'invalid comment: the message is empty' using errcode = '22023';
  end if;
  return new;
end
$$;

create or replace trigger orv_15_task_comment_sender before insert or update on public.task_comments
  for each row execute function orv.trg_task_comment_sender();

-- A branch manager changes nothing of a task but its status, and only to
-- "completed" (the branch's screen offers nothing else); the title, the
-- instructions, the deadline and the branch are the owner's.
create or replace function orv.trg_task_branch_update() returns trigger
language plpgsql set search_path = orv, public, pg_temp as $$
begin
  if not orv.client_context() or orv.my_role() is distinct from 'branch' then
    return new;
  end if;
  if (to_jsonb(new) - 'status' - 'updated_at') is distinct from (to_jsonb(old) - 'status' - 'updated_at')
     or (new.status is distinct from old.status and new.status is distinct from 'completed') then
    raise exception 'unauthorized: a branch may only mark its task completed' using errcode = '42501';
  end if;
  return new;
end
$$;

create or replace trigger orv_20_task_branch_update before update on public.tasks
  for each row execute function orv.trg_task_branch_update();

-- The alert of a newly assigned task, for the backend's task-alert
-- endpoint, run as the caller. Only the owner of the task's business may
-- send it; a branch named by the caller must be the task's own. The notice
-- is made from the stored task, not from what the caller sent, and is kept
-- once per task: asking again answers the alert already stored.
create or replace function orv.send_task_alert(p_task_id uuid, p_branch_id uuid default null)
returns jsonb
language plpgsql security definer set search_path = orv, public, pg_temp as $$
declare
  idn record;
  v_task public.tasks;
  v_alert public.task_alerts;
  v_sender text;
begin
  select * into idn from orv.identity(auth.uid());
  if idn.role is distinct from 'owner' then
    raise exception 'unauthorized: only the business owner sends task alerts' using errcode = '42501';
  end if;
  select * into v_task from public.tasks t where t.id = p_task_id;
  if not found or v_task.owner_id is distinct from idn.owner_id then
    raise exception 'unauthorized: this task is not yours' using errcode = '42501';
  end if;
  if p_branch_id is not null and p_branch_id is distinct from v_task.branch_id then
    raise exception 'invalid alert: the task belongs to another branch' using errcode = '22023';
  end if;
  v_sender := coalesce((select nullif(trim(p.full_name), '') from public.profiles p where p.id = idn.owner_id), 'Admin');
  insert into public.task_alerts (id, owner_id, branch_id, task_id, title, body, priority, deadline, sender_name)
  values (gen_random_uuid(), v_task.owner_id, v_task.branch_id, v_task.id, v_task.title,
          nullif(trim(coalesce(v_task.description, '')), ''), v_task.priority, v_task.deadline, v_sender)
  on conflict (task_id) do nothing
  returning * into v_alert;
  if v_alert.id is null then
    select * into v_alert from public.task_alerts a where a.task_id = v_task.id;
  end if;
  return to_jsonb(v_alert);
end
$$;

revoke all on function orv.send_task_alert(uuid, uuid) from public;
grant execute on function orv.send_task_alert(uuid, uuid) to authenticated;
