// The customer directory's and loyalty program's rules without a screen:
// tiers and their bars, the payment checks, the WhatsApp texts and address,
// the import's rows and its single write, and the ledger's page figures.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  tierOf, tierProgress, pointsAfter, historyPoints, pointsFromField, paymentCheck, phoneDigits, whatsAppText, whatsAppUrl,
  customerFromImportRow, writeAllAtOnce, initialsOf, directoryFigures, customerRequestRow,
} from '../../page/sales/customers/rules.js';
import { ledgerFigures, typeLabel, loanFromForm } from '../../page/sales/loans/rules.js';
import { parseCSV } from '../../page/stock/import/csv.js';
import { importPlan } from '../../page/stock/import/plan.js';
import { en } from '../../page/shell/i18n/index.js';

const english = (key, text) => en[key] ?? text;
const money = (n) => `TSh ${Number(n).toLocaleString('en-US')}`;

test('tiers from points, the bar to the next threshold and the balance after a change', () => {
  const cases = [
    // points, tier, threshold, percent
    [0, 'bronze', 500, 0], [499, 'bronze', 500, 100], [250, 'bronze', 500, 50], [500, 'silver', 2000, 25],
    [510, 'silver', 2000, 26], [1999, 'silver', 2000, 100], [2000, 'gold', null, 100], [9000, 'gold', null, 100],
  ];
  for (const [points, tier, threshold, percent] of cases) {
    assert.equal(tierOf(points), tier, `${points}`);
    assert.deepEqual(tierProgress(points), { tier, threshold, percent }, `${points}`);
  }
  assert.equal(pointsAfter(450, 60, 'earn'), 510);
  assert.equal(tierOf(pointsAfter(450, 60, 'earn')), 'silver');
  assert.equal(pointsAfter(600, 700, 'redeem'), 0);
  assert.equal(historyPoints({ type: 'redeem', points_delta: 700 }), '-700 pts');
  assert.equal(historyPoints({ type: 'earn', points_delta: 60 }), '+60 pts');
  assert.deepEqual(['12', '0', '-3', '2.5', '', 'abc', ' 7 '].map(pointsFromField), [12, null, null, null, null, null, 7]);
});

test('a payment is checked against the balance before it is sent', () => {
  const cases = [
    ['10000', 10000, { amount: 10000 }],
    ['10001', 10000, { error: [null, 'Amount exceeds outstanding balance'] }],
    ['0', 10000, { error: ['payment_amount_placeholder', 'Enter a valid amount'] }],
    ['', 10000, { error: ['payment_amount_placeholder', 'Enter a valid amount'] }],
    ['-5', 10000, { error: ['payment_amount_placeholder', 'Enter a valid amount'] }],
    ['2500.50', 10000, { amount: 2500.5 }],
  ];
  for (const [text, debt, want] of cases) assert.deepEqual(paymentCheck(text, debt), want, text);
});

test('WhatsApp: digits only, the receipt and the reminder, line by line', () => {
  assert.equal(phoneDigits('+255 712-345 678'), '255712345678');
  const rule = '\u2014'.repeat(14);
  const receipt = whatsAppText({ name: 'Amina Juma', debt: 10000, paid: 4000, date: '1/3/2027', branch: 'Kariakoo' }, english, money);
  assert.equal(receipt, ['*PAYMENT RECEIPT*', rule, 'Customer Name: Amina Juma', 'Payment Amount: TSh 4,000', 'Remaining: TSh 6,000', 'Date: 1/3/2027', rule, '_Kariakoo_'].join('\n'));
  const reminder = whatsAppText({ name: 'Amina Juma', debt: 10000, date: '1/3/2027', branch: '' }, english, money);
  assert.equal(reminder, ['*Outstanding Balance Reminder*', rule, 'Customer Name: Amina Juma', 'Outstanding Balance: TSh 10,000', 'Date: 1/3/2027', rule, '_Our Branch_'].join('\n'));
  const url = new URL(whatsAppUrl('+255 712-345 678', reminder));
  assert.equal(url.pathname, '/255712345678');
  assert.equal(url.searchParams.get('text'), reminder);
});

test('an import of five rows, two without a name, writes three customers in one call', async () => {
  const rows = parseCSV('name,phone,email\nAsha,+255 700 1,\n,0711,x@y.z\nJuma,,j@x.tz\n  ,0722,\nNeema Mushi,,\n');
  assert.equal(rows.length, 5);
  const { valid, invalid } = importPlan(rows, (row) => customerFromImportRow(row, 'branch-1'));
  assert.deepEqual(invalid.map((p) => p.line), [3, 5]);
  const calls = [];
  const outcome = await writeAllAtOnce(valid.map((v) => v.value), () => {}, async (list) => { calls.push(list); return list; });
  assert.equal(calls.length, 1);
  assert.deepEqual(calls[0], [
    { branch_id: 'branch-1', name: 'Asha', phone: '+255 700 1', email: null },
    { branch_id: 'branch-1', name: 'Juma', phone: null, email: 'j@x.tz' },
    { branch_id: 'branch-1', name: 'Neema Mushi', phone: null, email: null },
  ]);
  assert.equal(outcome.written, 3);
  const refused = await writeAllAtOnce(calls[0], () => {}, async () => { throw new Error('unauthorized: customers_add'); });
  assert.deepEqual([refused.written, refused.failed.length, refused.failed[0].reason], [0, 3, 'unauthorized: customers_add']);
});

