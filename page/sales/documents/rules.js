// The arithmetic and texts of quotations, invoices and receipts as pure
// functions: the items a form keeps and their totals, the default dates,
// the late and overdue marks, the payment rules, the WhatsApp message and
// the rows of the printed items table. The server applies the same rules
// when it stores a document; the page uses these to show the figures before
// sending and to draw what the server answered.

export const WHATSAPP_ADDRESS = 'https://wa.me/';
export const COUNTRY_CODE = '255';
export const MIN_PRINTED_ROWS = 5;
export const QUOTE_STATUSES = ['draft', 'sent', 'accepted', 'rejected'];
export const FORM_PAYMENT_METHODS = ['Cash', 'M-Pesa', 'Bank Transfer', 'Card', 'Airtel Money', 'Halopesa'];
export const DIALOG_PAYMENT_METHODS = [['Cash', 'Cash'], ['M-Pesa', 'M-Pesa'], ['Bank Transfer', 'Bank Transfer'], ['Airtel Money', 'Airtel Money'], ['Halopesa', 'HaloPesa']];

/** A decimal number typed in a form; 0 when it cannot be read. */
export function readDecimal(value) {
  const n = Number(String(value ?? '').replace(/,/g, '').trim());
  return Number.isFinite(n) ? n : 0;
}

/** Money is kept to the cent: sums of products of decimals are rounded once, here. */
export const cents = (n) => Math.round((Number(n) || 0) * 100) / 100;

/** The rows a form keeps: a non-blank name and a quantity above 0; a missing price is 0. */
export function keptItems(rows) {
  return (rows ?? [])
    .map((r) => ({ item_name: String(r?.item_name ?? '').trim(), quantity: readDecimal(r?.quantity), unit_price: readDecimal(r?.unit_price) }))
    .filter((r) => r.item_name && r.quantity > 0);
}

/** Σ quantity × unit price, to the cent. */
export function itemsTotal(items) {
  return cents((items ?? []).reduce((sum, i) => sum + readDecimal(i?.quantity) * readDecimal(i?.unit_price), 0));
}

/** Subtotal, tax and total of a document at a tax rate in percent (the server's rounding). */
export function documentTotals(items, ratePercent = 0) {
  const subtotal = itemsTotal(items);
  const rate = Math.max(0, readDecimal(ratePercent));
  const tax = cents((subtotal * rate) / 100);
  return { subtotal, tax, total: cents(subtotal + tax) };
}

