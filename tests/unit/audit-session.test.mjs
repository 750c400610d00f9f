// The audit list's order, filters and limit, and when an idle session ends.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { auditEntries, filterAudit, AUDIT_LIMIT } from '../../page/collaboration/audit/entries.js';
import { sessionExpired, sessionLengthMs } from '../../page/shell/session-length.js';

const at = (min) => new Date(Date.UTC(2026, 0, 1, 12, 0) + min * 60000).toISOString();

test('entries of every source are merged newest first; filters then keep the 100 newest', () => {
  const trail = {
    sales: Array.from({ length: 80 }, (_, i) => ({ amount: 100 + i, created_at: at(i), branch_id: 'b1', payment: i % 2 ? 'card' : null })),
    expenses: Array.from({ length: 40 }, (_, i) => ({ amount: 5, description: '', category: 'Rent', created_at: at(i + 0.5), branch_id: 'b2' })),
    tasks: [{ title: 'Count stock', status: 'done', created_at: at(200), branch_id: 'b1' }],
    requests: [{ subject: 'More rice', status: 'pending', created_at: at(201) }],
    activity: [{ message: 'Account settings updated', amount: null, created_at: at(202), actor_email: 'o@x.test' }],
  };
  const all = auditEntries(trail, { money: (n) => `TSh ${n}` });
  assert.equal(all.length, 123);
  assert.deepEqual(all.slice(0, 3).map((e) => e.text), ['Account settings updated', 'Request: More rice (pending)', 'Task done: "Count stock"']);
  assert.equal(all.find((e) => e.type === 'sale' && e.text.includes('TSh 150')).text, 'Sale recorded — TSh 150 (cash)');
  assert.equal(all.find((e) => e.type === 'expense').text, 'Expense: Rent — TSh 5');

  const shown = filterAudit(all);
  assert.equal(shown.length, AUDIT_LIMIT);
  assert.equal(shown[0].type, 'activity');
  const b1Sales = filterAudit(all, { branch: 'b1', type: 'sale' });
  assert.equal(b1Sales.length, 80);
  assert.ok(b1Sales.every((e) => e.type === 'sale' && e.branchId === 'b1'));
  assert.equal(filterAudit(all, { branch: 'b2', type: 'request' }).length, 0, 'requests belong to no branch');
});

test('a session ends after the chosen idle hours; below 1 hour or unreadable means 8', () => {
  const hour = 3600000;
  const cases = [
    [{ session_duration_hrs: 1 }, hour - 1, false],
    [{ session_duration_hrs: 1 }, hour, true],
    [{ session_duration_hrs: 12 }, 11 * hour, false],
    [{ session_duration_hrs: 0 }, 7 * hour, false],
    [{ session_duration_hrs: 0 }, 8 * hour, true],
    [{ session_duration_hrs: 'x' }, 8 * hour, true],
    [null, 8 * hour, true],
  ];
  for (const [profile, idle, want] of cases) {
    assert.equal(sessionExpired({ role: 'owner', profile, lastInput: 1000, now: 1000 + idle }), want, `${JSON.stringify(profile)} ${idle}`);
  }
  assert.equal(sessionExpired({ role: null, profile: { session_duration_hrs: 1 }, lastInput: 0, now: 9 * hour }), false, 'signed out: nothing to end');
  assert.equal(sessionExpired({ role: 'branch', profile: { session_duration_hrs: 1 }, lastInput: 0, now: 2 * hour }), true);
  assert.equal(sessionLengthMs({ session_duration_hrs: 24 }), 24 * hour);
});
