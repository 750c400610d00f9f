// The rules of branch expenses and of the staff register, as tables.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { expenseFromForm, expenseFromImportRow, importCategory, categoryLabel, expenseFigures } from '../../page/finance/expenses/rules.js';
import { monthlyPayroll, hrActionsFor, applyHrAction, positionTitles, staffCounts, parseSalary, ownerStaffRecord } from '../../page/finance/staff/rules.js';
import { hrHistoryOf } from '../../page/data/staff-history.js';

// The page's reader of grouped amounts.
const parseNumber = (text) => {
  const n = parseFloat(String(text).replace(/,/g, '').replace(/[^0-9.-]/g, ''));
  return Number.isFinite(n) ? n : 0;
};

test('categories: the form keeps its list, the import keeps any text and fills "other"', () => {
  for (const [typed, stored] of [['travel', 'travel'], ['  rent ', 'rent'], ['', 'other'], [undefined, 'other']]) {
    assert.equal(importCategory(typed), stored, String(typed));
  }
  assert.equal(expenseFromForm({ category: 'bogus', description: 'x', amount: '1' }, parseNumber).category, 'supplies');
  assert.deepEqual([categoryLabel('rent'), categoryLabel('travel'), categoryLabel('')], ['Rent', 'travel', 'Other']);
});

test('the form reads grouped amounts and refuses what is not an expense', () => {
  assert.equal(expenseFromForm({ category: 'rent', description: ' Rent ', amount: '12,500.50' }, parseNumber).amount, 12500.5);
  for (const [values, field] of [
    [{ description: '', amount: '5' }, 'description'],
    [{ description: 'x', amount: '' }, 'amount'],
    [{ description: 'x', amount: '0' }, 'amount'],
    [{ description: 'x', amount: 'abc' }, 'amount'],
  ]) {
    assert.throws(() => expenseFromForm(values, parseNumber), (err) => err.field === field, JSON.stringify(values));
  }
});

test('import rows: a value, a named problem, or nothing for a blank row', () => {
  const cases = [
    [{ category: '', description: 'Fuel', amount: '1,200' }, { value: { branch_id: 'b', category: 'other', description: 'Fuel', amount: 1200 } }],
    [{ category: 'travel', description: 'Bus', amount: '' }, { value: { branch_id: 'b', category: 'travel', description: 'Bus', amount: 0 } }],
    [{ category: 'rent', description: '', amount: '5' }, { error: 'description is required' }],
    [{ description: 'x', amount: 'abc' }, { error: '"abc" is not an amount' }],
    [{ description: 'x', amount: '-5' }, { error: '"-5" is not an amount' }],
    [{ description: '', amount: '', category: '' }, {}],
  ];
  for (const [row, expected] of cases) assert.deepEqual(expenseFromImportRow(row, 'b', parseNumber), expected, JSON.stringify(row));
});

test('"Total Spent" is what the device holds, else the page', () => {
  assert.equal(expenseFigures({ total_expenses: 900 }, [{ amount: 100 }], 3).totalSpent, 900);
  assert.deepEqual(expenseFigures({ total_expenses: 0 }, [{ amount: 100 }, { amount: 250 }], 2), { totalSpent: 350, entries: 2, records: 2, peak: 250 });
  assert.equal(expenseFigures(null, [], 0).peak, 0);
});

test('the payroll estimate counts active and empty-status salaries only', () => {
  const rows = [
    { salary: 100, status: 'active' }, { salary: 200, status: '' }, { salary: 400 },
    { salary: 800, status: 'suspended' }, { salary: 1600, status: 'laid_off' }, { salary: 3200, status: 'terminated' }, { salary: 6400, status: 'inactive' },
  ];
  assert.equal(monthlyPayroll(rows), 700);
  assert.deepEqual(staffCounts(rows), { total: 7, active: 3, suspended: 1, laidOff: 1, terminated: 1, offboarded: 2 });
});

