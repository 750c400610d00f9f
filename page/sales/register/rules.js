// What the sales register shows of a sale, kept apart from drawing: the
// title, the customer's initials, the price-type badge, the target
// progress and the estimated profit of one sale.
import { hasKnownCost, saleProfit } from '../../data/stored-sale-lines.js';

/** First letter of the first two words, upper case; "CU" without a name. */
export function initials(name) {
  const words = String(name ?? '').trim().split(/\s+/).filter(Boolean);
  if (!words.length) return 'CU';
  return words.slice(0, 2).map((w) => [...w][0]).join('').toUpperCase();
}

export function customerOf(sale) {
  return sale?.customer_name || sale?.customer || '';
}

/**
 * The customer as shown: a sale without a named customer is recorded as
 * "Walk-in Customer" (or with none at all); both read in the reader's language.
 */
export function shownCustomer(sale, translate) {
  const name = customerOf(sale);
  return !name || name === 'Walk-in Customer' ? translate('inv_walk_in', 'Walk-in Customer') : name;
}

export function saleTitle(sale) {
  return sale?.item_name || sale?.product_name || (typeof sale?.items === 'string' && sale.items.trim()) || 'Sale Transaction';
}

export function isServiceSale(sale) {
  return sale?.item_type === 'service' || /service/i.test(typeof sale?.items === 'string' ? sale.items : '');
}

/** Units of the sale: its quantity, else the leading "<n>x" of the items text, else 1. */
export function saleUnits(sale) {
  const q = Number(sale?.quantity);
  if (Number.isFinite(q) && q > 0) return q;
  const m = typeof sale?.items === 'string' ? sale.items.match(/^\s*(\d+(?:\.\d+)?)\s*x/i) : null;
  return m ? Number(m[1]) : 1;
}

// Full badge texts; any other or missing price type counts as retail.
const PRICE_TYPES = {
  retail: { code: 'RTL', hint: 'Retail / Bei ya Rejareja' },
  wholesale: { code: 'JML', hint: 'Wholesale / Bei ya Jumla' },
  custom: { code: 'CST', hint: 'Custom Price / Bei Maalum' },
};
export function priceTypeBadge(type) {
  return PRICE_TYPES[type] ?? PRICE_TYPES.retail;
}

/** Whole percent of the daily target reached, 0 without a target, at most 100. */
export function targetPercent(total, target) {
  const t = Number(target) || 0;
  if (t <= 0) return 0;
  return Math.min(100, Math.round(((Number(total) || 0) / t) * 100));
}

/** The text the on-screen search looks in: title, customer, tags and "service"/"product". */
export function searchTextOf(sale, tags = []) {
  return [saleTitle(sale), customerOf(sale), isServiceSale(sale) ? 'service' : 'product', ...tags.map((tg) => tg.tag)].join(' ').toLowerCase();
}

/**
 * The sale's profit: what the server worked out from each line's cost when
 * the sale carries it (a basket's items each at their own cost); for a sale
 * not on the server yet, amount − the sold item's cost × units when that
 * item is known, else null.
 */
export function estimatedProfit(sale, item) {
  if (hasKnownCost(sale)) return saleProfit(sale);
  if (!item) return null;
  const cost = Number(item.cost_price) || 0;
  return (Number(sale?.amount) || 0) - cost * saleUnits(sale);
}

export const PAYMENT_LABELS = { cash: 'Cash', card: 'Credit Card', transfer: 'Bank Transfer', mobile: 'Mobile Money', credit: 'Customer Credit' };
const PAYMENT_KEYS = { cash: 'cash', card: 'pos_pay_card', transfer: 'pos_pay_transfer', mobile: 'mobile_money', credit: 'pos_pay_credit' };

/** A payment code's name in the reader's language (the sale form's words); an unknown method as stored. */
export function paymentLabel(code, translate) {
  const key = PAYMENT_KEYS[code];
  return key ? translate(key, PAYMENT_LABELS[code]) : String(code ?? '');
}
export const TAG_SUGGESTIONS = ['Wholesale', 'Urgent', 'Review', 'Paid', 'Pending', 'Custom'];