test('the directory figures count only the page, initials and the approval request', () => {
  const page = [{ credit_balance: 5000 }, { credit_balance: 0 }, { credit_balance: '2500' }, {}];
  assert.deepEqual(directoryFigures(page, 40), { total: 40, credit: 7500, owing: 2, shown: 4 });
  assert.deepEqual(['Amina Juma Said', 'zawadi', '', '  '].map(initialsOf), ['AJ', 'Z', 'CU', 'CU']);
  const request = customerRequestRow({ id: 'c-1', branch_id: 'b-1', name: 'Zawadi', phone: '', email: 'z@x.tz' });
  assert.equal(request.type, 'customers_add');
  assert.equal(request.message, 'Branch requested to add customer Zawadi. Phone: N/A. Email: z@x.tz.');
  assert.equal(request.metadata.id, 'c-1', 'the approval creates the customer under the id the branch gave it');
});

test('the ledger: page figures, unknown types and the form', () => {
  const rows = [{ type: 'loan_given', amount: 5000 }, { type: 'repayment', amount: 2000 }, { type: 'gift', amount: 300 }];
  assert.deepEqual(ledgerFigures(rows, 12), { received: 2300, outgoing: 5000, total: 12 });
  assert.deepEqual(typeLabel({ type: 'gift' }), ['opt_other_income', 'Other Income']);
  const parse = (s) => Number(String(s).replace(/,/g, ''));
  assert.deepEqual(loanFromForm({ type: 'loan_received', party: '  ', amount: '12,500', notes: '' }, parse), { type: 'loan_received', party: 'Unknown', amount: 12500, notes: '' });
  for (const amount of ['0', '-1', '', 'abc']) assert.throws(() => loanFromForm({ type: 'income', amount }, parse), /valid amount/, amount);
});

test('a sale on credit names one customer of the branch, and its call carries the id', async () => {
  const { pickerEntries, namedCustomer, withCreditCustomer } = await import('../../page/sales/pos/customer-picker.js');
  const { createSaleParams } = await import('../../page/data/sale-recording.js');
  const customers = [
    { id: '11111111-1111-4111-8111-111111111111', name: 'Amina Juma' },
    { id: '22222222-2222-4222-8222-222222222222', name: 'Baraka' },
    { id: '33333333-3333-4333-8333-333333333333', name: 'Baraka' },
  ];
  assert.deepEqual(pickerEntries(customers, 'ami'), [{ name: 'Amina Juma', id: customers[0].id }]);
  assert.deepEqual(pickerEntries(customers, '').map((e) => e.name), ['Walk-in Customer', 'Amina Juma', 'Baraka', 'Baraka']);
  const cases = [
    ['the one exact name', ' amina juma ', null, customers[0]],
    ['a picked one of two with the same name', 'Baraka', customers[2].id, customers[2]],
    ['two with the typed name and none picked', 'Baraka', null, null],
    ['picked, then the name typed over', 'Amina J', customers[0].id, null],
    ['the walk-in name', 'Walk-in Customer', null, null],
  ];
  for (const [what, name, picked, want] of cases) assert.equal(namedCustomer(customers, name, picked), want, what);
  const draft = { payment: 'credit', customer: 'amina juma', amount: 5000, items: '1x Rice' };
  const ok = withCreditCustomer(draft, customers, 'amina juma', null, 'pick one');
  assert.deepEqual([ok.draft.customer, ok.draft.customer_id], ['Amina Juma', customers[0].id]);
  assert.deepEqual(withCreditCustomer({ ...draft, customer: 'Nobody' }, customers, 'Nobody', null, 'pick one'), { error: 'pick one' });
  assert.deepEqual(withCreditCustomer({ ...draft, payment: 'cash' }, customers, 'Nobody', null, 'pick one').draft.customer_id, undefined);
  assert.equal(createSaleParams(ok.draft, 'b-1', 'tx-1').p_customer_id, customers[0].id);
  assert.ok(!('p_customer_id' in createSaleParams({ ...draft, payment: 'cash' }, 'b-1', 'tx-1')), 'other sales call as before');
});

test("a credit sale counts in the reports' payment channels and never in the drawer's expected cash", async () => {
  const { drawerFigures } = await import('../../page/sales/drawer/rules.js');
  const { computeReportData } = await import('../../page/reports/compute.js');
  const sales = [
    { amount: 1000, payment: 'cash', payment_method: 'cash' },
    { amount: 4000, payment: 'credit', payment_method: 'credit' },
  ];
  const drawer = drawerFigures({ session: { opening_float: 500, status: 'open' }, sales, transactions: [] });
  assert.deepEqual([drawer.CS, drawer.E], [1000, 1500], 'expected cash: float 500 + the cash sale only');
  const data = computeReportData({ scope: 'branch', branchId: 'b-1' }, [{ id: 'b-1', name: 'MSASANI' }], { sales });
  assert.deepEqual(data.paymentMethods, { cash: 1000, credit: 4000 });
});
