// The arithmetic and checks of a branch's returns, kept apart from the
// screen: the figures of the view, the item-type map of the form and the
// record a filing sends.

/** Reason codes with their labels; the first is the default. */
export const REASONS = [
  ['defective', 'ret_reason_defective', 'Defective / Damaged / Unsatisfactory'],
  ['wrong_item', 'ret_reason_wrong_item', 'Wrong Item or Service'],
  ['customer_changed_mind', 'ret_reason_changed_mind', 'Customer Cancelled'],
  ['expired', 'ret_reason_expired', 'Expired'],
  ['other', 'ret_reason_other', 'Other'],
];

const STATUSES = new Set(['pending', 'approved', 'rejected']);

/** The status a return is drawn with: an unknown one looks pending. */
export const statusStyle = (status) => (STATUSES.has(String(status)) ? String(status) : 'pending');

const amountOf = (r) => {
  const n = Number(r?.return_amount);
  return Number.isFinite(n) ? n : 0;
};

/** Number of returns, how many are pending, and the refunds of the approved ones. */
export function returnFigures(rows) {
  const list = Array.isArray(rows) ? rows : [];
  return {
    total: list.length,
    pending: list.filter((r) => r?.status === 'pending').length,
    refunded: list.filter((r) => r?.status === 'approved').reduce((s, r) => s + amountOf(r), 0),
  };
}

const isService = (i) => String(i?.item_type ?? '').toLowerCase() === 'service' || i?.is_service === true;

/** Item name → "product" or "service", from the branch's items. */
export function catalogMap(items) {
  const map = new Map();
  for (const i of Array.isArray(items) ? items : []) {
    const name = String(i?.name ?? '').trim();
    if (name && !map.has(name)) map.set(name, isService(i) ? 'service' : 'product');
  }
  return map;
}

/** The item type of a name: the branch's item of that name, else a product. */
export const itemTypeOf = (map, name) => map?.get(String(name ?? '').trim()) ?? 'product';

/**
 * The record a filing sends, from the form's fields. The quantity is the
 * field as a whole number (1 when empty; a 0 typed by hand is kept); the
 * refund a decimal above 0. A service is never restocked.
 * @throws Error "Item name and refund amount are required"
 */
export function returnFromForm({ item, quantity, refund, reason, restock, saleId, branchId }, map, parseNumber) {
  const name = String(item ?? '').trim();
  const amount = parseNumber(String(refund ?? ''));
  if (!name || !Number.isFinite(amount) || !(amount > 0)) {
    throw Object.assign(new Error('Item name and refund amount are required'), { key: 'ret_required' });
  }
  const typed = String(quantity ?? '').trim();
  const whole = Number.parseInt(typed, 10);
  const itemType = itemTypeOf(map, name);
  return {
    branch_id: branchId,
    sale_id: saleId ? String(saleId) : null,
    item_name: name,
    quantity: typed === '' || !Number.isFinite(whole) ? 1 : whole,
    return_amount: amount,
    reason: REASONS.some(([code]) => code === reason) ? reason : 'defective',
    restock: itemType === 'service' ? false : Boolean(restock),
    item_type: itemType,
    status: 'pending',
  };
}
