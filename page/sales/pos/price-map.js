// Prices and stock of the branch's items as the sale form uses them, built
// once when the form opens (or its items are refreshed) and read on every
// change afterwards. A price of 0 falls through to the next source: the
// backend fills `retail_price` and `wholesale_price` with 0 when an item was
// written with `price` only, and such an item is not free.

function positive(...values) {
  for (const v of values) {
    const n = typeof v === 'number' ? v : parseFloat(v);
    if (Number.isFinite(n) && n > 0) return n;
  }
  return 0;
}

export const retailPriceOf = (item) => positive(item?.retail_price, item?.price);
export const wholesalePriceOf = (item) => positive(item?.wholesale_price, item?.price);
/** What a service's own entry shows: its price, else its retail price. */
export const servicePriceOf = (item) => positive(item?.price, item?.retail_price);

export function isService(item) {
  return item?.item_type === 'service' || item?.is_service === true;
}

/** One entry per item id: { id, name, sku, retail, wholesale, item_type, quantity }. */
export function priceEntry(item) {
  const quantity = Number(item?.quantity);
  return {
    id: String(item.id),
    name: String(item?.name ?? '').trim() || 'Item',
    sku: item?.sku ?? null,
    retail: retailPriceOf(item),
    wholesale: wholesalePriceOf(item),
    item_type: isService(item) ? 'service' : 'product',
    quantity: Number.isFinite(quantity) ? quantity : 0,
  };
}

export function buildPriceMap(items) {
  const map = new Map();
  for (const item of Array.isArray(items) ? items : []) {
    if (item?.id !== undefined && item?.id !== null) map.set(String(item.id), priceEntry(item));
  }
  return map;
}

/** The price of an entry under a price type (custom has none of its own). */
export function unitPrice(entry, priceType) {
  if (!entry) return 0;
  return priceType === 'wholesale' ? entry.wholesale : entry.retail;
}

/** A decimal number typed by a person: commas ignored; null when unreadable. */
export function readDecimal(text) {
  if (typeof text === 'number') return Number.isFinite(text) ? text : null;
  const n = parseFloat(String(text ?? '').replace(/,/g, '').trim());
  return Number.isFinite(n) ? n : null;
}

/** Money to the cent, so a sum of subtotals does not carry binary fractions. */
export const cents = (n) => Math.round((Number(n) || 0) * 100) / 100;
