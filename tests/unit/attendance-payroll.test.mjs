// Attendance hours, the shift roster and the payroll register's figures, as tables.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  hoursWorked, hoursText, attendanceCounts, mayClockOut, clockInstant, clockText, quarterNow, rosterDates, shiftIndex, shownCount,
} from '../../page/finance/attendance/rules.js';
import { payrollTotals, periodChoices, filterEntries, payrollEntry, readAmount } from '../../page/finance/payroll/rules.js';

const DAR = 'Africa/Dar_es_Salaam';

test('hours worked from times typed on the business clock, across the UTC day boundary', () => {
  const cases = [
    // day, in, out, zone, stored in, hours
    ['2027-01-03', '08:00', '17:00', DAR, '2027-01-03T05:00:00.000Z', '9.0h'],
    ['2027-01-03', '08:00', '17:30', DAR, '2027-01-03T05:00:00.000Z', '9.5h'],
    // 02:00 in Dar es Salaam is still the previous UTC date
    ['2027-01-03', '02:00', '06:15', DAR, '2027-01-02T23:00:00.000Z', '4.3h'],
    ['2027-01-03', '20:00', '23:45', 'America/New_York', '2027-01-04T01:00:00.000Z', '3.8h'],
  ];
  for (const [day, inT, outT, zone, storedIn, shown] of cases) {
    const row = { clock_in: clockInstant(day, inT, zone), clock_out: clockInstant(day, outT, zone) };
    assert.equal(row.clock_in, storedIn, `${day} ${inT} ${zone}`);
    assert.equal(hoursText(row), shown, `${inT}-${outT} ${zone}`);
    assert.equal(clockText(row.clock_in, zone), inT);
  }
  assert.equal(hoursText({ clock_in: '2027-01-03T05:00:00Z' }), 'In progress');
  assert.equal(hoursText({}), '—');
  assert.equal(hoursWorked({ clock_in: '2027-01-03T05:00:00Z' }), null);
  assert.equal(clockInstant('2027-01-03', '', DAR), null);
  assert.equal(clockText(null, DAR), '—');
  assert.equal(quarterNow(new Date('2027-01-03T05:44:59Z'), DAR), '08:30');
});

test('late counts as present; no clock-out for the absent or the clocked-out', () => {
  assert.deepEqual(attendanceCounts([{ status: 'present' }, { status: 'late' }, { status: 'absent' }, { status: 'half_day' }]), { present: 2, absent: 1, halfDay: 1 });
  for (const [row, may] of [[{ status: 'present' }, true], [{ status: 'absent' }, false], [{ status: 'late', clock_out: '2027-01-03T14:00:00Z' }, false]]) {
    assert.equal(mayClockOut(row), may, JSON.stringify(row));
  }
});

test('the roster shows today and the six following days; a cell shows the earliest of its shifts', () => {
  assert.deepEqual(rosterDates('2027-12-29'), ['2027-12-29', '2027-12-30', '2027-12-31', '2028-01-01', '2028-01-02', '2028-01-03', '2028-01-04']);
  const shifts = [
    { id: 'later', date: '2027-01-03', branch_id: 'b', shift_type: 'morning', created_at: '2027-01-02T10:00:00Z' },
    { id: 'first', date: '2027-01-03', branch_id: 'b', shift_type: 'morning', created_at: '2027-01-02T09:00:00Z' },
    { id: 'night', date: '2027-01-03', branch_id: 'b', shift_type: 'night', created_at: '2027-01-02T11:00:00Z' },
  ];
  assert.equal(shiftIndex(shifts).get('2027-01-03|b|morning').id, 'first');
  assert.equal(shiftIndex(shifts.filter((s) => s.id !== 'first')).get('2027-01-03|b|morning').id, 'later');
  assert.deepEqual([0, '', null, 3].map(shownCount), [1, 1, 1, 3]);
});

test('payroll totals, periods and filters', () => {
  const entries = [
    { id: 1, status: 'pending', amount: 300000, period: '2027-01', branch_id: 'a' },
    { id: 2, status: 'paid', amount: 450000, period: '2027-01', branch_id: 'b' },
    { id: 3, status: 'paid', amount: 200000, period: '2026-11', branch_id: 'a' },
  ];
  assert.deepEqual(payrollTotals(entries, '2027-01'), { pending: 300000, paid: 650000, thisMonth: 2 });
  assert.deepEqual(periodChoices(entries, '2027-02'), ['2027-02', '2027-01', '2026-11']);
  assert.deepEqual(periodChoices([], '2027-02'), ['2027-02']);
  assert.deepEqual(filterEntries(entries, { branch: 'a', period: 'all' }).map((e) => e.id), [1, 3]);
  assert.deepEqual(filterEntries(entries, { branch: 'all', period: '2026-11' }).map((e) => e.id), [3]);
  assert.equal(readAmount('1,500,000'), 1500000);
  const base = { staff_name: ' Asha ', branch_id: 'a', amount: '1,500,000', period: '2027-01', status: 'paid', staff_id: 's1' };
  assert.deepEqual(payrollEntry(base), { branch_id: 'a', staff_name: 'Asha', role: 'Staff', amount: 1500000, period: '2027-01', notes: null, status: 'paid', staff_id: 's1' });
  for (const bad of [{ amount: '0' }, { amount: 'abc' }, { staff_name: '' }, { branch_id: '' }, { period: '' }]) {
    assert.throws(() => payrollEntry({ ...base, ...bad }), /Please fill in staff name, branch, salary amount, and period/, JSON.stringify(bad));
  }
});
