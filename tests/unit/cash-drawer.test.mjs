// The till's arithmetic, its reports and the business's calendar day, as tables.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  drawerFigures, variancePreview, addToFloat, readDecimal, shiftFigures, isServiceSale, tillCloseReport,
  shiftSummaryReport, storedVariance, signedAmount,
} from '../../page/sales/drawer/rules.js';
import { businessDay, businessTimeZone, wallTimeToInstant, timeInZone, dateInZone, addDays, DEFAULT_TIMEZONE } from '../../page/shell/business-day.js';
import { subscriptionsFor } from '../../page/shell/realtime/rules.js';

const money = (v) => `TSh ${Math.round(Number(v)).toLocaleString('en-US')}`;
const open = { id: 'd1', status: 'open', opening_float: 50000 };
const sales = [
  { amount: 100000, payment_method: 'cash' }, { amount: 20000, payment_method: 'Cash' },
  { amount: 35000, payment_method: 'card' }, { amount: 15000, payment_method: 'mobile' }, { amount: 9000, payment: 'bank_transfer' },
];
const moves = [{ type: 'in', amount: 10000 }, { type: 'out', amount: 20000 }, { type: 'out', amount: 10000 }];

test('expected cash is float + cash sales + cash in − cash out; card, mobile and transfer sales do not count', () => {
  const f = drawerFigures({ session: open, sales, transactions: moves });
  assert.deepEqual([f.F, f.CS, f.I, f.O, f.E, f.V], [50000, 120000, 10000, 30000, 150000, null]);
  // Without a session nothing is expected, whatever was sold.
  assert.equal(drawerFigures({ session: null, sales, transactions: [] }).E, 0);
});

test('a closed session keeps the expected cash stored at its close, whatever is sold afterwards', () => {
  const closed = { ...open, status: 'closed', expected_cash: 150000, closing_cash: 148000 };
  const later = [...sales, { amount: 40000, payment_method: 'cash' }];
  for (const rows of [sales, later, []]) {
    const f = drawerFigures({ session: closed, sales: rows, transactions: moves });
    assert.equal(f.E, 150000);
    assert.equal(f.V, -2000);
  }
  assert.equal(storedVariance(closed), -2000);
  assert.equal(storedVariance(open), null);
});

test('the count preview: empty, balanced, over, short', () => {
  for (const [typed, state, diff] of [['', 'empty', 0], ['  ', 'empty', 0], ['abc', 'empty', 0], ['150,000', 'balanced', 0],
    ['148000', 'short', -2000], ['150500.5', 'over', 500.5]]) {
    assert.deepEqual(variancePreview(typed, 150000), { state, diff }, typed);
  }
  assert.equal(signedAmount(-2000, money), '-TSh 2,000');
  assert.equal(signedAmount(0, money), '+TSh 0');
});

test('the quick dialog presets add to the field; "+50,000" twice on an empty field is 100000', () => {
  assert.equal(addToFloat(addToFloat('', 50000), 50000), 100000);
  assert.equal(addToFloat('10000', 100000), 110000);
  assert.equal(addToFloat('junk', 10000), 10000);
  for (const [text, n] of [['0', 0], ['-5', -5], ['1,000.5', 1000.5], ['', NaN], ['12abc', NaN]]) assert.ok(Object.is(readDecimal(text), n), text);
});

test('product and service split, payment breakdown and staff present', () => {
  const day = [
    { amount: 30000, item_type: 'product', items: '2x Soap', quantity: 2, payment: 'cash' },
    { amount: 10000, item_type: 'product', items: '1x Oil', payment_method: 'mobile' },
    { amount: 20000, item_type: 'service', items: '1x Repair', quantity: 1, payment: 'card' },
    { amount: 40000, item_type: 'product', items: '1x Phone Service Pack', quantity: 1, payment: 'bank_transfer' },
  ];
  assert.deepEqual(day.map(isServiceSale), [false, false, true, true]);
  const f = shiftFigures({ sales: day, expenses: [{ amount: 5000 }, { amount: 2500 }],
    attendance: [{ status: 'present' }, { status: 'late' }, { status: 'absent' }] });
  assert.deepEqual([f.total, f.transactions, f.expenses, f.expenseItems, f.net, f.present, f.marked], [100000, 4, 7500, 2, 92500, 2, 3]);
  assert.deepEqual(f.product, { amount: 40000, units: 3, count: 2 });
  assert.deepEqual(f.service, { amount: 60000, count: 2 });
  assert.deepEqual(f.payments, [{ code: 'cash', amount: 30000, percent: 30 }, { code: 'card', amount: 20000, percent: 20 }, { code: 'mobile', amount: 10000, percent: 10 }]);
  assert.deepEqual(shiftFigures().payments.map((p) => p.percent), [0, 0, 0]);
});

