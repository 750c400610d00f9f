// What a till receipt says, worked out from one sales row and the signed-in
// business: header, lines, totals, the transaction id. Pure data, so the
// rules (which lines, which date, which names) are tested without a page.
import { t } from '../../shell/ui/language.js';
import { paymentLabel } from '../register/rules.js';
import { parseItemPart, parseItemsText } from '../pos/items-text.js';
import { storedLines } from '../../data/stored-sale-lines.js';
import { businessAddress, businessTaxId } from '../../collaboration/invoice-details.js';

const present = (v) => v !== undefined && v !== null && String(v).trim() !== '';
const num = (v) => (Number.isFinite(Number(v)) ? Number(v) : 0);

/** "S-" and the last 13 characters of the sale's id (for a UUID: "-" and its last group). */
export function transactionId(sale, now = Date.now()) {
  const id = present(sale?.id) ? String(sale.id) : String(now);
  return `S-${id.slice(-13)}`;
}

/** The UTC calendar date (YYYY-MM-DD) and the local time of the sale. */
export function receiptWhen(createdAt, { locale, timeZone } = {}) {
  const d = present(createdAt) ? new Date(createdAt) : new Date();
  const when = Number.isNaN(d.getTime()) ? new Date() : d;
  return {
    date: when.toISOString().slice(0, 10),
    time: when.toLocaleTimeString(locale, timeZone ? { timeZone } : undefined),
  };
}

/**
 * The item lines: { name, qty, unitPrice, subtotal }. The lines the server
 * keeps with the sale (on any device); else the basket lines when this
 * device recorded the sale and it is not on the server yet; else the items
 * text (no prices); else one line priced with the sale amount.
 */
export function receiptLines(sale) {
  const stored = storedLines(sale);
  if (stored.length) return stored.map((l) => ({ name: l.name, qty: l.qty, unitPrice: l.unitPrice, subtotal: l.subtotal }));
  const cart = Array.isArray(sale?.cart_items) ? sale.cart_items : [];
  if (cart.length) {
    return cart.map((l) => ({
      name: String(l?.name ?? 'Item'), qty: num(l?.qty ?? l?.quantity) || 1,
      unitPrice: num(l?.unit_price ?? l?.unitPrice), subtotal: num(l?.subtotal),
    }));
  }
  const items = String(sale?.items ?? '');
  // the sale's own product name and the basket's names are kept whole even when they hold a comma
  const parts = parseItemsText(items, [sale?.product_name, sale?.item_name]);
  if (parts.length > 1) {
    return parts.map(({ name, qty }) => ({ name, qty, unitPrice: 0, subtotal: 0 }));
  }
  const text = items.trim() || t('rcpt_walk_in_sale', 'Walk-in Sale');
  const parsed = parseItemPart(text);
  const fromText = parsed.name !== text;
  return [{
    name: parsed.name,
    qty: fromText ? parsed.qty : (num(sale?.quantity) || 1),
    unitPrice: 0,
    subtotal: num(sale?.amount),
  }];
}

/** The PRICE column of a line: its total when known, else null (shown as "—"). */
export function linePrice(line) {
  if (line.unitPrice) return line.unitPrice * line.qty;
  if (line.subtotal) return line.subtotal;
  return null;
}

/** Name and contact of the business from its profile (for a branch manager, the owner's). */
export function businessOf(profile) {
  const p = profile ?? {};
  return {
    name: p.business_name || p.full_name || t('rcpt_business', 'Business'),
    phone: p.mobile_number || p.phone || '',
    address: businessAddress(p),
    email: p.email || '',
    taxId: businessTaxId(p),
  };
}

/**
 * The branch line: for an owner the sale's branch (embedded, else from the
 * branch list); for a branch manager the branch's own name; else the
 * signed-in user's display name, else "Branch".
 */
export function branchNameOf(sale, { role, branches, branchName, currentUser } = {}) {
  if (role === 'owner') {
    const own = sale?.branches?.name || (branches ?? []).find((b) => String(b?.id) === String(sale?.branch_id))?.name;
    if (own) return own;
  }
  if (role === 'branch' && branchName) return branchName;
  return currentUser || t('branch', 'Branch');
}

/** Everything the layout draws; `money` formats amounts. */
export function receiptModel(sale, { profile, role, branches, branchName, currentUser, money, locale, timeZone } = {}) {
  const amount = num(sale?.amount);
  const customer = String(sale?.customer ?? sale?.customer_name ?? '').trim();
  return {
    business: businessOf(profile),
    branch: branchNameOf(sale, { role, branches, branchName, currentUser }),
    ...receiptWhen(sale?.created_at, { locale, timeZone }),
    customer: customer ? customer.toUpperCase() : t('rcpt_walk_in', 'WALK IN'),
    customerAddress: present(sale?.customer_address) ? String(sale.customer_address) : '',
    lines: receiptLines(sale).map((l) => ({ name: l.name, qty: `${l.qty}x`, price: linePrice(l) === null ? '—' : money(linePrice(l)) })),
    total: money(amount),
    // The method is stored as its code ("mobile"); the receipt names it in the reader's language.
    payment: paymentLabel(present(sale?.payment) ? String(sale.payment) : (present(sale?.payment_method) ? String(sale.payment_method) : 'cash'), t),
    transactionId: transactionId(sale),
  };
}
