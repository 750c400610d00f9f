// Quotations, invoices and receipts: the form's items and totals, the
// default dates, the late and overdue marks, the payment rules, the
// WhatsApp message and the rows of the printed items table.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  keptItems, itemsTotal, documentTotals, defaultValidUntil, defaultDueDate, isLateQuote, quoteCounts, invoiceFigures,
  creationFigures, afterPayment, listBadge, whatsappMessage, whatsappAddress, whatsappNumber, printedRows, brandRgb,
} from '../../page/sales/documents/rules.js';

test('the rows a form keeps and their totals', () => {
  const cases = [
    { rows: [{ item_name: 'Desk', quantity: '2', unit_price: '1500.25' }, { item_name: 'Chair', quantity: '0', unit_price: '900' }], kept: 1, total: 3000.5 },
    { rows: [{ item_name: '  ', quantity: '3', unit_price: '5' }, { item_name: 'Pen', quantity: '3', unit_price: '' }], kept: 1, total: 0 },
    { rows: [{ item_name: 'Rim', quantity: '0.1', unit_price: '0.2' }, { item_name: 'Rim', quantity: '0.2', unit_price: '0.1' }], kept: 2, total: 0.04 },
    { rows: [{ item_name: 'Box', quantity: 'x', unit_price: '7' }], kept: 0, total: 0 },
    { rows: [{ item_name: 'Cement', quantity: '3', unit_price: '1,250' }], kept: 1, total: 3750 },
  ];
  for (const k of cases) {
    const kept = keptItems(k.rows);
    assert.equal(kept.length, k.kept, JSON.stringify(k.rows));
    assert.equal(itemsTotal(kept), k.total, JSON.stringify(k.rows));
  }
  assert.deepEqual(documentTotals([{ item_name: 'Desks', quantity: 1, unit_price: 100000 }], '18'), { subtotal: 100000, tax: 18000, total: 118000 });
  assert.deepEqual(documentTotals([{ item_name: 'Pens', quantity: 3, unit_price: 333.33 }], 16), { subtotal: 999.99, tax: 160, total: 1159.99 });
});

test('validity and due dates count local calendar days', () => {
  const cases = [
    [new Date(2027, 0, 3, 23, 59), '2027-01-10', '2027-01-17'],
    [new Date(2027, 1, 25, 0, 1), '2027-03-04', '2027-03-11'],
    [new Date(2028, 11, 28, 12), '2029-01-04', '2029-01-11'],
  ];
  for (const [now, valid, due] of cases) {
    assert.equal(defaultValidUntil(now), valid);
    assert.equal(defaultDueDate(now), due);
  }
});

test('a quotation is late after its validity day unless accepted', () => {
  const now = new Date(2027, 0, 10, 9);
  const cases = [
    [{ valid_until: '2027-01-09', status: 'sent' }, true],
    [{ valid_until: '2027-01-09', status: 'draft' }, true],
    [{ valid_until: '2027-01-09', status: 'accepted' }, false],
    [{ valid_until: '2027-01-10', status: 'sent' }, false],
    [{ valid_until: null, status: 'sent' }, false],
  ];
  for (const [q, late] of cases) assert.equal(isLateQuote(q, now), late, JSON.stringify(q));
  assert.deepEqual(quoteCounts([{ status: 'draft', total_amount: 10 }, { status: 'sent', total_amount: '2.5' }, { status: 'accepted', total_amount: 1 }, { status: 'draft' }]),
    { total: 4, draft: 2, sent: 1, accepted: 1, rejected: 0, converted: 0, value: 13.5 });
});

test('payment rules: paid exactly when nothing remains, never beyond the amount', () => {
  const cases = [
    { what: 'sent', f: creationFigures('invoice', 'sent', 118000), want: [0, 118000, 'sent'] },
    { what: 'draft', f: creationFigures('invoice', 'draft', 500), want: [0, 500, 'draft'] },
    { what: 'deposit', f: creationFigures('invoice', 'partially_paid', 118000, '50000'), want: [50000, 68000, 'partially_paid'] },
    { what: 'deposit of everything', f: creationFigures('invoice', 'partially_paid', 118000, '118000'), want: [118000, 0, 'paid'] },
    { what: 'empty deposit', f: creationFigures('invoice', 'partially_paid', 1000, ''), want: [0, 1000, 'sent'] },
    { what: 'paid in full', f: creationFigures('invoice', 'paid', 1000), want: [1000, 0, 'paid'] },
    { what: 'receipt', f: creationFigures('receipt', 'sent', 700, 5), want: [700, 0, 'paid'] },
    { what: 'the rest', f: afterPayment({ amount: 118000, paid_amount: 50000, status: 'partially_paid' }, '68000'), want: [118000, 0, 'paid'] },
    { what: 'beyond the amount', f: afterPayment({ amount: 100, paid_amount: 40, status: 'partially_paid' }, 100), want: [100, 0, 'paid'] },
    { what: 'a part', f: afterPayment({ amount: 100, paid_amount: 0, status: 'sent' }, 0.1), want: [0.1, 99.9, 'partially_paid'] },
    { what: 'cents add up', f: invoiceFigures(0.3, 0.1 + 0.2), want: [0.3, 0, 'paid'] },
  ];
  for (const k of cases) assert.deepEqual([k.f.paid_amount, k.f.balance_due, k.f.status], k.want, k.what);
  assert.equal(afterPayment({ amount: 100, paid_amount: 0 }, 0), null);
  assert.equal(afterPayment({ amount: 100, paid_amount: 0 }, '-5'), null);
});

