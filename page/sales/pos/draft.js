// Turns what the seller entered into a sale draft, the object every road of
// a submitted sale carries (recorded, queued offline, or sent for approval).
// A refusal is returned as { error, kind? } with the text the seller sees;
// kind 'error' marks a stock shortfall, anything else is a warning.
import { t } from '../../shell/ui/language.js';
import { basketItemsText, singleItemsText } from './items-text.js';
import { stockProblem, summary } from './basket.js';
import { cents, readDecimal } from './price-map.js';

// The customer name a sale without one is stored under: data the register
// and reports read back, so it stays the same in either interface language.
export const WALK_IN = 'Walk-in Customer';
const PRICE_TYPES = new Set(['retail', 'wholesale', 'custom']);
export const PAYMENTS = [
  ['cash', 'Cash'], ['card', 'Credit Card'], ['transfer', 'Bank Transfer'], ['mobile', 'Mobile Money'],
  // on the customer's account: raises what the chosen customer owes
  ['credit', 'Customer Credit'],
];
const validPayment = (p) => (PAYMENTS.some(([code]) => code === p) ? p : 'cash');
const customerOf = (text) => String(text ?? '').trim() || WALK_IN;

/** A basket sale: every line goes along as cart_items so the server deducts each one. */
export function basketDraft(lines, { customer, payment } = {}) {
  if (!lines.length) return { error: t('pos_empty_basket', 'Please add at least one item to the basket before recording sale.') };
  const problem = stockProblem(lines);
  if (problem) return { error: problem, kind: 'error' };
  const { units, total } = summary(lines);
  const first = lines[0];
  return {
    draft: {
      customer: customerOf(customer),
      items: basketItemsText(lines),
      amount: total,
      payment: validPayment(payment),
      productId: first.productId,
      qty: units,
      price_type: PRICE_TYPES.has(first.price_type) ? first.price_type : 'retail',
      item_type: first.item_type,
      cart_items: lines.map((l) => ({
        product_id: l.productId, name: l.name, qty: l.qty, unit_price: l.unitPrice,
        price_type: l.price_type, item_type: l.item_type, subtotal: l.subtotal,
      })),
    },
  };
}

/**
 * A single-item sale from the form's fields: the amount as shown (grouped
 * text), the quantity as typed, the chosen item's price-map entry or none
 * for a custom amount. No stock check here; the server refuses a shortfall.
 */
export function singleDraft({ entry = null, amountText, qtyText, priceType, payment, customer } = {}) {
  const amount = readDecimal(amountText);
  if (amount === null || amount <= 0) return { error: t('pos_no_amount', 'Please enter a valid sale amount or select a product.') };
  const typed = readDecimal(qtyText);
  const qty = typed && typed > 0 ? typed : 1;
  return {
    draft: {
      customer: customerOf(customer),
      items: singleItemsText(entry?.name, qty),
      amount: cents(amount),
      payment: validPayment(payment),
      productId: entry?.id ?? null,
      qty,
      price_type: PRICE_TYPES.has(priceType) ? priceType : 'retail',
      item_type: entry?.item_type ?? 'product',
    },
  };
}

/** The single form's total for a priced item: unit price × quantity, rounded to a whole number. */
export function singleTotal(unit, qtyText) {
  return Math.round(unit * (readDecimal(qtyText) ?? 0));
}
