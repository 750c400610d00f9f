// The branch stock screens' own arithmetic, kept apart from drawing so it
// can be read and tested on its own: which sales sold an item and how many
// units, the 30-day figures, the restock suggestion, the margin, and the
// rows a request to the owner carries.
import { generateAutoSKU } from '../sku.js';
import { t } from '../../shell/ui/language.js';
import { alertThreshold, quantityOf, retailPrice, costPrice } from '../../data/inventory-rules.js';
import { storedLines } from '../../data/stored-sale-lines.js';
import { parseItemsText } from '../../sales/pos/items-text.js';

const lower = (v) => String(v ?? '').trim().toLowerCase();
const qtyOf = (v) => {
  const n = Number(v);
  return Number.isFinite(n) && n > 0 ? n : null;
};

/**
 * The lines of a sale: the lines the server keeps, basket lines, a list of
 * items, or the "<qty>x <name>" items text. `amount` is the line's own
 * takings when known, else null.
 */
export function saleLines(sale, knownNames = []) {
  const stored = storedLines(sale);
  if (stored.length) {
    return stored.map((l) => ({ ids: l.productId ? [l.productId] : [], name: lower(l.name), qty: l.qty, amount: l.subtotal }));
  }
  const list = Array.isArray(sale?.cart_items) ? sale.cart_items : Array.isArray(sale?.items) ? sale.items : null;
  if (list) {
    return list.map((l) => ({
      ids: [l?.id, l?.inventory_id, l?.product_id, l?.productId].filter((v) => v != null).map(String),
      name: lower(l?.name),
      qty: qtyOf(l?.quantity) ?? qtyOf(l?.qty) ?? 1,
      amount: Number.isFinite(Number(l?.subtotal)) && l?.subtotal !== null && l?.subtotal !== '' ? Number(l.subtotal) : null,
    }));
  }
  if (typeof sale?.items !== 'string') return [];
  return parseItemsText(sale.items, [...knownNames, sale?.product_name, sale?.item_name]).map((p) => ({ ids: [], name: lower(p.name), qty: p.qty, amount: null })).filter((l) => l.name);
}

/**
 * What the sale took in for `item` and for how many units: its own lines'
 * takings when the sale names them; the whole amount when the sale is of
 * this item alone; else the item's retail price per unit.
 */
export function takingsOfItemInSale(sale, item, units) {
  const id = String(item?.id ?? '');
  const name = lower(item?.name);
  const lines = saleLines(sale, [item?.name]);
  const own = lines.filter((l) => (id && l.ids.includes(id)) || (!l.ids.length && name && l.name === name));
  if (own.length && own.every((l) => l.amount !== null)) return own.reduce((s, l) => s + l.amount, 0);
  if (lines.length <= 1) return Number(sale?.amount) || units * retailPrice(item);
  return units * retailPrice(item);
}

/**
 * Units of `item` a sale sold, 0 when it did not sell it. A basket counts
 * the item's own line, not the basket's total units. `byItemName` also
 * accepts sales whose `item_name` contains the item's name.
 */
export function unitsOfItemInSale(sale, item, { byItemName = true } = {}) {
  const id = String(item?.id ?? '');
  const name = lower(item?.name);
  const lines = saleLines(sale, [item?.name]);
  const byId = lines.find((l) => id && l.ids.includes(id));
  if (byId) return byId.qty;
  const wholeSale = qtyOf(sale?.quantity) ?? qtyOf(sale?.qty) ?? 1;
  const single = lines.length <= 1;
  const named = name ? lines.find((l) => l.name === name) : null;
  if (named && !single) return named.qty;
  if (id && (String(sale?.inventory_id ?? '') === id || String(sale?.product_id ?? '') === id)) return single ? (lines[0]?.qty ?? wholeSale) : wholeSale;
  if (named) return named.qty;
  if (name && typeof sale?.items === 'string' && lower(sale.items).includes(name)) return single ? wholeSale : 1;
  if (byItemName && name && lower(sale?.item_name).includes(name)) return wholeSale;
  return 0;
}

export function salesOfItem(sales, item, options) {
  return (Array.isArray(sales) ? sales : [])
    .map((sale) => ({ sale, units: unitsOfItemInSale(sale, item, options) }))
    .filter((m) => m.units > 0)
    .map((m) => ({ ...m, amount: takingsOfItemInSale(m.sale, item, m.units) }));
}

/** Units and revenue of the item's sales created in the last 30 days. */
export function thirtyDaySales(matches, now = Date.now()) {
  const since = now - 30 * 86400000;
  let units = 0;
  let revenue = 0;
  for (const { sale, units: u, amount } of matches) {
    const when = new Date(sale?.created_at).getTime();
    if (!Number.isFinite(when) || when < since) continue;
    units += u;
    revenue += amount ?? (Number(sale?.amount) || 0);
  }
  return { units, revenue };
}

/** Twice the alert level, or half as much again as recent sales when that is more. */
export function restockSuggestion(item, sales) {
  const floor = alertThreshold(item) * 2;
  const matches = salesOfItem(sales, item, { byItemName: false });
  if (!matches.length) return floor;
  const sold = matches.reduce((s, m) => s + m.units, 0);
  return Math.max(Math.ceil(sold * 1.5), floor);
}

