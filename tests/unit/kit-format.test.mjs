// Money, number, date and phone formatting of the interface kit.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  fmt, formatReportDisplayDate, formatPhoneTZ, stripEmojis, toTitleCase, isCreatedToday, getLocalTodayDateString,
} from '../../page/shell/ui/format.js';
import { groupAmountText } from '../../page/shell/ui/amount-fields.js';
import { state } from '../../page/shell/state.js';

function withCurrency(code, fn, role = 'owner', branchCode) {
  const saved = { role: state.role, profile: state.profile, branchProfile: state.branchProfile };
  Object.assign(state, { role, profile: code === undefined ? undefined : { currency: code }, branchProfile: { currency: branchCode } });
  try { return fn(); } finally { Object.assign(state, saved); }
}

test('currency: prefix of the business currency, whole number grouped by commas', () => {
  const cases = [
    ['TZS', 1234567.6, 'TSh 1,234,568'],
    ['TZS', 'abc', 'TSh 0'],
    ['USD', 999.5, '$1,000'],
    ['XOF', 1000, 'XOF 1,000'],
    ['KES', 0, 'KSH 0'],
    ['UGX', -2500.4, 'USh -2,500'],
    ['ZAR', -0.4, 'R 0'],
    ['EUR', '12500', '€12,500'],
    ['GBP', null, '£0'],
    ['NGN', undefined, '₦0'],
    ['INR', Infinity, '₹0'],
    ['tzs', 5, 'TSh 5'],
    [undefined, 1500, '$1,500'],
  ];
  for (const [code, value, expected] of cases) {
    assert.equal(withCurrency(code, () => fmt.currency(value)), expected, `${code} ${value}`);
  }
  // A branch session shows the branch's own currency.
  assert.equal(withCurrency('USD', () => fmt.currency(10), 'branch', 'TZS'), 'TSh 10');
});

test('number and percent', () => {
  const numbers = [[1234567.6, '1,234,568'], [-1234.5, '-1,235'], ['7', '7'], ['', '0'], ['x', '0'], [NaN, '0']];
  for (const [value, expected] of numbers) assert.equal(fmt.number(value), expected, String(value));
  const percents = [[1, 3, 33], [2, 3, 67], [5, 0, 0], [5, undefined, 0], [-1, 4, -25]];
  for (const [part, total, expected] of percents) assert.equal(fmt.percent(part, total), expected);
});

test('parseNumber reads grouped amounts and tolerates junk', () => {
  const cases = [
    ['12,500.50', 12500.5],
    ['1,250.50', 1250.5],
    ['-3,000', -3000],
    ['TSh 4,500', 4500],
    ['', 0],
    ['abc', 0],
    ['..', 0],
    [42, 42],
    [null, 0],
    [undefined, 0],
    [NaN, 0],
    ['1,234,567', 1234567],
  ];
  for (const [text, expected] of cases) assert.equal(fmt.parseNumber(text), expected, String(text));
});

test('amount fields group digits while typing and tidy up on leaving', () => {
  const typing = [
    ['1234', '1,234'],
    ['1234.5.6', '1,234.56'],
    ['-0012', '-0,012'],
    ['12500.', '12,500.'],
    ['.5', '0.5'],
    ['1,2,3,4,5,6,7', '1,234,567'],
    ['12a34', '1,234'],
    ['  ', ''],
  ];
  for (const [input, expected] of typing) assert.equal(groupAmountText(input), expected, input);
  assert.equal(groupAmountText('12500.', { final: true }), '12,500');
  assert.equal(groupAmountText('-.', { final: true }), '-0');
  // What the field shows reads back as the number that was typed.
  assert.equal(fmt.parseNumber(groupAmountText('1234567.25')), 1234567.25);
});

test('dates: short English dates, calendar days read in local time', () => {
  assert.equal(fmt.date('2026-01-05'), 'Jan 5, 2026');
  assert.equal(fmt.date(new Date(2026, 11, 14, 23, 59)), 'Dec 14, 2026');
  assert.equal(fmt.date(''), '');
  assert.equal(fmt.date('not a date'), '');
  assert.equal(fmt.dateTime(new Date(2026, 0, 5, 9, 30)), 'Jan 5, 09:30 AM');
  const displays = [['2026-01-05', 'Jan 5, 2026'], ['', 'Select Date'], ['2026-13-01', '2026-13-01'], ['05/01/2026', '05/01/2026'], ['2026-12-31', 'Dec 31, 2026']];
  for (const [text, expected] of displays) assert.equal(formatReportDisplayDate(text), expected);
  assert.equal(isCreatedToday({ created_at: new Date().toISOString() }), true);
  assert.equal(isCreatedToday(getLocalTodayDateString()), true);
  assert.equal(isCreatedToday({ date: '2001-01-01' }), false);
  assert.equal(isCreatedToday(null), false);
  assert.equal(isCreatedToday('garbage'), false);
});

test('phone numbers, title case and emoji stripping', () => {
  const phones = [
    ['0754 123 456', '+255 754 123 456'],
    ['+1 202 555 0100', '+120 255 501 00'],
    ['255754123456', '+255 754 123 456'],
    ['  ', ''],
    ['12345', '123 45'],
  ];
  for (const [input, expected] of phones) assert.equal(formatPhoneTZ(input), expected, input);
  assert.equal(toTitleCase('mama ntilie shop'), 'Mama Ntilie Shop');
  assert.equal(toTitleCase('iPhone case'), 'IPhone Case');
  assert.equal(toTitleCase(''), '');
  assert.equal(stripEmojis('✅  Sale   saved 🎉'), 'Sale saved');
  assert.equal(stripEmojis('🎉🔥'), '');
});

test('an amount in a given currency is written like every amount of that currency; edit prefills keep decimals', async () => {
  const { fmt } = await import('../../page/shell/ui/format.js');
  const cases = [[[0, 'TZS'], 'TSh 0'], [[2500, 'kes'], 'KSH 2,500'], [[1234.4, 'USD'], '$1,234'], [[50, 'CHF'], 'CHF 50']];
  for (const [[value, code], text] of cases) assert.equal(fmt.currencyIn(value, code), text, code);
  assert.deepEqual([12500.5, 1000, 0.125, null].map(fmt.inputNumber), ['12,500.5', '1,000', '0.125', '']);
});
