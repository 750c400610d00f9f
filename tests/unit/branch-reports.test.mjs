// The branch reports screen's figures from a fixed data set: the target it
// measures today against, the period line, channel and category shares, and
// sales table rows (a non-JSON items text is one entry named by that text).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { reportTarget, todayPercent, periodText, channelShares, expenseCategories, salesRow } from '../../page/sales/branch-reports/figures.js';
import { operatingAge } from '../../page/reports/text.js';

test('today against the branch target, or 10,000 without one', () => {
  for (const [branch, today, percent] of [[{ target: 10000 }, 6500, 65], [{ target: 0 }, 6500, 65], [{}, 25000, 100], [{ target: 20000 }, 0, 0], [{ target: '8000' }, 2000, 25]]) {
    assert.equal(todayPercent(today, reportTarget(branch)), percent, JSON.stringify([branch, today]));
  }
});

test('period line: one day or a range', () => {
  const show = (d) => `<${d}>`;
  assert.equal(periodText('2026-06-02', '2026-06-02', show), 'Daily: <2026-06-02>');
  assert.equal(periodText('2026-06-01', '2026-06-07', show), 'Period: <2026-06-01> to <2026-06-07>');
});

test('shares are whole percents, 0 of a zero total; categories largest first, "General" when empty', () => {
  assert.deepEqual(channelShares({ Cash: 2000, 'M-Pesa': 1000 }, 3000), [{ method: 'Cash', amount: 2000, share: 67 }, { method: 'M-Pesa', amount: 1000, share: 33 }]);
  assert.deepEqual(channelShares({ Cash: 0 }, 0), [{ method: 'Cash', amount: 0, share: 0 }]);
  assert.deepEqual(expenseCategories([{ category: 'rent', amount: 100 }, { amount: 300 }, { category: ' ', amount: 100 }]),
    [{ category: 'General', amount: 400, share: 80 }, { category: 'rent', amount: 100, share: 20 }]);
});

test('sales table rows', () => {
  assert.deepEqual(salesRow({ amount: 4200, items: 'Blue bucket', quantity: 2, customer: 'X', receipt_number: 'O-1' }),
    { created_at: undefined, receipt: '#O-1', customer: 'Walk-in Customer', payment: 'Cash', items: 'Blue bucket (2x)', qty: 2, unitPrice: 2100, total: 4200 });
  const listed = salesRow({ amount: 450, items: JSON.stringify([{ name: 'Soap', qty: 2, price: 100 }, { name: 'Rice', qty: 1, price: 250 }]), customer_name: 'Zawadi', payment_method: 'M-Pesa', invoice_number: 'INV-9' });
  assert.deepEqual([listed.items, listed.qty, listed.unitPrice, listed.customer, listed.payment, listed.receipt], ['Soap (2x), Rice (1x)', 3, 100, 'Zawadi', 'M-Pesa', '#INV-9']);
  assert.deepEqual([salesRow({ amount: 80, item_name: 'Pen' }).items, salesRow({ amount: 80 }).items], ['Pen (1x)', 'Retail Item']);
});

test('age text of a branch', () => {
  const now = new Date(2026, 5, 2, 12);
  for (const [created, text] of [[new Date(2025, 3, 2), '1 yr 2 mo active'], [new Date(2026, 4, 13), '20 days active'], [new Date(2024, 5, 2), '2 yrs active'], [new Date(2026, 2, 2), '3 months active']]) {
    assert.equal(operatingAge(created, now), text);
  }
});