test('the list marks a sent invoice past its due day overdue, and nothing else', () => {
  const now = new Date(2027, 0, 10, 9);
  const cases = [
    [{ type: 'invoice', status: 'sent', due_date: '2027-01-09' }, 'overdue'],
    [{ type: 'invoice', status: 'sent', due_date: '2027-01-10' }, 'sent'],
    [{ type: 'invoice', status: null, due_date: '2027-01-01' }, 'overdue'],
    [{ type: 'invoice', status: 'partially_paid', due_date: '2027-01-01' }, 'partial'],
    [{ type: 'invoice', status: 'draft', due_date: '2027-01-01' }, 'draft'],
    [{ type: 'receipt', status: null }, 'paid'],
  ];
  for (const [d, badge] of cases) assert.equal(listBadge(d, now), badge, JSON.stringify(d));
});

test('the WhatsApp message and the chat address', () => {
  const money = (n) => `TSh ${Number(n).toLocaleString('en-US')}`;
  const day = (v) => v;
  const doc = { type: 'invoice', document_number: 'INV-4821', customer_name: 'Shule ya Amani', amount: 118000, balance_due: 68000, due_date: '2027-01-17' };
  const full = whatsappMessage(doc, {
    business: 'Duka la Amani', money, day,
    settings: { mobile_money_till: '555111', mobile_money_paybill: '400200', mobile_money_instructions: 'Pay before noon', bank_name: 'CRDB', bank_account_no: '0150' },
  });
  assert.equal(full, [
    '*INVOICE: INV-4821*', 'Dear *Shule ya Amani*,', 'Here is your document details from *Duka la Amani*:',
    '• Total Amount: *TSh 118,000*', '• Balance Due: *TSh 68,000*', '• Due Date: *2027-01-17*', '',
    '*Payment Details:*', '• M-Pesa (Lipa Namba/Till): *555111*', '• Paybill: *400200* | Acc: *INV-4821*', '• Info: Pay before noon',
    '• Bank: *CRDB* - Acc: *0150*', '', 'Thank you for doing business with us!',
  ].join('\n'));
  const bare = whatsappMessage({ type: 'receipt', document_number: 'REC-1001', amount: 5, balance_due: 0 }, { business: 'B', money, day, settings: { mobile_money_instructions: 'only this' } });
  assert.equal(bare, '*RECEIPT: REC-1001*\nDear *Customer*,\nHere is your document details from *B*:\n• Total Amount: *TSh 5*\n\nThank you for doing business with us!');
  for (const [phone, digits] of [['0712-345 678', '255712345678'], ['+255 712 345 678', '255712345678'], ['', ''], [null, '']]) assert.equal(whatsappNumber(phone), digits);
  assert.equal(whatsappAddress('0712 345678', 'a & b\n*c*'), 'https://wa.me/255712345678?text=a%20%26%20b%0A*c*');
  assert.equal(whatsappAddress(null, 'x'), 'https://wa.me/?text=x');
});

test('the printed items table has a row per item and at least five', () => {
  const money = (n) => `TSh ${n}`;
  const two = printedRows([{ item_name: 'Desks', quantity: 2, unit_price: 1500.5 }, { item_name: '', quantity: 1, unit_price: 3 }], money);
  assert.deepEqual(two, [
    ['1', 'Desks', '2', 'TSh 1500.5', 'TSh 3001'], ['2', 'N/A', '1', 'TSh 3', 'TSh 3'],
    ['', '', '', '', ''], ['', '', '', '', ''], ['', '', '', '', ''],
  ]);
  assert.equal(printedRows(Array.from({ length: 7 }, (_, i) => ({ item_name: `I${i}`, quantity: 1, unit_price: 1 })), money).length, 7);
  assert.deepEqual(printedRows([], money, { fallback: { item_name: 'Consulting', quantity: 1, unit_price: 50 } })[0], ['1', 'Consulting', '1', 'TSh 50', 'TSh 50']);
  assert.deepEqual([brandRgb('#0f766e'), brandRgb('0f766e'), brandRgb('#12345'), brandRgb(null)], [[15, 118, 110], [79, 70, 229], [79, 70, 229], [79, 70, 229]]);
});
