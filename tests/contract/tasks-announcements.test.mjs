// Tasks, their threads and alerts, announcements and goals through the real
// client against the real backend: a comment's sender is the caller, a
// branch may only mark its own task completed, an owner sees and alerts
// only the tasks of their own branches, a company-wide announcement reaches
// the branches of its business and nobody else, and the page's goal
// subscription names the table goals are stored in.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';
import { readFileSync, existsSync } from 'node:fs';
import { join } from 'node:path';
import { skip, client, sql, uniqueEmail, BACKEND, DATA_DIR, keys } from './support/backend-harness.mjs';
import { subscribe, inbox, closeClient } from './realtime-support.mjs';
import { subscriptionsFor } from '../../page/shell/realtime/rules.js';

const PASSWORD = 'tasks-pass-1';
let A; let B; let M1; let M2; let MB;
const made = [];

async function owner(tag, fullName) {
  const c = client();
  const { data, error } = await c.auth.signUp({ email: uniqueEmail(tag), password: PASSWORD });
  assert.equal(error, null);
  made.push(data.user.id);
  if (fullName) sql(`insert into public.profiles (id, full_name) values ('${data.user.id}', '${fullName}') on conflict (id) do update set full_name = excluded.full_name`);
  const token = data.session.access_token;
  return { c, id: data.user.id, token };
}

async function manager(who, name) {
  const email = uniqueEmail('tsk-mgr');
  const { data, error } = await who.c.rpc('create_branch', {
    p_id: randomUUID(), p_name: name, p_location: 'Town', p_manager: 'Asha', p_target: 0,
    p_currency: 'TZS', p_manager_email: email, p_manager_password: PASSWORD,
  });
  assert.equal(error, null, error?.message);
  made.push(data.manager_id);
  const c = client();
  const signed = await c.auth.signInWithPassword({ email, password: PASSWORD });
  assert.equal(signed.error, null);
  return { c, id: data.manager_id, branch: data.id, token: signed.data.session.access_token };
}

async function task(who, branch, fields = {}) {
  const { data, error } = await who.c.from('tasks').insert({ id: randomUUID(), branch_id: branch, title: 'Count the rice', deadline: '2027-01-08', ...fields }).select().single();
  assert.equal(error, null, error?.message);
  return data;
}

before(async () => {
  if (skip) return;
  A = await owner('tsk-a', 'Amina Mrisho');
  B = await owner('tsk-b', null);
  M1 = await manager(A, 'NORTH');
  M2 = await manager(A, 'SOUTH');
  MB = await manager(B, 'ELSEWHERE');
});

after(async () => {
  if (skip || !made.length) return;
  for (const who of [A, B, M1, M2, MB]) if (who) await closeClient(who.c);
  sql(`delete from auth.users where id in (${made.map((id) => `'${id}'`).join(', ')})`);
});

test('a comment\'s sender is the caller, whatever the client writes; later changes only mark it read', { skip }, async () => {
  const t1 = await task(A, M1.branch);
  const t2 = await task(A, M2.branch);
  const tb = await task(B, MB.branch);
  const cases = [
    // who, task, what the client claims, outcome: [role, name] or 'refused'
    ['manager posting as the owner', M1, t1, { sender_role: 'owner', sender_name: 'Amina Mrisho' }, ['branch', 'NORTH']],
    ['manager with no sender given', M1, t1, {}, ['branch', 'NORTH']],
    ['owner posting as a branch', A, t1, { sender_role: 'branch', sender_name: 'NORTH' }, ['owner', 'Amina Mrisho']],
    ['owner without a name on the profile', B, tb, { sender_name: 'Boss' }, ['owner', 'Admin']],
    ['manager on a sister branch\'s task', M1, t2, {}, 'refused'],
    ['manager on another business\'s task', M1, tb, {}, 'refused'],
    ['owner on another business\'s task', A, tb, {}, 'refused'],
    ['an empty message', M1, t1, { message: '   ' }, 'refused'],
  ];
  for (const [what, who, tk, claims, outcome] of cases) {
    const { data, error } = await who.c.from('task_comments').insert({ id: randomUUID(), task_id: tk.id, message: 'Done by noon', ...claims }).select().single();
    if (outcome === 'refused') {
      assert.ok(error, `${what}: refused`);
      continue;
    }
    assert.equal(error, null, `${what}: ${error?.message}`);
    assert.deepEqual([data.sender_role, data.sender_name], outcome, what);
  }
  const [first] = (await M1.c.from('task_comments').select('*').eq('task_id', t1.id).eq('sender_role', 'branch').limit(1)).data;
  const edited = await M1.c.from('task_comments').update({ sender_role: 'owner', sender_name: 'Amina Mrisho', message: 'rewritten', is_read: true }).eq('id', first.id).select().single();
  assert.equal(edited.error, null, edited.error?.message);
  assert.deepEqual([edited.data.sender_role, edited.data.sender_name, edited.data.message, edited.data.is_read], ['branch', 'NORTH', first.message, true]);
  assert.equal(sql(`select count(*) from task_comments where task_id = '${t2.id}' or task_id = '${tb.id}' and sender_role <> 'owner'`), '0');
});

