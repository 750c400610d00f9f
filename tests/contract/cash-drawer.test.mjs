// The till's tables through the real client against the real backend: a
// session opens with a float and closes once, its stored count never
// changes afterwards, cash moves only through an open till, the reports
// reach the branch's own owner whatever the client claims, and the page's
// realtime subscriptions name tables the server knows (the channel joins
// cleanly and delivers till rows). Assertions read the database directly.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';
import { skip, client, sql, uniqueEmail } from './support/backend-harness.mjs';
import { subscribe, inbox } from './realtime-support.mjs';
import { subscriptionsFor } from '../../page/shell/realtime/rules.js';

const PASSWORD = 'till-pass-1';
let A; let B; let M; let MB; let branch; let branchB;

async function owner(tag) {
  const c = client();
  const { data, error } = await c.auth.signUp({ email: uniqueEmail(tag), password: PASSWORD });
  assert.equal(error, null);
  return { c, id: data.user.id };
}

async function managerOf(who, name) {
  const email = uniqueEmail('till-mgr');
  const { data, error } = await who.c.rpc('create_branch', {
    p_id: randomUUID(), p_name: name, p_location: 'Market St', p_manager: 'Asha', p_target: 0,
    p_currency: 'KES', p_manager_email: email, p_manager_password: PASSWORD,
  });
  assert.equal(error, null, error?.message);
  const c = client();
  const signed = await c.auth.signInWithPassword({ email, password: PASSWORD });
  assert.equal(signed.error, null);
  return { c, id: data.manager_id, branch: data.id, token: signed.data.session.access_token };
}

async function openSession(c, branchId, float = 50000) {
  const { data, error } = await c.from('cash_drawer').insert({ id: randomUUID(), branch_id: branchId, opening_float: float, status: 'open' }).select().single();
  return { row: data, error };
}

before(async () => {
  if (skip) return;
  A = await owner('till-a');
  B = await owner('till-b');
  M = await managerOf(A, 'CENTRAL');
  MB = await managerOf(B, 'HARBOUR');
  branch = M.branch;
  branchB = MB.branch;
});

after(async () => {
  if (skip || !A) return;
  await Promise.all([M, MB].map((m) => m?.c.removeAllChannels()));
  sql(`delete from auth.users where id in ('${A.id}', '${B.id}', '${M.id}', '${MB.id}')`);
});

test('a session opens only with a positive float, open and uncounted, in the branch owner\'s business and day', { skip }, async () => {
  for (const float of [0, -500]) {
    const { error } = await openSession(M.c, branch, float);
    assert.ok(error, `float ${float} is refused`);
  }
  // What the client claims about status and counts does not stick.
  const { data, error } = await M.c.from('cash_drawer').insert({
    id: randomUUID(), branch_id: branch, opening_float: 20000, status: 'closed', closing_cash: 1, expected_cash: 1,
  }).select().single();
  assert.equal(error, null, error?.message);
  assert.deepEqual([data.status, data.closing_cash, data.expected_cash, data.owner_id], ['open', null, null, A.id]);
  // Its date is the business's day (Africa/Dar_es_Salaam when no zone is set).
  assert.equal(data.date, sql(`select (now() at time zone 'Africa/Dar_es_Salaam')::date`));
  // A sign-up through the client alone makes no business profile: make it, so the zone has a row to live in.
  sql(`insert into profiles (id) values ('${A.id}') on conflict (id) do nothing`);
  sql(`update profiles set timezone = 'America/New_York' where id = '${A.id}'`);
  assert.equal(sql(`select orv.business_today('${A.id}')`), sql(`select (now() at time zone 'America/New_York')::date`));
  sql(`update profiles set timezone = 'Not/AZone' where id = '${A.id}'`);
  assert.equal(sql(`select orv.business_timezone('${A.id}')`), 'Africa/Dar_es_Salaam');
  sql(`update profiles set timezone = null where id = '${A.id}'`);
  // Another business can neither open a till here nor see this one.
  assert.ok((await openSession(MB.c, branch)).error);
  assert.deepEqual((await MB.c.from('cash_drawer').select('id').eq('id', data.id)).data, []);
});

