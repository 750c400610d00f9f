// The arithmetic and texts of the customer directory and the loyalty
// program, as pure functions: initials, the directory's figures, loyalty
// tiers and their progress bars, the checks of a payment, the WhatsApp
// messages and the rows of an imported sheet.

export const TAG_SUGGESTIONS = ['VIP', 'Regular', 'Wholesale', 'Blocked', 'New'];
export const WHATSAPP_ADDRESS = 'https://wa.me/';
const RULE = '\u2014'.repeat(14);

/** First letter of each word of the name, the first two, upper case; "CU" for none. */
export function initialsOf(name) {
  const letters = String(name ?? '').trim().split(/\s+/).filter(Boolean).map((w) => w[0]).slice(0, 2).join('').toUpperCase();
  return letters || 'CU';
}

export const creditOf = (c) => Math.max(0, Number(c?.credit_balance) || 0);
export const isOwing = (c) => creditOf(c) > 0;
export const pointsOf = (c) => Math.max(0, Math.trunc(Number(c?.loyalty_points) || 0));

/** The three figures above the list: the credit sums only the customers on this page. */
export function directoryFigures(rows, totalCount) {
  const list = Array.isArray(rows) ? rows : [];
  return {
    total: Number(totalCount) || 0,
    credit: list.reduce((s, c) => s + creditOf(c), 0),
    owing: list.filter(isOwing).length,
    shown: list.length,
  };
}

/** The tier a point balance earns: gold at 2,000 and more, silver at 500 and more, else bronze. */
export function tierOf(points) {
  const p = Number(points) || 0;
  if (p >= 2000) return 'gold';
  if (p >= 500) return 'silver';
  return 'bronze';
}

/** A stored tier, missing or unknown ones as bronze. */
export const storedTier = (c) => (['bronze', 'silver', 'gold'].includes(c?.loyalty_tier) ? c.loyalty_tier : 'bronze');

/**
 * The progress shown beside a customer of the loyalty list: for bronze and
 * silver the next threshold and the bar's fill in whole percent (at most
 * 100); for gold none (the "Top Tier Member" line).
 */
export function tierProgress(points, tier = tierOf(points)) {
  if (tier === 'gold') return { tier, threshold: null, percent: 100 };
  const threshold = tier === 'silver' ? 2000 : 500;
  return { tier, threshold, percent: Math.min(100, Math.round((pointsOf({ loyalty_points: points }) / threshold) * 100)) };
}

/** The balance after a redemption or award, never below 0. */
export function pointsAfter(current, points, type) {
  const now = pointsOf({ loyalty_points: current });
  return type === 'redeem' ? Math.max(0, now - points) : now + points;
}

/** The signed points of a history row: "+60 pts" or "-700 pts". */
export function historyPoints(tx) {
  const n = Math.abs(Math.trunc(Number(tx?.points_delta) || 0));
  return `${tx?.type === 'redeem' ? '-' : '+'}${n} pts`;
}

/** The points typed in the award dialog as a whole number, or null. */
export function pointsFromField(text) {
  const s = String(text ?? '').trim();
  if (!/^\d+$/.test(s)) return null;
  const n = Number(s);
  return n >= 1 ? n : null;
}

/**
 * The amount typed on the payment page checked against the balance:
 * { amount } or { error } with the text to show (the message key and its
 * default). The server checks the same again under its lock.
 */
export function paymentCheck(text, debt, parseNumber = Number) {
  const raw = String(text ?? '').trim();
  const amount = raw ? parseNumber(raw) : NaN;
  if (!Number.isFinite(amount) || amount <= 0) return { error: ['payment_amount_placeholder', 'Enter a valid amount'] };
  if (amount > (Number(debt) || 0)) return { error: [null, 'Amount exceeds outstanding balance'] };
  return { amount };
}

/** The balance left after paying `amount` of `debt`, never below 0. */
export const remainingAfter = (debt, amount) => Math.max(0, (Number(debt) || 0) - (Number(amount) || 0));

/** A phone number as WhatsApp takes it: its digits only. */
export function phoneDigits(phone) {
  return String(phone ?? '').replace(/\D/g, '');
}

/**
 * The text of the payment message (with `paid`) or of the reminder
 * (without). `label(key, default)` is the language lookup, `currency`
 * the money formatter; `date` the local date text, `branch` the branch's
 * name ("Our Branch" when there is none).
 */
export function whatsAppText({ name, debt, paid = null, date, branch }, label, currency) {
  const shop = String(branch ?? '').trim() || 'Our Branch';
  const who = `${label('customer_name', 'Customer Name')}: ${name ?? ''}`;
  if (paid !== null && paid !== undefined) {
    return [
      `*${label('receipt_text_header', 'PAYMENT RECEIPT')}*`, RULE, who,
      `${label('payment_amount', 'Payment Amount')}: ${currency(paid)}`,
      `${label('remaining_balance', 'Remaining')}: ${currency(remainingAfter(debt, paid))}`,
      `Date: ${date}`, RULE, `_${shop}_`,
    ].join('\n');
  }
  return [
    `*${label('cust_reminder_title', 'Outstanding Balance Reminder')}*`, RULE, who,
    `${label('cust_outstanding', 'Outstanding Balance')}: ${currency(debt)}`,
    `Date: ${date}`, RULE, `_${shop}_`,
  ].join('\n');
}

/** WhatsApp's click-to-chat address for the phone with the message. */
export function whatsAppUrl(phone, text, base = WHATSAPP_ADDRESS) {
  return `${base}${phoneDigits(phone)}?text=${encodeURIComponent(text)}`;
}

/**
 * One row of an imported sheet (keyed by the normalised header) as a
 * customer of the branch: { value }, { error } for a row without a name,
 * or {} for a blank row.
 */
export function customerFromImportRow(row, branchId) {
  const name = String(row?.name ?? '').trim();
  const phone = String(row?.phone ?? '').trim();
  const email = String(row?.email ?? '').trim();
  if (!name && !phone && !email) return {};
  if (!name) return { error: 'name is required' };
  return { value: { branch_id: branchId, name, phone: phone || null, email: email || null } };
}

/**
 * The import's write: every row in one `bulkAdd` call, so the file is
 * imported whole or not at all. Answers the preview's outcome.
 */
export async function writeAllAtOnce(values, progress, bulkAdd) {
  try {
    const stored = await bulkAdd(values);
    progress(values.length);
    return { written: stored.length, failed: [], skipped: [] };
  } catch (err) {
    const reason = err?.message ?? String(err);
    return { written: 0, failed: values.map((_, index) => ({ index, reason })), skipped: [] };
  }
}

/** The request a branch without the right to add customers sends its owner. */
export function customerRequestRow(record) {
  return {
    type: 'customers_add',
    subject: `New Customer Request: ${record.name}`,
    message: `Branch requested to add customer ${record.name}. Phone: ${record.phone || 'N/A'}. Email: ${record.email || 'N/A'}.`,
    metadata: { ...record },
    priority: 'medium',
    status: 'pending',
  };
}
