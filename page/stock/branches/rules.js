// The arithmetic of branch management, as pure functions: targets and
// achievement, the details page's figures and tabs, and quick-restock staging.
import { saleProfit } from '../../data/stored-sale-lines.js';

export const ALLOWLIST_KEYS = [
  ['inventory_add', 'Add New Stock', 'Branch can add new inventory items directly without approval'],
  ['inventory_update', 'Restock Items', 'Branch can restock / increase quantities directly without approval'],
  ['expenses_add', 'Add Expenses', 'Branch can record expenses without requiring approval'],
  ['sales_add', 'Record Sales', 'Branch can record sales directly (default: allowed)'],
  ['customers_add', 'Add Customers', 'Branch can add new customers directly'],
];

export const CURRENCIES = [
  ['USD', 'USD ($)'], ['EUR', 'EUR (€)'], ['GBP', 'GBP (£)'], ['KES', 'KES (KSh)'], ['TZS', 'TZS (TZS)'],
  ['NGN', 'NGN (₦)'], ['UGX', 'UGX (USh)'], ['ZAR', 'ZAR (R)'], ['INR', 'INR (₹)'],
];

const num = (v) => (Number.isFinite(Number(v)) ? Number(v) : 0);

/** The target a branch is measured against: 1000 when none is kept. */
export const targetOf = (branch) => num(branch?.target) || 1000;

/** "Target Attained": the share of branches whose today's sales reach their target, in whole percent. */
export function targetAttained(branches, totals) {
  if (!branches.length) return 0;
  const hit = branches.filter((b) => num(totals.get(String(b.id))) >= targetOf(b)).length;
  return Math.round((100 * hit) / branches.length);
}

/** Achievement bar level: 100 % and more, 70 % and more, below. */
export function achievementLevel(pct) {
  if (pct >= 100) return 'full';
  if (pct >= 70) return 'near';
  return 'low';
}

/** The whole allowlist, every key true or false. */
export function wholeAllowlist(prefs = {}) {
  return Object.fromEntries(ALLOWLIST_KEYS.map(([k]) => [k, prefs?.[k] === true]));
}

export const isService = (i) => i?.item_type === 'service' || i?.is_service === true || String(i?.category ?? '').toLowerCase() === 'services';
export const costOf = (i) => num(i?.buying_price ?? i?.cost_price);
export const valuationPrice = (i) => num(i?.selling_price ?? i?.price);
export const displayPrice = (i) => num(i?.retail_price ?? i?.selling_price ?? i?.price);
export const thresholdOf = (i) => (i?.min_threshold === null || i?.min_threshold === undefined ? 5 : num(i.min_threshold));
export const isLow = (i) => !isService(i) && num(i?.quantity) <= thresholdOf(i);

/** Units of one sale: its quantity, else the number leading "<n>x" in its items text, else 1. */
export function saleUnits(sale) {
  if (sale?.quantity !== null && sale?.quantity !== undefined && Number.isFinite(Number(sale.quantity))) return Number(sale.quantity);
  const m = /^\s*(\d+(?:\.\d+)?)x/.exec(String(sale?.items ?? ''));
  return m ? Number(m[1]) : 1;
}

/** Whether a row was made on the given UTC date (YYYY-MM-DD), by created_at or date. */
export const onDay = (row, day) => String(row?.created_at ?? row?.date ?? '').slice(0, 10) === day;

/** The six cards of a branch's details page. */
export function detailsFigures({ items = [], sales = [], expenses = [] }, day = new Date().toISOString().slice(0, 10)) {
  const products = items.filter((i) => !isService(i));
  const services = items.filter(isService);
  const todaySales = sales.filter((s) => onDay(s, day));
  const todayExpenses = expenses.filter((e) => onDay(e, day));
  const salesToday = todaySales.reduce((n, s) => n + num(s.amount), 0);
  const expensesToday = todayExpenses.reduce((n, e) => n + num(e.amount), 0);
  return {
    itemCount: products.length,
    units: products.reduce((n, i) => n + num(i.quantity), 0),
    valuation: products.reduce((n, i) => n + num(i.quantity) * costOf(i), 0),
    estSales: products.reduce((n, i) => n + num(i.quantity) * valuationPrice(i), 0),
    unitsSold: sales.reduce((n, s) => n + saleUnits(s), 0),
    txns: sales.length,
    revenue: sales.reduce((n, s) => n + num(s.amount), 0),
    services: services.length,
    low: products.filter(isLow).length,
    // the day's profit counts what the goods cost: the sales' own profit less the expenses
    salesToday, expensesToday, profitToday: todaySales.reduce((n, s) => n + saleProfit(s), 0) - expensesToday,
    todaySales, todayExpenses,
  };
}

/** The rows of a tab, narrowed by the search text (name, SKU or category). */
export function tabRows(items, tab, search = '') {
  const base = tab === 'services' ? items.filter(isService)
    : tab === 'low' ? items.filter(isLow)
      : items.filter((i) => !isService(i));
  const q = String(search ?? '').trim().toLowerCase();
  if (!q) return base;
  return base.filter((i) => [i.name, i.sku, i.category].some((v) => String(v ?? '').toLowerCase().includes(q)));
}

/** A typed restock quantity: a whole number above 0, else null (unstaged). */
export function stagedQuantity(text) {
  const s = String(text ?? '').trim();
  if (!/^\d+$/.test(s)) return null;
  const n = Number(s);
  return n > 0 ? n : null;
}

/** The stepper's next value: never below 1. */
export const stepped = (current, delta) => Math.max(1, (stagedQuantity(current) ?? 1) + delta);

/** A restock reference: the prefix and the last six digits of the time in milliseconds. */
export const restockReference = (prefix, now = Date.now()) => `${prefix}${String(now).slice(-6)}`;