test('a branch changes only the status of its own tasks, and only to completed', { skip }, async () => {
  const mine = await task(A, M1.branch, { title: 'Clean the store' });
  const sister = await task(A, M2.branch, { title: 'Sister task' });
  const cases = [
    // who, task, patch, outcome: 'refused', 'untouched' (no row reached) or 'ok'
    ['a new title', M1, mine, { title: 'Nothing to do' }, 'refused'],
    ['a later deadline', M1, mine, { deadline: '2027-03-01' }, 'refused'],
    ['in progress', M1, mine, { status: 'in_progress' }, 'refused'],
    ['completed with another deadline', M1, mine, { status: 'completed', deadline: '2027-03-01' }, 'refused'],
    ['moved to the sister branch', M1, mine, { branch_id: M2.branch }, 'refused'],
    ['the sister branch\'s task completed', M1, sister, { status: 'completed' }, 'untouched'],
    ['completed', M1, mine, { status: 'completed' }, 'ok'],
    ['the owner reopens and renames', A, mine, { status: 'in_progress', title: 'Clean the store twice' }, 'ok'],
  ];
  for (const [what, who, tk, patch, outcome] of cases) {
    const before = sql(`select to_jsonb(t) - 'updated_at' from tasks t where id = '${tk.id}'`);
    const { data, error } = await who.c.from('tasks').update(patch).eq('id', tk.id).select();
    const afterRow = sql(`select to_jsonb(t) - 'updated_at' from tasks t where id = '${tk.id}'`);
    if (outcome === 'ok') {
      assert.equal(error, null, `${what}: ${error?.message}`);
      for (const [k, v] of Object.entries(patch)) assert.equal(data[0][k], v, `${what}: ${k}`);
      continue;
    }
    if (outcome === 'refused') assert.ok(error, `${what}: refused`);
    else assert.deepEqual(data ?? [], [], `${what}: no row reached`);
    assert.equal(afterRow, before, `${what}: the task is unchanged`);
  }
  assert.ok((await M1.c.from('tasks').insert({ id: randomUUID(), branch_id: M1.branch, title: 'Self-assigned' })).error, 'a branch assigns no tasks');
});

test('an owner reads and assigns only the tasks of their own branches', { skip }, async () => {
  const a1 = await task(A, M1.branch, { title: 'Only for A' });
  const seen = (await B.c.from('tasks').select('id').eq('id', a1.id)).data;
  assert.deepEqual(seen, [], 'another business cannot read the task');
  const intoOther = await B.c.from('tasks').insert({ id: randomUUID(), branch_id: M1.branch, title: 'Planted' });
  assert.ok(intoOther.error, 'another business cannot assign a task to the branch');
  const ownedRows = (await A.c.from('tasks').select('owner_id')).data;
  assert.ok(ownedRows.length > 0 && ownedRows.every((r) => r.owner_id === A.id), 'the owner reads only their own tasks');
  assert.equal(sql(`select count(*) from tasks where title = 'Planted'`), '0');
});

test('a company-wide announcement reaches the branches of its business and no one else', { skip }, async () => {
  const post = async (who, fields) => {
    const { error } = await who.c.from('announcements').insert({ id: randomUUID(), owner_id: who.id, message: 'Please read', ...fields });
    assert.equal(error, null, error?.message);
  };
  const stamp = randomUUID().slice(0, 6);
  await post(A, { title: `A all ${stamp}`, branch_id: null });
  await post(A, { title: `A south ${stamp}`, branch_id: M2.branch });
  await post(B, { title: `B all ${stamp}`, branch_id: null });
  // An owner cannot post into another business, by its branch or by its owner id.
  assert.ok((await B.c.from('announcements').insert({ id: randomUUID(), owner_id: B.id, branch_id: M1.branch, title: `B into A ${stamp}`, message: 'x' })).error);
  assert.ok((await B.c.from('announcements').insert({ id: randomUUID(), owner_id: A.id, branch_id: null, title: `B as A ${stamp}`, message: 'x' })).error);
  const cases = [
    ['the first branch of A', M1, [`A all ${stamp}`]],
    ['the second branch of A', M2, [`A all ${stamp}`, `A south ${stamp}`]],
    ['the branch of B', MB, [`B all ${stamp}`]],
    ['owner A', A, [`A all ${stamp}`, `A south ${stamp}`]],
    ['owner B', B, [`B all ${stamp}`]],
  ];
  for (const [what, who, titles] of cases) {
    const { data, error } = await who.c.from('announcements').select('title').like('title', `% ${stamp}`);
    assert.equal(error, null, `${what}: ${error?.message}`);
    assert.deepEqual(data.map((r) => r.title).sort(), titles.sort(), what);
  }
});

