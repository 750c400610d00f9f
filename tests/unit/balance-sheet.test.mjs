// The figures and filters of the capital, assets and loans registers, from
// small fixtures of rows as the server sends them (balances as text too).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  amountOf, capitalTotals, filterAccounts, accountFilters, isMoneyIn, assetFigures, filterAssets, assetFilters,
  loanFigures, filterLoans, loanFilters, methodReceipt,
} from '../../page/finance/balance-sheet/rules.js';
import { adjustmentArgs } from '../../page/data/capital-rules.js';

const B1 = 'b-1';
const accounts = [
  { id: 1, account_name: 'CRDB Main', account_type: 'bank', balance: '1,500,000', account_number: '0150', bank_name: 'CRDB' },
  { id: 2, account_name: 'M-Pesa Till', account_type: 'mobile_money', balance: 250000, branch_id: B1 },
  { id: 3, account_name: 'Shop Drawer', account_type: 'cash', balance: 40000, branch_id: B1 },
  { id: 4, account_name: 'Petty', account_type: 'petty_cash', balance: 'n/a' },
  { id: 5, account_name: 'Safe', account_type: 'other', balance: 10000 },
];

test('amounts typed with grouping read as numbers; unreadable ones as 0', () => {
  for (const [text, n] of [['1,234,567', 1234567], ['12.5', 12.5], ['', 0], ['abc', 0], [null, 0], [' 7,000 ', 7000]]) assert.equal(amountOf(text), n, String(text));
});

test('capital totals: petty cash and any other type count as cash', () => {
  assert.deepEqual(capitalTotals(accounts), { bank: 1500000, mobile: 250000, cash: 50000, available: 1800000 });
  assert.deepEqual(capitalTotals([]), { bank: 0, mobile: 0, cash: 0, available: 0 });
});

test('account filters and search', () => {
  const names = (rows) => rows.map((r) => r.account_name);
  for (const [filter, search, want] of [
    ['all', '', ['CRDB Main', 'M-Pesa Till', 'Shop Drawer', 'Petty', 'Safe']],
    ['cash', '', ['Shop Drawer', 'Petty']],
    ['mobile_money', '', ['M-Pesa Till']],
    [`branch_${B1}`, '', ['M-Pesa Till', 'Shop Drawer']],
    ['all', 'crdb', ['CRDB Main']], // bank name
    ['all', '0150', ['CRDB Main']], // number
    ['cash', 'safe', []],
  ]) assert.deepEqual(names(filterAccounts(accounts, filter, search)), want, `${filter}/${search}`);
  const counts = accountFilters(accounts, [{ id: B1, name: 'MOSHI' }], { all: 'All', bank: 'Bank', mobile: 'Mobile', cash: 'Cash' })
    .map((f) => [f.value, f.count]);
  assert.deepEqual(counts, [['all', 5], ['bank', 1], ['mobile_money', 1], ['cash', 2], [`branch_${B1}`, 2]]);
});

test('ledger rows of type deposit, injection and inflow are money in', () => {
  assert.deepEqual(['deposit', 'injection', 'inflow', 'drawing', 'withdrawal'].map((type) => isMoneyIn({ transaction_type: type })), [true, true, true, false, false]);
});

test('asset figures take the book value, else the cost; filters count by status and category', () => {
  const assets = [
    { asset_name: 'Generator', category: 'machinery', status: 'active', purchase_cost: 40000, current_book_value: 30000, serial_number: 'GEN-1' },
    { asset_name: 'Van', category: 'vehicle', status: 'under_maintenance', purchase_cost: '100,000', current_book_value: null },
    { asset_name: 'Laptop', category: 'it_hardware', status: 'active', purchase_cost: 5000, branch_id: B1 },
  ];
  assert.deepEqual(assetFigures(assets, [{ cost: 700 }, { cost: '1,300' }]), { valuation: 145000, bookValue: 135000, maintenance: 2000, active: 2, repair: 1 });
  assert.deepEqual(filterAssets(assets, 'all', 'gen-1').map((a) => a.asset_name), ['Generator']);
  assert.deepEqual(filterAssets(assets, `branch_${B1}`).map((a) => a.asset_name), ['Laptop']);
  const labels = Object.fromEntries(['all', 'active', 'under_maintenance', 'machinery', 'vehicle', 'it_hardware'].map((k) => [k, k]));
  assert.deepEqual(assetFilters(assets, labels).map((f) => f.count), [3, 2, 1, 1, 1, 1]);
});

test('loan figures, filters and the method / receipt column', () => {
  const loans = [
    { lender_name: 'NMB Bank', loan_type: 'bank_loan', status: 'active', principal_amount: 100000, remaining_balance: 50000, account_number: 'NMB-7' },
    { lender_name: 'Director', loan_type: 'owner_loan', status: 'fully_paid', principal_amount: 20000, remaining_balance: 0 },
  ];
  assert.deepEqual(loanFigures(loans, [{ amount_paid: 30000 }, { amount_paid: '40,000' }]), { principal: 120000, outstanding: 50000, repaid: 70000, active: 1 });
  assert.deepEqual(filterLoans(loans, 'fully_paid').map((l) => l.lender_name), ['Director']);
  assert.deepEqual(filterLoans(loans, 'all', 'nmb-7').map((l) => l.lender_name), ['NMB Bank']);
  const labels = Object.fromEntries(['all', 'active', 'fully_paid', 'bank_loan', 'supplier_credit', 'owner_loan'].map((k) => [k, k]));
  assert.deepEqual(loanFilters(loans, labels).map((f) => f.count), [2, 1, 1, 1, 0, 1]);
  assert.equal(methodReceipt({ payment_method: 'Bank transfer', receipt_no: 'R-9' }), 'Bank transfer • R-9');
  assert.equal(methodReceipt({ payment_method: 'Cash' }), 'Cash • -');
  assert.equal(methodReceipt({}), '-');
});

test('a change from outside the accounts names no account and is marked external', () => {
  const args = adjustmentArgs('external', -500, { notes: 'Partner paid' });
  assert.deepEqual([args.p_account_id, args.p_delta, args.p_external, args.p_notes], [null, -500, true, 'Partner paid']);
  assert.equal(adjustmentArgs('a-1', 200).p_external, false);
});