test('the till close report and the shift summary texts', () => {
  const labels = { title: 'Till Close Report', branch: 'Branch', expected: 'Expected Cash', counted: 'Physical Count', variance: 'Variance',
    explanation: 'Explanation', balanced: 'Balanced — no discrepancy', overBy: 'Over by', shortBy: 'Short by' };
  const short = tillCloseReport({ expected: 150000, counted: 148000, note: ' Change given twice ', dateText: 'Sunday, January 3', branchName: 'CENTRAL', drawerId: 'd1' }, labels, money);
  assert.equal(short.subject, 'Till Close Report — Sunday, January 3');
  assert.equal(short.message, ['Till Close Report — Sunday, January 3', 'Branch: CENTRAL', 'Expected Cash: TSh 150,000', 'Physical Count: TSh 148,000',
    'Variance: Short by TSh 2,000', '', 'Explanation: Change given twice'].join('\n'));
  assert.deepEqual(short.metadata, { expected_cash: 150000, closing_cash: 148000, variance: -2000, discrepancy_note: 'Change given twice', drawer_id: 'd1' });
  const even = tillCloseReport({ expected: 150000, counted: 150000, dateText: 'x', branchName: '' }, labels, money);
  assert.match(even.message, /Branch: Branch\n.*\n.*\nVariance: Balanced — no discrepancy$/);
  assert.equal(tillCloseReport({ expected: 100, counted: 350, dateText: 'x' }, labels, money).message.split('\n')[4], 'Variance: Over by TSh 250');

  const empty = shiftSummaryReport({ figures: shiftFigures(), note: '  ', dateText: 'Sunday, January 3', branchName: 'CENTRAL' }, money);
  assert.equal(empty.message.split('\n').at(-1), 'Notes: (none)');
  assert.match(empty.message, /^Shift Summary — Sunday, January 3\nBranch: CENTRAL\nTotal Sales: TSh 0\n • Physical Goods Sales: TSh 0 \(0 txns\)\n • Service Offerings: TSh 0 \(0 services\)\nTotal Expenses: TSh 0\nNet Cash: TSh 0\n/);
});

test('"today" is the business day in its zone: one boundary whatever the device zone', () => {
  const cases = [
    // instant, zone, date, start, end
    ['2027-01-02T22:30:00Z', 'Africa/Dar_es_Salaam', '2027-01-03', '2027-01-02T21:00:00.000Z', '2027-01-03T21:00:00.000Z'],
    ['2027-01-02T20:59:59Z', 'Africa/Dar_es_Salaam', '2027-01-02', '2027-01-01T21:00:00.000Z', '2027-01-02T21:00:00.000Z'],
    ['2027-01-03T03:00:00Z', 'America/New_York', '2027-01-02', '2027-01-02T05:00:00.000Z', '2027-01-03T05:00:00.000Z'],
    ['2027-03-14T12:00:00Z', 'America/New_York', '2027-03-14', '2027-03-14T05:00:00.000Z', '2027-03-15T04:00:00.000Z'], // clocks go forward
    ['2027-06-30T23:59:00Z', 'UTC', '2027-06-30', '2027-06-30T00:00:00.000Z', '2027-07-01T00:00:00.000Z'],
  ];
  for (const [at, zone, date, startIso, endIso] of cases) assert.deepEqual(businessDay(new Date(at), zone), { date, startIso, endIso }, `${at} ${zone}`);
  for (const [profile, zone] of [[{ timezone: 'Africa/Nairobi' }, 'Africa/Nairobi'], [{ timezone: '' }, DEFAULT_TIMEZONE], [{ timezone: 'Mars/Base' }, DEFAULT_TIMEZONE], [null, DEFAULT_TIMEZONE]]) {
    assert.equal(businessTimeZone({ profile }), zone, JSON.stringify(profile));
  }
  assert.equal(DEFAULT_TIMEZONE, 'Africa/Dar_es_Salaam');
  assert.equal(addDays('2027-12-31', 1), '2028-01-01');
  assert.equal(wallTimeToInstant('2027-01-03', '08:00', 'Africa/Dar_es_Salaam').toISOString(), '2027-01-03T05:00:00.000Z');
  assert.equal(timeInZone('2027-01-03T05:00:00Z', 'Africa/Dar_es_Salaam'), '08:00');
  assert.equal(dateInZone('2027-01-03T22:00:00Z', 'Africa/Dar_es_Salaam'), '2027-01-04');
});

test('a branch manager follows the till tables under their backend names', () => {
  const tables = subscriptionsFor({ role: 'branch', branchId: 'b1', ownerId: 'o1' }).map((s) => s.table);
  for (const table of ['cash_drawer', 'cash_transactions', 'attendance']) assert.ok(tables.includes(table), table);
  assert.ok(!tables.includes('cash_drawer_sessions'));
});