test('the task alert: only the task\'s owner sends it, once per task, made from the stored task', { skip }, async () => {
  const tk = await task(A, M1.branch, { title: 'Stock count Friday', description: 'Count every bag', priority: 'high' });
  const other = await task(B, MB.branch);
  const send = (token, body) => fetch(`${BACKEND}/api/push/task-alert`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', apikey: keys().anon_key, ...(token ? { Authorization: `Bearer ${token}` } : {}) },
    body: JSON.stringify(body),
  });
  const cases = [
    // what, token, body, status
    ['no token', null, { taskId: tk.id }, 401],
    ['a forged token', `${A.token.slice(0, -4)}abcd`, { taskId: tk.id }, 401],
    ['the branch manager', M1.token, { taskId: tk.id, branchId: M1.branch }, 403],
    ['another business\'s owner', B.token, { taskId: tk.id }, 403],
    ['the owner, another business\'s task', A.token, { taskId: other.id }, 403],
    ['the owner naming another branch', A.token, { taskId: tk.id, branchId: M2.branch }, 400],
    ['no task id', A.token, { branchId: M1.branch }, 400],
    ['a task id that is not one', A.token, { taskId: "x' or 1=1 --" }, 400],
  ];
  for (const [what, token, body, status] of cases) {
    const res = await send(token, body);
    assert.equal(res.status, status, what);
  }
  assert.equal(sql(`select count(*) from task_alerts where task_id in ('${tk.id}', '${other.id}')`), '0', 'no refused request left an alert');
  const first = await send(A.token, { taskId: tk.id, branchId: M1.branch, title: 'Something else', priority: 'low' });
  assert.equal(first.status, 200);
  const { alert } = await first.json();
  assert.deepEqual([alert.title, alert.body, alert.priority, alert.sender_name, alert.branch_id], ['Stock count Friday', 'Count every bag', 'high', 'Amina Mrisho', M1.branch]);
  const again = await (await send(A.token, { taskId: tk.id })).json();
  assert.equal(again.alert.id, alert.id, 'asking again answers the same alert');
  assert.equal(sql(`select count(*) from task_alerts where task_id = '${tk.id}'`), '1');
  // The branch reads its alert; its sister branch and the other business do not; nobody writes one directly.
  assert.deepEqual((await M1.c.from('task_alerts').select('id').eq('task_id', tk.id)).data.map((r) => r.id), [alert.id]);
  for (const who of [M2, MB, B]) assert.deepEqual((await who.c.from('task_alerts').select('id').eq('task_id', tk.id)).data, []);
  assert.ok((await A.c.from('task_alerts').insert({ id: randomUUID(), task_id: tk.id, branch_id: M1.branch, title: 'fake' })).error);
  // The tokens that reached the endpoint are in no log line of the backend.
  const logFile = join(DATA_DIR, 'backend.log');
  if (existsSync(logFile)) {
    const text = readFileSync(logFile, 'utf8');
    for (const token of [A.token, B.token, M1.token]) assert.ok(!text.includes(token.split('.')[2]), 'a token in the log');
  }
});

test('the page\'s row subscriptions name tables that exist, and a new goal reaches the owner', { skip }, async () => {
  const tables = new Set(sql(`select table_name from information_schema.tables where table_schema = 'public'`).split('\n'));
  for (const role of ['owner', 'branch']) {
    const missing = subscriptionsFor({ role, ownerId: A.id, branchId: M1.branch }).map((s) => s.table).filter((tb) => !tables.has(tb));
    assert.deepEqual(missing, [], `${role}: subscribed tables that do not exist`);
  }
  const sub = subscriptionsFor({ role: 'owner', ownerId: A.id }).find((s) => s.table === 'goals');
  assert.ok(sub, 'the owner subscribes to goals');
  const box = inbox();
  const ch = A.c.channel(`orv-tenant-${A.id}`).on('postgres_changes', { event: '*', schema: 'public', table: sub.table, filter: sub.filter }, (p) => box.push(p));
  assert.equal((await subscribe(ch)).status, 'SUBSCRIBED');
  const id = randomUUID();
  const { error } = await A.c.from('goals').insert({ id, owner_id: A.id, title: 'January revenue', metric: 'revenue', target: 1000000, month: '2027-01' });
  assert.equal(error, null, error?.message);
  const change = await box.next((p) => p.new?.id === id);
  assert.equal(change.table, 'goals');
  await A.c.removeChannel(ch);
});
