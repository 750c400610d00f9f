// The branch reports screen's figures as plain functions of the report
// engine's data set: the period line, today's progress against the target,
// revenue by payment channel, expenses by category and the sales table rows.
import { saleLines, linesText } from '../../reports/sale-lines.js';

const num = (v) => (v !== null && v !== undefined && v !== '' && Number.isFinite(Number(v)) ? Number(v) : 0);
const share = (part, whole) => (whole > 0 ? Math.round((part / whole) * 100) : 0);

/** The target this screen measures today's total against: the branch's, else 10,000. */
export const reportTarget = (branch) => (num(branch?.target) > 0 ? num(branch.target) : 10000);

/** min(100, round(today ÷ target × 100)). */
export const todayPercent = (today, target) => (target > 0 ? Math.min(100, Math.round((num(today) / target) * 100)) : 0);

/** "Daily: <from>" for one day, else "Period: <from> to <to>" (dates shown as 02 Jun 2026). */
export function periodText(from, to, show) {
  return from === to ? `Daily: ${show(from)}` : `Period: ${show(from)} to ${show(to)}`;
}

/** Each payment channel with its amount and share of revenue, in the order given. */
export function channelShares(paymentMethods, total) {
  return Object.entries(paymentMethods ?? {}).map(([method, amount]) => ({ method, amount: num(amount), share: share(num(amount), num(total)) }));
}

/** Expenses summed by category ("General" when empty), largest first, with their shares. */
export function expenseCategories(expenses) {
  const by = new Map();
  for (const e of expenses ?? []) {
    const key = String(e?.category ?? '').trim() || 'General';
    by.set(key, (by.get(key) ?? 0) + num(e?.amount));
  }
  const total = [...by.values()].reduce((s, v) => s + v, 0);
  return [...by].map(([category, amount]) => ({ category, amount, share: share(amount, total) })).sort((a, b) => b.amount - a.amount);
}

/** One row of the sales table: goods, units, unit price, customer and payment. */
export function salesRow(sale) {
  const lines = saleLines(sale);
  const receipt = sale?.receipt_number || sale?.invoice_number || '';
  return {
    created_at: sale?.created_at, receipt: receipt ? `#${receipt}` : '',
    customer: String(sale?.customer_name || '').trim() || 'Walk-in Customer',
    payment: String(sale?.payment_method || sale?.payment || 'Cash'),
    items: lines.length ? linesText(lines) : (sale?.item_name || 'Retail Item'),
    qty: lines.length ? lines.reduce((s, l) => s + l.qty, 0) : 1,
    unitPrice: lines.length ? lines[0].price : num(sale?.amount),
    total: num(sale?.amount),
  };
}
