// What an edit of a recorded sale may write. Editing corrects the record
// only: no stock, profit or approval follows from it.

/** The payment methods a sale may carry (codes as stored). */
export const PAYMENT_METHODS = ['cash', 'card', 'transfer', 'mobile', 'credit'];

/**
 * The columns an edit writes. `payment` and `payment_method` always carry
 * the same code: the cash drawer and the reports read the second, older
 * screens the first, and an edit that changed one only would split them.
 * For the same reason the customer goes into `customer` and `customer_name`.
 */
export function saleEditPatch({ customer, items, amount, payment } = {}) {
  const value = typeof amount === 'string' && amount.trim() === '' ? NaN : Number(amount);
  if (!Number.isFinite(value) || value < 0) throw new Error('Enter a valid amount');
  const method = String(payment ?? '').trim().toLowerCase() || 'cash';
  if (!PAYMENT_METHODS.includes(method)) throw new Error(`Unknown payment method: ${method}`);
  const name = String(customer ?? '').trim() || null;
  return {
    customer: name,
    customer_name: name,
    items: String(items ?? '').trim() || null,
    amount: value,
    payment: method,
    payment_method: method,
  };
}