test('reinstatement is offered only to an employee who is not active', () => {
  const all = ['promotion', 'demotion', 'salary_reduction', 'suspension', 'layoff', 'termination'];
  for (const [status, offered] of [['active', all], ['', all], ['suspended', [...all, 'reinstate']], ['terminated', [...all, 'reinstate']]]) {
    assert.deepEqual(hrActionsFor({ status }), offered, status || 'empty');
  }
});

test('an HR action changes role, salary and status and writes one entry', () => {
  const now = new Date('2026-03-01T10:00:00Z');
  const cashier = { role: 'Cashier', salary: 650000, status: '' };
  const cases = [
    [{ action: 'promotion', newRole: 'Store Manager', newSalary: '900,000' }, { role: 'Store Manager', salary: 900000, status: 'active' }],
    [{ action: 'salary_reduction', newRole: 'ignored', newSalary: '500,000' }, { role: 'Cashier', salary: 500000, status: 'active' }],
    [{ action: 'salary_reduction', newSalary: '' }, { role: 'Cashier', salary: 650000, status: 'active' }],
    [{ action: 'suspension', newSalary: '1' }, { role: 'Cashier', salary: 650000, status: 'suspended' }],
    [{ action: 'layoff' }, { role: 'Cashier', salary: 650000, status: 'laid_off' }],
    [{ action: 'termination' }, { role: 'Cashier', salary: 650000, status: 'terminated' }],
  ];
  for (const [input, expected] of cases) {
    const { entry, ...change } = applyHrAction(cashier, { date: '2026-03-01', reason: 'Review', ...input }, now);
    assert.deepEqual(change, expected, input.action);
    assert.deepEqual([entry.id, entry.old_status, entry.new_status, entry.old_salary], ['hr_' + now.getTime(), 'active', expected.status, 650000]);
  }
  const refused = [
    [{ action: '', date: '2026-03-01', reason: 'x' }, 'Please select an action type, date, and enter reason remarks.'],
    [{ action: 'suspension', date: '', reason: 'x' }, 'Please select an action type, date, and enter reason remarks.'],
    [{ action: 'promotion', date: '2026-03-01', reason: 'x', newRole: ' ' }, 'Please enter the new job role/title.'],
    [{ action: 'reinstate', date: '2026-03-01', reason: 'x' }, 'This employee is already active.'],
  ];
  for (const [input, message] of refused) assert.throws(() => applyHrAction(cashier, input, now), { message }, JSON.stringify(input));
});

test('position titles: a custom title equal to a standard one in other letters is offered once', () => {
  const titles = positionTitles(['cashier', 'Night Auditor'], 'NIGHT AUDITOR').map((x) => x.value);
  assert.equal(titles.filter((v) => v.toLowerCase() === 'cashier').length, 1);
  assert.equal(titles.filter((v) => v.toLowerCase() === 'night auditor').length, 1);
  assert.ok(positionTitles([], 'Barista').some((x) => x.value === 'Barista'));
});

test('the owner form: grouped salary, title-cased name, lower-cased e-mail, required branch and name', () => {
  const record = ownerStaffRecord({ branch_id: 'b1', name: '  amina   JUMA ', role: '__other__', custom_role: '', salary: '650,000', email: ' A@B.COM ' }, { ownerId: 'o' });
  assert.deepEqual([record.name, record.role, record.salary, record.email, record.status], ['Amina Juma', 'Staff', 650000, 'a@b.com', 'active']);
  assert.throws(() => ownerStaffRecord({ branch_id: '', name: 'x' }, { ownerId: 'o' }), { message: 'Please select a branch and enter the staff full name.' });
  assert.ok(Number.isNaN(parseSalary('12abc')));
});

test('the history may arrive as JSON text; unreadable text is an empty history', () => {
  assert.deepEqual(hrHistoryOf({ hr_history: '[{"action":"promotion"}]' }), [{ action: 'promotion' }]);
  assert.deepEqual(hrHistoryOf({ hr_history: 'not json' }), []);
  assert.deepEqual(hrHistoryOf({}), []);
});