test('cash moves only through an open till; a closed session\'s count never changes', { skip }, async () => {
  const { row: s, error } = await openSession(M.c, branch, 50000);
  assert.equal(error, null, error?.message);
  const move = (type, amount, drawer = s.id) => M.c.from('cash_transactions').insert({ id: randomUUID(), drawer_id: drawer, branch_id: branch, type, amount, reason: 'petty_cash' }).select().single();
  assert.equal((await move('in', 10000)).error, null);
  assert.equal((await move('out', 30000)).error, null);
  assert.ok((await move('out', 0)).error, 'a zero amount is refused');
  // A movement into the other business's till is refused.
  const { row: foreign } = await openSession(MB.c, branchB, 1000);
  assert.ok((await move('in', 100, foreign.id)).error);

  // Closing needs both figures; the time of closing is the server's.
  const half = await M.c.from('cash_drawer').update({ status: 'closed', closing_cash: 148000 }).eq('id', s.id).select();
  assert.ok(half.error, 'closing without the expected cash is refused');
  const claimed = '2001-01-01T00:00:00Z';
  const closed = await M.c.from('cash_drawer').update({ status: 'closed', closing_cash: 148000, expected_cash: 150000, discrepancy_note: 'Change given twice', closed_at: claimed }).eq('id', s.id).select().single();
  assert.equal(closed.error, null, closed.error?.message);
  assert.notEqual(new Date(closed.data.closed_at).getFullYear(), 2001);

  for (const patch of [{ closing_cash: 150000 }, { expected_cash: 148000 }, { status: 'open' }, { opening_float: 1 }]) {
    const again = await M.c.from('cash_drawer').update(patch).eq('id', s.id).select();
    assert.ok(again.error, `a closed session refuses ${JSON.stringify(patch)}`);
  }
  assert.equal(sql(`select closing_cash - expected_cash from cash_drawer where id = '${s.id}'`), '-2000');
  assert.ok((await move('in', 500)).error, 'a closed till takes no more cash');
  assert.equal(sql(`select count(*) from cash_transactions where drawer_id = '${s.id}'`), '2');
});

test('a report reaches the branch\'s own owner whatever owner the client names, once however often it is sent', { skip }, async () => {
  const forged = await M.c.from('requests').insert({ id: randomUUID(), branch_id: branch, owner_id: B.id, type: 'shift_summary', subject: 'Shift Summary', message: 'x' }).select().single();
  assert.equal(forged.error, null, forged.error?.message);
  assert.equal(forged.data.owner_id, A.id);
  assert.deepEqual((await B.c.from('requests').select('id').eq('id', forged.data.id)).data, []);

  // The page's report, sent again after an answer that never arrived: one request.
  const id = randomUUID();
  const row = { id, branch_id: branch, type: 'till_close_summary', subject: 'Till Close Report — Sunday, January 3', message: 'x', status: 'pending', priority: 'medium', related_id: id,
    metadata: { expected_cash: 150000, closing_cash: 148000, variance: -2000, discrepancy_note: 'n', drawer_id: id } };
  for (let i = 0; i < 2; i++) {
    const { data, error } = await M.c.from('requests').insert(row).select().single();
    assert.equal(error, null, error?.message);
    assert.equal(data.owner_id, A.id);
  }
  assert.equal(sql(`select count(*) || ' ' || min(owner_id::text) from requests where id = '${id}'`), `1 ${A.id}`);
  assert.equal(sql(`select metadata->>'variance' from requests where id = '${id}'`), '-2000');
  assert.equal((await A.c.from('requests').select('id').eq('id', id)).data.length, 1);
});

test('the page\'s subscriptions of a branch manager join without a missing table and deliver till rows', { skip }, async () => {
  const subs = subscriptionsFor({ role: 'branch', branchId: branch, ownerId: A.id, userId: M.id });
  assert.ok(subs.some((s) => s.table === 'cash_drawer') && subs.some((s) => s.table === 'cash_transactions'));
  await M.c.realtime.setAuth(M.token);
  const box = inbox();
  const system = inbox();
  let ch = M.c.channel(`orv-tenant-${A.id}`, { config: { presence: { key: branch } } });
  for (const s of subs) ch = ch.on('postgres_changes', { event: '*', schema: 'public', table: s.table, ...(s.filter ? { filter: s.filter } : {}) }, (p) => box.push(p));
  ch.on('system', {}, (p) => system.push(p));
  assert.equal((await subscribe(ch)).status, 'SUBSCRIBED');
  const sys = await system.next();
  assert.equal(sys.status, 'ok', sys.message);

  // Another device of the branch opens and closes a till: both changes arrive.
  const other = client();
  const signed = await other.auth.signInWithPassword({ email: sql(`select email from auth.users where id = '${M.id}'`), password: PASSWORD });
  assert.equal(signed.error, null);
  const { row } = await openSession(other, branch, 7000);
  await box.next((p) => p.table === 'cash_drawer' && p.eventType === 'INSERT' && p.new?.id === row.id);
  await other.from('cash_transactions').insert({ id: randomUUID(), drawer_id: row.id, branch_id: branch, type: 'in', amount: 300, reason: 'refund' });
  await box.next((p) => p.table === 'cash_transactions' && p.new?.drawer_id === row.id);
  await other.from('cash_drawer').update({ status: 'closed', closing_cash: 7300, expected_cash: 7300 }).eq('id', row.id);
  await box.next((p) => p.table === 'cash_drawer' && p.eventType === 'UPDATE' && p.new?.status === 'closed');
});
