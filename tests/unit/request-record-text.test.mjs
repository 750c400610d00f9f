// Texts the page writes into requests are shown in the reader's language
// when their pattern is known; typed text and unknown patterns as written.
import { test, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import '../../page/shell/i18n/index.js';
import { state } from '../../page/shell/state.js';
import { shownSubject, shownMessage } from '../../page/stock/requests/record-text.js';
import { approvalRequestRow } from '../../page/sales/pos/submit.js';
import { expenseRequestRow } from '../../page/finance/expenses/rules.js';
import { addItemRequestRow } from '../../page/stock/inventory/rules.js';

afterEach(() => { state.lang = undefined; });

const CASES = [
  [shownSubject, 'Sale Approval Request: TSh 4,500 (Asha)', 'Ombi la Idhini ya Mauzo: TSh 4,500 (Asha)'],
  [shownSubject, 'Expense Approval Request: TSh 9,000 (Rent)', 'Ombi la Idhini ya Matumizi: TSh 9,000 (Rent)'],
  [shownSubject, 'New Stock Request: Rice 5kg (Updated)', 'Ombi la Stoku Mpya: Rice 5kg (Limesasishwa)'],
  [shownSubject, 'New Stock Request: Rice 5kg', 'Ombi la Stoku Mpya: Rice 5kg'],
  [shownSubject, 'Paint the shop front', 'Paint the shop front'],
  [shownMessage, 'Branch requested approval to record sale of 2x Soap. Payment: mobile. Total: TSh 2,000.', 'Tawi limeomba idhini ya kurekodi mauzo ya 2x Soap. Malipo: Pesa kwa Simu. Jumla: TSh 2,000.'],
  [shownMessage, 'Branch requested approval for expense: Water bill. Category: Utilities. Amount: TSh 500.', 'Tawi limeomba idhini ya matumizi: Water bill. Kundi: Utilities. Kiasi: TSh 500.'],
  [shownMessage, 'Requesting to add 24 units of Rice.Supplier: Mills Ltd. Total Cost Basis: TSh 168,000 ', 'Inaomba kuongeza vipande 24 vya Rice. Msambazaji: Mills Ltd. Gharama ya Jumla: TSh 168,000'],
  [shownMessage, 'The sign is fading.', 'The sign is fading.'],
];

test('known request texts read in Kiswahili; typed ones stay as written', () => {
  state.lang = 'sw';
  for (const [fn, stored, shown] of CASES) assert.equal(fn(stored), shown, stored);
});

test('the rows the page writes are read back in Kiswahili, whole', () => {
  const money = (v) => `TSh ${v}`;
  const rows = [
    approvalRequestRow({ amount: 2000, customer: 'Asha', items: '2x Soap', payment: 'card' }, { branchId: 'b', ownerId: 'o', clientTxId: 'c', money }),
    expenseRequestRow({ amount: 500, category: 'Utilities', description: 'Water bill' }, money),
    addItemRequestRow({ name: 'Rice 5kg', quantity: 24, cost_price: 7000, supplier: 'Mills Ltd' }, money),
  ];
  state.lang = 'sw';
  assert.deepEqual(rows.map((r) => [shownSubject(r.subject), shownMessage(r.message)]), [
    ['Ombi la Idhini ya Mauzo: TSh 2000 (Asha)', 'Tawi limeomba idhini ya kurekodi mauzo ya 2x Soap. Malipo: Kadi ya Benki. Jumla: TSh 2000.'],
    ['Ombi la Idhini ya Matumizi: TSh 500 (Utilities)', 'Tawi limeomba idhini ya matumizi: Water bill. Kundi: Utilities. Kiasi: TSh 500.'],
    ['Ombi la Stoku Mpya: Rice 5kg', 'Inaomba kuongeza vipande 24 vya Rice 5kg. Msambazaji: Mills Ltd. Gharama ya Jumla: TSh 168000'],
  ]);
});

test('in English every request text is shown exactly as stored', () => {
  state.lang = 'en';
  for (const [fn, stored] of CASES) assert.equal(fn(stored), stored);
});
