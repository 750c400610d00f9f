// The till's arithmetic and the texts of its two reports, without the DOM
// or the backend, so they are tested as tables of cases.

export const REASONS = {
  in: [['owner_deposit', 'Owner Deposit'], ['loan_repayment', 'Loan Repayment'], ['refund', 'Refund Received'], ['other', 'Other']],
  out: [['operating_expense', 'Operating Expense'], ['petty_cash', 'Petty Cash'], ['supplier_payment', 'Supplier Payment'], ['other', 'Other']],
};

export const QUICK_FLOATS = [10000, 50000, 100000];

const num = (v) => {
  const n = Number(v);
  return Number.isFinite(n) ? n : 0;
};
const lower = (v) => String(v ?? '').trim().toLowerCase();
const sum = (rows, pick = (r) => r.amount) => rows.reduce((s, r) => s + num(pick(r)), 0);

/** A text read as a decimal number (grouping commas allowed); NaN when it is none. */
export function readDecimal(text) {
  const s = String(text ?? '').replace(/,/g, '').trim();
  if (!s || !/^[-+]?(\d+\.?\d*|\.\d+)$/.test(s)) return NaN;
  return Number(s);
}

/** The payment method a sale was paid with, in lower case. */
export const paymentOf = (sale) => lower(sale?.payment_method || sale?.payment);

/**
 * The drawer's figures for the branch's current session. While a session
 * is open the expected cash is float + today's cash sales + cash in − cash
 * out; once it is closed the figures are the ones stored when it was
 * counted, so sales made after the close change nothing.
 */
export function drawerFigures({ session = null, sales = [], transactions = [] } = {}) {
  const F = session ? num(session.opening_float) : 0;
  const CS = sum(sales.filter((s) => paymentOf(s) === 'cash'));
  const I = sum(transactions.filter((t) => t.type === 'in'));
  const O = sum(transactions.filter((t) => t.type === 'out'));
  const live = session ? F + CS + I - O : 0;
  const closed = session?.status === 'closed';
  const stored = closed && session.expected_cash !== null && session.expected_cash !== undefined && Number.isFinite(Number(session.expected_cash));
  const E = stored ? Number(session.expected_cash) : live;
  const counted = session && session.closing_cash !== null && session.closing_cash !== undefined && session.closing_cash !== ''
    && Number.isFinite(Number(session.closing_cash));
  const V = counted ? Number(session.closing_cash) - E : null;
  return { F, CS, I, O, E, V, closed, open: session?.status === 'open' };
}

/** What the count field shows: empty, balanced, over or short, with the difference. */
export function variancePreview(countText, expected) {
  if (String(countText ?? '').trim() === '') return { state: 'empty', diff: 0 };
  const c = readDecimal(countText);
  if (!Number.isFinite(c)) return { state: 'empty', diff: 0 };
  const diff = Math.round((c - num(expected)) * 100) / 100;
  return { state: diff === 0 ? 'balanced' : diff > 0 ? 'over' : 'short', diff };
}

/** "+<amount>" for a variance that is not negative, "-<amount>" otherwise. */
export const signedAmount = (v, money) => `${num(v) >= 0 ? '+' : '-'}${money(Math.abs(num(v)))}`;

/** The quick dialog's preset buttons: the field's value plus the amount. */
export function addToFloat(current, amount) {
  const n = readDecimal(current);
  return (Number.isFinite(n) ? n : 0) + num(amount);
}

/** A sale of a service: its item type says so, or its items text names one. */
export const isServiceSale = (sale) => lower(sale?.item_type) === 'service' || lower(sale?.items).includes('service');

/** The shift summary's figures from today's rows. */
export function shiftFigures({ sales = [], expenses = [], attendance = [] } = {}) {
  const total = sum(sales);
  const spent = sum(expenses);
  const services = sales.filter(isServiceSale);
  const products = sales.filter((s) => !isServiceSale(s));
  const payments = ['cash', 'card', 'mobile'].map((code) => {
    const amount = sum(sales.filter((s) => paymentOf(s) === code));
    return { code, amount, percent: total ? Math.round((amount / total) * 100) : 0 };
  });
  return {
    total, transactions: sales.length, expenses: spent, expenseItems: expenses.length, net: total - spent,
    present: attendance.filter((a) => lower(a.status) !== 'absent').length, marked: attendance.length,
    product: { amount: sum(products), units: products.reduce((s, r) => s + (r.quantity === null || r.quantity === undefined || r.quantity === '' ? 1 : num(r.quantity)), 0), count: products.length },
    service: { amount: sum(services), count: services.length },
    payments,
  };
}

/** The variance of a stored session: counted − stored expected, null before a count. */
export function storedVariance(session) {
  if (!session || session.closing_cash === null || session.closing_cash === undefined) return null;
  return num(session.closing_cash) - num(session.expected_cash);
}

/**
 * The till close report: subject, message and metadata. `labels` holds the
 * texts in the user's language, `money` formats an amount.
 */
export function tillCloseReport({ expected, counted, note = '', dateText, branchName, drawerId }, labels, money) {
  const D = Math.round((num(counted) - num(expected)) * 100) / 100;
  const varianceText = D === 0 ? labels.balanced : `${D > 0 ? labels.overBy : labels.shortBy} ${money(Math.abs(D))}`;
  const subject = `${labels.title} — ${dateText}`;
  const lines = [
    subject,
    `${labels.branch}: ${branchName || 'Branch'}`,
    `${labels.expected}: ${money(expected)}`,
    `${labels.counted}: ${money(counted)}`,
    `${labels.variance}: ${varianceText}`,
  ];
  const trimmed = String(note ?? '').trim();
  if (trimmed) lines.push('', `${labels.explanation}: ${trimmed}`);
  return {
    subject,
    message: lines.join('\n'),
    metadata: { expected_cash: num(expected), closing_cash: num(counted), variance: D, discrepancy_note: trimmed || null, drawer_id: drawerId ?? null },
  };
}

/** The shift summary message. */
export function shiftSummaryReport({ figures, note = '', dateText, branchName }, money) {
  const subject = `Shift Summary — ${dateText}`;
  const message = [
    subject,
    `Branch: ${branchName || 'Branch'}`,
    `Total Sales: ${money(figures.total)}`,
    ` • Physical Goods Sales: ${money(figures.product.amount)} (${figures.product.count} txns)`,
    ` • Service Offerings: ${money(figures.service.amount)} (${figures.service.count} services)`,
    `Total Expenses: ${money(figures.expenses)}`,
    `Net Cash: ${money(figures.total - figures.expenses)}`,
    `Notes: ${String(note ?? '').trim() || '(none)'}`,
  ].join('\n');
  return { subject, message };
}