function localDay(d) {
  const p = (n) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())}`;
}

/** The local calendar day `days` after the given moment, as YYYY-MM-DD. */
export function daysAhead(days, now = new Date()) {
  const d = new Date(now.getFullYear(), now.getMonth(), now.getDate() + days);
  return localDay(d);
}
export const defaultValidUntil = (now) => daysAhead(7, now);
export const defaultDueDate = (now) => daysAhead(14, now);

/** A quotation's validity has passed (the day is before today) and it was not accepted. */
export function isLateQuote(quote, now = new Date()) {
  const day = String(quote?.valid_until ?? '').slice(0, 10);
  if (!/^\d{4}-\d{2}-\d{2}$/.test(day)) return false;
  return day < localDay(now) && quote?.status !== 'accepted';
}

/** Counts of the owner's monitor: all, and each status. */
export function quoteCounts(quotes) {
  const counts = { total: 0, draft: 0, sent: 0, accepted: 0, rejected: 0, converted: 0, value: 0 };
  for (const q of quotes ?? []) {
    counts.total += 1;
    if (q?.status in counts && q.status !== 'total' && q.status !== 'value') counts[q.status] += 1;
    counts.value += Number(q?.total_amount) || 0;
  }
  counts.value = cents(counts.value);
  return counts;
}

/**
 * Paid amount, balance and status of an invoice from its figures: the paid
 * amount is capped at the amount, "paid" exactly when nothing remains, and a
 * draft or sent invoice with nothing paid keeps its status.
 */
export function invoiceFigures(amount, paid, status = 'sent') {
  const a = Math.max(0, Number(amount) || 0);
  const p = Math.min(Math.max(0, Number(paid) || 0), a);
  const balance = cents(a - p);
  let next;
  if (balance === 0) next = 'paid';
  else if (p > 0) next = 'partially_paid';
  else next = status === 'draft' || status === 'sent' ? status : 'sent';
  return { paid_amount: cents(p), balance_due: balance, status: next };
}

/** The figures a new document is stored with (the rules of the form). */
export function creationFigures(type, status, amount, deposit) {
  if (type === 'receipt') return { paid_amount: cents(amount), balance_due: 0, status: 'paid' };
  if (status === 'paid') return invoiceFigures(amount, amount, 'paid');
  if (status === 'partially_paid') return invoiceFigures(amount, readDecimal(deposit), 'sent');
  return invoiceFigures(amount, 0, status === 'draft' ? 'draft' : 'sent');
}

/** What a payment of `x` on an invoice makes of it; null when the payment is not above 0. */
export function afterPayment(doc, x) {
  const amount = Number(doc?.amount) || 0;
  const pay = readDecimal(x);
  if (!(pay > 0)) return null;
  return invoiceFigures(amount, (Number(doc?.paid_amount) || 0) + pay, doc?.status);
}

/** The balance a document still has: the stored one, else the amount less what was paid. */
export function balanceOf(doc) {
  if (doc?.balance_due !== null && doc?.balance_due !== undefined && doc.balance_due !== '') return Number(doc.balance_due) || 0;
  return Math.max(0, (Number(doc?.amount) || 0) - (Number(doc?.paid_amount) || 0));
}

/** The stored status, else sent (invoice) or paid (receipt). */
export const storedStatus = (doc) => doc?.status || (doc?.type === 'receipt' ? 'paid' : 'sent');

/** The list's badge: paid, partial, overdue (a sent invoice past its due day), draft or sent. */
export function listBadge(doc, now = new Date()) {
  const s = storedStatus(doc);
  if (s === 'paid') return 'paid';
  if (s === 'partially_paid') return 'partial';
  if (s === 'draft') return 'draft';
  const due = String(doc?.due_date ?? '').slice(0, 10);
  if (doc?.type !== 'receipt' && s === 'sent' && /^\d{4}-\d{2}-\d{2}$/.test(due) && due < localDay(now)) return 'overdue';
  return 'sent';
}

/** The digits of a phone with a leading 0 replaced by the country code; '' for none. */
export function whatsappNumber(phone) {
  const digits = String(phone ?? '').replace(/\D/g, '');
  return digits.startsWith('0') ? COUNTRY_CODE + digits.slice(1) : digits;
}

const present = (v) => String(v ?? '').trim() !== '';

/** The payment lines the settings carry (till, paybill, bank); empty when none of the three is set. */
export function hasPaymentDetails(settings) {
  const s = settings ?? {};
  return present(s.mobile_money_till) || present(s.mobile_money_paybill) || present(s.bank_account_no);
}

/**
 * The WhatsApp message of a document. The paybill line's account is the
 * document's number, so a payment through the paybill names the document
 * it settles.
 */
export function whatsappMessage(doc, { business, settings, money, day }) {
  const s = settings ?? {};
  const lines = [
    `*${String(doc?.type ?? 'document').toUpperCase()}: ${doc?.document_number ?? ''}*`,
    `Dear *${doc?.customer_name || 'Customer'}*,`,
    `Here is your document details from *${business}*:`,
    `• Total Amount: *${money(doc?.amount)}*`,
  ];
  if (balanceOf(doc) > 0) lines.push(`• Balance Due: *${money(balanceOf(doc))}*`);
  if (present(doc?.due_date)) lines.push(`• Due Date: *${day(doc.due_date)}*`);
  if (hasPaymentDetails(s)) {
    lines.push('', '*Payment Details:*');
    if (present(s.mobile_money_till)) lines.push(`• ${s.mobile_money_provider || 'M-Pesa'} (Lipa Namba/Till): *${s.mobile_money_till}*`);
    if (present(s.mobile_money_paybill)) lines.push(`• Paybill: *${s.mobile_money_paybill}* | Acc: *${doc?.document_number ?? ''}*`);
    if (present(s.mobile_money_instructions)) lines.push(`• Info: ${s.mobile_money_instructions}`);
    if (present(s.bank_account_no)) lines.push(`• Bank: *${s.bank_name ?? ''}* - Acc: *${s.bank_account_no}*`);
  }
  lines.push('', 'Thank you for doing business with us!');
  return lines.join('\n');
}

/** WhatsApp's click-to-chat address for the number (none: the chooser) with the message. */
export function whatsappAddress(phone, text, base = WHATSAPP_ADDRESS) {
  return `${base}${whatsappNumber(phone)}?text=${encodeURIComponent(text)}`;
}

/** Rows of a printed items table: one per item, padded with empty rows to at least five. */
export function printedRows(items, money, { fallback } = {}) {
  const list = Array.isArray(items) && items.length ? items : (fallback ? [fallback] : []);
  const rows = list.map((i, n) => [
    String(n + 1), String(i?.item_name || 'N/A'), String(Number(i?.quantity) || 0),
    money(Number(i?.unit_price) || 0), money(cents((Number(i?.quantity) || 0) * (Number(i?.unit_price) || 0))),
  ]);
  while (rows.length < MIN_PRINTED_ROWS) rows.push(['', '', '', '', '']);
  return rows;
}

/** A "#rrggbb" colour as [r, g, b]; the default for anything else. */
export function brandRgb(value, fallback = [79, 70, 229]) {
  const m = /^#([0-9a-f]{6})$/i.exec(String(value ?? '').trim());
  if (!m) return fallback;
  const n = parseInt(m[1], 16);
  return [(n >> 16) & 255, (n >> 8) & 255, n & 255];
}

/** An image a document may print as its logo: a data address of an image or a web address. */
export function printableLogo(value) {
  const v = String(value ?? '').trim();
  return /^data:image\//i.test(v) || /^https?:\/\//i.test(v) ? v : null;
}
