// Arithmetic of the main store, as pure functions: the arguments of a
// central item's registration, the branch items that stand for a central
// item, the list filters, the figures and the per-item reconciliation of the
// ledger. Tested with tables in tests/unit/central-stock-rules.test.mjs.
import { isValidUUID } from './repo-helpers.js';

const num = (v) => {
  const n = typeof v === 'number' ? v : parseFloat(String(v ?? '').replace(/,/g, ''));
  return Number.isFinite(n) ? n : 0;
};

export const retailOf = (item) => num(item?.retail_price) || num(item?.price);
export const wholesaleOf = (item) => num(item?.wholesale_price) || num(item?.price);
export const isServiceItem = (item) => String(item?.item_type ?? 'product').toLowerCase() === 'service';
/** The alert level of a central item: its own, or 5 when missing or 0. */
export const thresholdOf = (item) => num(item?.min_threshold) || 5;

/**
 * The procedure arguments of a new central item. `id` is the client's id, so
 * a replay of the same creation is answered with the same row.
 */
export function centralItemArgs(item = {}, id) {
  const retail = retailOf(item);
  const service = isServiceItem(item);
  const threshold = Math.trunc(num(item.min_threshold));
  return {
    p_id: id,
    p_name: String(item.name ?? '').trim(),
    p_sku: String(item.sku ?? '').trim() || null,
    p_category: String(item.category ?? '').trim() || null,
    p_price: retail,
    p_retail_price: retail,
    p_wholesale_price: num(item.wholesale_price) || retail,
    p_cost_price: num(item.cost_price),
    p_min_threshold: service ? 0 : (threshold || 5),
    p_main_store_stock: service ? 0 : Math.max(0, Math.trunc(num(item.main_store_stock))),
    p_supplier_id: !service && isValidUUID(String(item.supplier_id ?? '')) ? String(item.supplier_id) : null,
    p_description: String(item.description ?? '').trim() || null,
    p_item_type: service ? 'service' : 'product',
    p_unit: String(item.unit ?? '').trim() || null,
    p_capital_account_id: !service && isValidUUID(String(item.capital_account_id ?? '')) ? String(item.capital_account_id) : null,
    p_requires_approval: false,
  };
}

const key = (v) => String(v ?? '').trim().toLowerCase();

/**
 * The branch items that stand for a central item: linked by id, or with the
 * same SKU, or the same name (trimmed, any case; an empty SKU or name never
 * matches).
 */
export function linkedBranchItems(central, branchItems) {
  const sku = key(central?.sku);
  const name = key(central?.name);
  return (branchItems ?? []).filter((b) =>
    (b.central_item_id != null && String(b.central_item_id) === String(central.id))
    || (sku && key(b.sku) === sku) || (name && key(b.name) === name));
}

/** Central items with their linked branch items, global quantity and branch count. */
export function enrichCentralItems(items, branchItems) {
  return (items ?? []).map((c) => {
    const inventory = linkedBranchItems(c, branchItems);
    return {
      ...c,
      inventory,
      globalQty: inventory.reduce((s, b) => s + num(b.quantity), 0),
      branchCount: new Set(inventory.map((b) => String(b.branch_id))).size,
    };
  });
}

/** Whether an enriched item passes a list filter: all, low_stock, out_of_stock, in_stock, performing. */
export function passesFilter(item, filter) {
  const main = num(item.main_store_stock);
  const global = num(item.globalQty);
  const t = thresholdOf(item);
  switch (filter) {
    case 'low_stock': return (main > 0 && main <= t) || (global > 0 && global <= t);
    case 'out_of_stock': return main === 0 && global === 0;
    case 'in_stock': return main > t || global > t;
    case 'performing': return retailOf(item) > num(item.cost_price) && (main > 0 || global > 0);
    default: return true;
  }
}

/** The product figures of the list's heading. */
export function productFigures(items) {
  let cost = 0; let expected = 0; let globalReturn = 0;
  for (const i of items) {
    if (isServiceItem(i)) continue;
    const main = num(i.main_store_stock);
    cost += num(i.cost_price) * main;
    expected += retailOf(i) * main;
    globalReturn += retailOf(i) * num(i.globalQty);
  }
  return { cost, expected, profit: expected - cost, globalReturn };
}

/**
 * One central item's reconciliation against the ledger: net dispatched
 * (dispatches less returns, never below 0) must equal what the branches sold
 * plus what they still hold.
 */
export function reconcileItem(item, movements) {
  const mine = (movements ?? []).filter((m) => String(m.central_item_id) === String(item.id));
  const sum = (types) => mine.filter((m) => types.includes(String(m.movement_type))).reduce((s, m) => s + num(m.quantity), 0);
  const dispatched = sum(['dispatch']);
  const returned = sum(['return_to_main', 'return']);
  const sold = sum(['sale']);
  const held = num(item.globalQty);
  const net = Math.max(0, dispatched - returned);
  const price = retailOf(item);
  return {
    dispatched, returned, sold, held, net,
    balanced: net === sold + held,
    salesValue: sold * price,
    remainingValue: held * price,
    grossProfit: sold * (price - num(item.cost_price)),
  };
}

/**
 * Whether a movement brought stock into the business from a supplier: a
 * new main-store item's opening purchase, or a restock of the main store
 * (a "restock" movement without a branch).
 */
export const isPurchaseMovement = (m) => m?.movement_type === 'purchase'
  || (m?.movement_type === 'restock' && (m.branch_id === null || m.branch_id === undefined));

/** The ledger's four totals. */
export function ledgerTotals(movements) {
  const rows = movements ?? [];
  const total = (type, col = 'quantity') => rows.filter((m) => m.movement_type === type).reduce((s, m) => s + num(m[col]), 0);
  const purchased = rows.filter(isPurchaseMovement).reduce((s, m) => s + num(m.quantity), 0);
  return { purchased, dispatched: total('dispatch'), sold: total('sale'), revenue: total('sale', 'total_selling') };
}

/** Clamps a typed quantity into 0 … main-store stock (blank or unreadable is 0). */
export const clampStage = (value, stock) => Math.min(Math.max(0, Math.trunc(Number(value) || 0)), Math.max(0, Math.trunc(Number(stock) || 0)));

/** What auto-fill stages for a branch holding `held` with alert level `level`, or 0. */
export function autoFillQuantity(mainStock, held, level) {
  const f = Number(level) || 5;
  const w = Number(held) || 0;
  if (w > f || !(Number(mainStock) > 0)) return 0;
  return Math.min(Number(mainStock), Math.max(10, 3 * f - w));
}

