// What every reader of branch items agrees on: which price is the retail
// and which the wholesale one, what counts as a service, and when an item
// is low on stock. One rule serves the repository's counts and filters and
// the screens' badges, so the "Total Low Stock" card and the rows it lists
// never disagree. The row a new item is inserted with is made here too, so
// the direct insert and the sync queue's replay send the same columns.

import { isMissingId } from './repo-helpers.js';

const num = (v) => {
  if (v === null || v === undefined || v === '') return null;
  const n = Number(v);
  return Number.isFinite(n) ? n : null;
};

const blankToNull = (v) => (v === undefined || v === null || String(v).trim() === '' ? null : v);
const numberOr = (v, fallback) => (v === undefined || v === null || v === '' || !Number.isFinite(Number(v)) ? fallback : Number(v));

/** The alert level screens and counts use when none is stored (or 0). */
const DEFAULT_MIN_THRESHOLD = 5;

export function isService(item) {
  return item?.item_type === 'service' || item?.is_service === true;
}

/** retail_price, else selling_price, else price, else 0. */
export function retailPrice(item) {
  return num(item?.retail_price) ?? num(item?.selling_price) ?? num(item?.price) ?? 0;
}

/** wholesale_price, else price, else 0. */
export function wholesalePrice(item) {
  return num(item?.wholesale_price) ?? num(item?.price) ?? 0;
}

/** cost_price, else buying_price, else 0. */
export function costPrice(item) {
  return num(item?.cost_price) ?? num(item?.buying_price) ?? 0;
}

export function quantityOf(item) {
  return num(item?.quantity) ?? 0;
}

/** The stored alert level, or 5 when it is missing or 0. */
export function alertThreshold(item) {
  const n = num(item?.min_threshold);
  return n && n > 0 ? n : DEFAULT_MIN_THRESHOLD;
}

/** A product at or below its alert level; services never run low. */
export function isLowStock(item) {
  if (isService(item)) return false;
  return quantityOf(item) <= alertThreshold(item);
}

export function isOutOfStock(item) {
  return !isService(item) && quantityOf(item) <= 0;
}

/** Sum of quantity × retail price over the rows (services hold no stock). */
export function stockValue(rows) {
  return (Array.isArray(rows) ? rows : []).reduce((sum, r) => sum + (isService(r) ? 0 : quantityOf(r) * retailPrice(r)), 0);
}

/** The row sent when an item is inserted directly (and replayed from the queue). */
export function inventoryInsertRow(branchId, item) {
  const retail = retailPrice(item);
  const row = {
    branch_id: branchId,
    name: String(item?.name ?? '').trim(),
    sku: blankToNull(item?.sku),
    category: blankToNull(item?.category) ?? 'General',
    item_type: item?.item_type === 'service' ? 'service' : 'product',
    quantity: numberOr(item?.quantity, 0),
    min_threshold: numberOr(item?.min_threshold, 5),
    price: retail,
    retail_price: retail,
    wholesale_price: wholesalePrice(item),
    cost_price: numberOr(item?.cost_price, 0),
    unit: blankToNull(item?.unit),
  };
  if (blankToNull(item?.supplier)) row.supplier = String(item.supplier);
  if (!isMissingId(item?.central_item_id)) row.central_item_id = item.central_item_id;
  if (item?.is_from_main_store !== undefined) row.is_from_main_store = item.is_from_main_store === true;
  return row;
}
