// A campaign's state, the order of the cards and the texts a card shows,
// kept apart from the screen. "Today" is the UTC calendar date, compared
// with the expiry date as text.

/** Today's UTC date as YYYY-MM-DD. */
export const utcToday = (now = new Date()) => new Date(now).toISOString().slice(0, 10);

const expiryOf = (p) => (p?.expires_at ? String(p.expires_at).slice(0, 10) : '');

/** Expired: an expiry date earlier than today (a campaign expiring today is still on). */
export const isExpired = (p, today) => {
  const day = expiryOf(p);
  return day !== '' && day < today;
};

/** "expired", "active" (live) or "paused". */
export function promotionState(p, today) {
  if (isExpired(p, today)) return 'expired';
  return p?.is_active === false ? 'paused' : 'active';
}

export const isLive = (p, today) => promotionState(p, today) === 'active';

/** Live campaigns first, then the paused and expired ones, each group in the order read. */
export function orderPromotions(rows, today) {
  const list = Array.isArray(rows) ? rows : [];
  return [...list.filter((p) => isLive(p, today)), ...list.filter((p) => !isLive(p, today))];
}

/** "15% OFF", or the currency amount followed by " OFF". */
export function dealText(p, currency) {
  const value = Number(p?.discount_value) || 0;
  return p?.discount_type === 'fixed' ? `${currency(value)} OFF` : `${value}% OFF`;
}

/** "Exp: <date>" or "No Expiry". */
export const expiryText = (p, t) => (expiryOf(p) ? `${t('prm_exp', 'Exp:')} ${expiryOf(p)}` : t('prm_no_expiry', 'No Expiry'));

/**
 * The record a creation sends. The value and the minimum are read with
 * parseNumber; a minimum of 0 or none is stored as null.
 * @throws Error "Promotion name and discount value are required", or the percentage's range
 */
export function promotionFromForm({ name, type, value, min, expires, description, branchId }, ownerId, parseNumber) {
  const title = String(name ?? '').trim();
  const amount = parseNumber(String(value ?? ''));
  if (!title || !Number.isFinite(amount) || amount === 0) {
    throw Object.assign(new Error('Promotion name and discount value are required'), { key: 'prm_required', field: title ? 'Value' : 'Name' });
  }
  const kind = type === 'fixed' ? 'fixed' : 'percentage';
  if (amount < 0 || (kind === 'percentage' && amount > 100)) {
    throw Object.assign(new Error('A percentage discount lies above 0 and at most 100; a fixed one above 0'), { key: 'prm_value_range', field: 'Value' });
  }
  const minimum = parseNumber(String(min ?? ''));
  return {
    owner_id: ownerId,
    branch_id: branchId ? String(branchId) : null,
    name: title,
    discount_type: kind,
    discount_value: amount,
    min_amount: Number.isFinite(minimum) && minimum !== 0 ? minimum : null,
    expires_at: String(expires ?? '').trim() || null,
    description: String(description ?? '').trim() || null,
    is_active: true,
  };
}
