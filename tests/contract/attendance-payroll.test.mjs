// Attendance and payroll through the real client against the real backend:
// a record naming an employee takes the employee's branch and name from
// the register and is refused for an employee of another branch; one
// record per employee and day; clock times are instants; a payroll entry
// carries the moment it was paid and is paid once.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';
import { skip, client, sql, uniqueEmail } from './support/backend-harness.mjs';

const PASSWORD = 'staff-pass-1';
let A; let M1; let M2; let B; let staff1; let staff2; let staffB;

async function owner(tag) {
  const c = client();
  const { data, error } = await c.auth.signUp({ email: uniqueEmail(tag), password: PASSWORD });
  assert.equal(error, null);
  return { c, id: data.user.id };
}

async function manager(who, name) {
  const email = uniqueEmail('att-mgr');
  const { data, error } = await who.c.rpc('create_branch', {
    p_id: randomUUID(), p_name: name, p_location: 'Town', p_manager: 'Asha', p_target: 0,
    p_currency: 'TZS', p_manager_email: email, p_manager_password: PASSWORD,
  });
  assert.equal(error, null, error?.message);
  const c = client();
  assert.equal((await c.auth.signInWithPassword({ email, password: PASSWORD })).error, null);
  return { c, id: data.manager_id, branch: data.id };
}

async function employee(who, branch, name) {
  const { data, error } = await who.c.from('staff').insert({ id: randomUUID(), branch_id: branch, name, role: 'Cashier', salary: 300000 }).select().single();
  assert.equal(error, null, error?.message);
  return data;
}

before(async () => {
  if (skip) return;
  A = await owner('att-a');
  B = await owner('att-b');
  M1 = await manager(A, 'NORTH');
  M2 = await manager(A, 'SOUTH');
  const MB = await manager(B, 'ELSEWHERE');
  staff1 = await employee(A, M1.branch, 'Neema');
  staff2 = await employee(A, M2.branch, 'Baraka');
  staffB = await employee(B, MB.branch, 'Zawadi');
});

after(() => {
  if (skip || !A) return;
  sql(`delete from auth.users where id in ('${A.id}', '${B.id}', '${M1.id}', '${M2.id}')`);
});

test('an attendance record takes its employee\'s branch and name; another branch\'s employee is refused', { skip }, async () => {
  const day = '2027-01-03';
  const cases = [
    // who, row, outcome: the stored branch and name, or a refusal
    ['manager, own employee, no branch or name sent', M1, { staff_id: staff1.id }, { branch: M1.branch, name: 'Neema' }],
    ['manager, own employee, a wrong name sent', M1, { staff_id: staff1.id, staff_name: 'Someone else', branch_id: M1.branch }, { branch: M1.branch, name: 'Neema' }],
    ['manager, employee of a sister branch', M1, { staff_id: staff2.id }, 'refused'],
    ['manager, sister employee with own branch claimed', M1, { staff_id: staff2.id, branch_id: M1.branch }, 'refused'],
    ['manager, employee of another business', M1, { staff_id: staffB.id }, 'refused'],
    ['owner, employee of a branch', A, { staff_id: staff2.id }, { branch: M2.branch, name: 'Baraka' }],
    ['owner, employee of another business', A, { staff_id: staffB.id }, 'refused'],
    ['manager, typed name without an employee', M1, { staff_name: 'Casual Juma' }, { branch: M1.branch, name: 'Casual Juma' }],
    ['manager, neither employee nor name', M1, { staff_name: '  ' }, 'refused'],
  ];
  for (const [what, who, fields, outcome] of cases) {
    const { data, error } = await who.c.from('attendance').upsert({ id: randomUUID(), date: day, status: 'present', ...fields }, { onConflict: 'staff_id,date' }).select().single();
    if (outcome === 'refused') {
      assert.ok(error, `${what}: refused`);
      continue;
    }
    assert.equal(error, null, `${what}: ${error?.message}`);
    assert.deepEqual([data.branch_id, data.staff_name], [outcome.branch, outcome.name], what);
  }
  // The sister branch's record was never overwritten by the manager's attempts.
  assert.equal(sql(`select count(*) || ' ' || min(branch_id::text) from attendance where staff_id = '${staff2.id}'`), `1 ${M2.branch}`);
});

test('one record per employee and day; clock times are instants', { skip }, async () => {
  const day = '2027-01-04';
  const mark = (fields) => M1.c.from('attendance').upsert({ id: randomUUID(), staff_id: staff1.id, date: day, ...fields }, { onConflict: 'staff_id,date' }).select().single();
  assert.equal((await mark({ status: 'late', clock_in: '2027-01-04T05:00:00.000Z' })).error, null);
  const second = await mark({ status: 'present', clock_in: '2027-01-04T05:00:00.000Z', clock_out: '2027-01-04T14:00:00.000Z' });
  assert.equal(second.error, null, second.error?.message);
  assert.equal(sql(`select count(*) || ' ' || min(status) from attendance where staff_id = '${staff1.id}' and date = '${day}'`), '1 present');
  // 08:00 to 17:00 in Dar es Salaam: nine hours, whatever zone reads it.
  assert.equal(sql(`set timezone = 'America/New_York'; select extract(epoch from clock_out - clock_in) / 3600 from attendance where id = '${second.data.id}'`), '9.0000000000000000');
  assert.equal(sql(`select to_char(clock_in at time zone 'Africa/Dar_es_Salaam', 'HH24:MI') from attendance where id = '${second.data.id}'`), '08:00');
  const early = await mark({ status: 'present', clock_in: '2027-01-04T14:00:00.000Z', clock_out: '2027-01-04T05:00:00.000Z' });
  assert.ok(early.error, 'a clock-out before the clock-in is refused');
});

test('a payroll entry carries when it was paid and is paid once', { skip }, async () => {
  const entry = (status) => A.c.from('payroll').insert({ id: randomUUID(), branch_id: M1.branch, staff_id: staff1.id, staff_name: 'Neema', amount: 300000, period: '2027-01', status }).select().single();
  const paidAtOnce = await entry('paid');
  assert.equal(paidAtOnce.error, null, paidAtOnce.error?.message);
  assert.ok(paidAtOnce.data.paid_at, 'saved as paid: paid_at is set');
  const pending = await entry('pending');
  assert.equal(pending.data.paid_at, null);
  const paid = await A.c.from('payroll').update({ status: 'paid' }).eq('id', pending.data.id).select().single();
  assert.ok(paid.data.paid_at);
  for (const patch of [{ status: 'pending' }, { amount: 1 }]) {
    assert.ok((await A.c.from('payroll').update(patch).eq('id', pending.data.id).select()).error, JSON.stringify(patch));
  }
  assert.ok((await A.c.from('payroll').insert({ id: randomUUID(), branch_id: M1.branch, staff_name: 'X', amount: 0, period: '2027-01' })).error, 'an amount of 0 is refused');
  // Payroll is the owner's alone.
  assert.deepEqual((await M1.c.from('payroll').select('id')).data ?? [], []);
});