/** Retail margin in whole percent, or null when the cost is unknown. */
export function marginPercent(item) {
  const retail = retailPrice(item);
  const cost = costPrice(item);
  if (!(cost > 0) || !(retail > 0)) return null;
  return Math.round(((retail - cost) / retail) * 100);
}

/** A SKU for an item entered without one (category, name, four random digits). */
export const autoSku = (category, name, random = Math.random) => generateAutoSKU(category, name, undefined, random);

/** "December 13" in English, whatever the screen's language (the owner reads it in lists). */
export function monthDay(now = new Date()) {
  return now.toLocaleDateString('en-US', { month: 'long', day: 'numeric' });
}

/**
 * The restock request for an item. `label(key, english)` gives the texts in
 * the branch's language.
 */
export function restockRequestRow(item, { quantity, reason, suggested }, label, now = new Date()) {
  const current = quantityOf(item);
  return {
    type: 'restock_request',
    status: 'pending',
    priority: 'medium',
    subject: `${label('request_restock', 'Request Restock')}: ${item.name} — ${monthDay(now)}`,
    message: [
      `${label('request_restock_btn', 'Request Restock')}: ${item.name}`,
      `${label('current_stock', 'Current Stock')}: ${current} units`,
      `${label('requested_qty', 'Requested Quantity')}: ${quantity} units`,
      '',
      `${label('restock_reason', 'Reason')}: ${reason}`,
    ].join('\n'),
    metadata: {
      inventory_id: item.id, item_name: item.name, current_qty: current,
      requested_qty: quantity, suggested_qty: suggested, reason,
    },
  };
}

/** The approval request a branch without the add right sends for a new item. */
export function addItemRequestRow(item, currency) {
  const qty = Number(item.quantity) || 0;
  const cost = Number(item.cost_price) || 0;
  return {
    type: 'inventory_add',
    status: 'pending',
    priority: 'medium',
    subject: `New Stock Request: ${item.name}`,
    message: `Requesting to add ${qty} units of ${item.name}. Supplier: ${item.supplier || 'N/A'}. Total Cost Basis: ${currency(qty * cost)}`,
    metadata: { ...item },
  };
}

const parse = (v) => {
  const n = Number(String(v ?? '').replace(/,/g, '').trim());
  return String(v ?? '').trim() === '' || !Number.isFinite(n) ? null : n;
};

/**
 * The item the add form describes. Services keep no stock: quantity and
 * alert level 0, no supplier. Raises with the field at fault.
 */
export function itemFromForm(values, makeSku = autoSku) {
  const service = values.item_type === 'service';
  const name = String(values.name ?? '').trim();
  if (!name) throw Object.assign(new Error('Item name is required'), { field: 'name' });
  const retail = parse(values.retail_price);
  if (retail === null || retail < 0) throw Object.assign(new Error('Enter a valid retail price'), { field: 'retail_price' });
  const wholesale = parse(values.wholesale_price) ?? 0;
  const qty = service ? 0 : parse(values.quantity);
  if (!service && (qty === null || qty < 0)) throw Object.assign(new Error('Enter a valid quantity'), { field: 'quantity' });
  const threshold = service ? 0 : (parse(values.min_threshold) ?? 10);
  if (threshold < 0) throw Object.assign(new Error('Enter a valid alert level'), { field: 'min_threshold' });
  const cost = parse(values.cost_price) ?? 0;
  if (cost < 0 || wholesale < 0) throw Object.assign(new Error('Prices cannot be negative'), { field: cost < 0 ? 'cost_price' : 'wholesale_price' });
  const category = String(values.category || 'General');
  return {
    name,
    sku: String(values.sku ?? '').trim() || makeSku(category, name),
    category,
    item_type: service ? 'service' : 'product',
    quantity: qty,
    min_threshold: threshold,
    retail_price: retail,
    wholesale_price: wholesale,
    price: retail,
    cost_price: cost,
    unit: String(values.unit ?? '').trim() || null,
    supplier: service ? null : (String(values.supplier ?? '').trim() || null),
  };
}

export const CATEGORIES = ['General', 'Electronics', 'Clothing', 'Groceries', 'Home & Garden', 'Health & Beauty', 'Stationery', 'Services', 'Other'];

// A category is stored as its English name (imports and filters read it);
// the fixed ones are shown in the reader's language, others as written.
const CATEGORY_KEYS = {
  General: 'cat_general', Electronics: 'cat_electronics', Clothing: 'cat_clothing', Groceries: 'cat_groceries', 'Home & Garden': 'cat_home_garden',
  'Health & Beauty': 'cat_health_beauty', Stationery: 'cat_stationery', Services: 'cat_services', Other: 'cat_other',
};

/** The shown name of a stored category. */
export function categoryName(category) {
  const key = CATEGORY_KEYS[category];
  return key ? t(key, category) : String(category ?? '');
}
export const TAG_SUGGESTIONS = ['Fast Moving', 'Fragile', 'Premium', 'New Out', 'Bulk'];
