// The owner overview's figures as plain functions of a dashboard snapshot:
// today's sales, profit and cost, stock value, capital, each branch's
// progress against its daily target and ranking, low stock and pending
// requests, and the per-branch breakdown the daily summary shows.

const num = (v) => (v !== null && v !== undefined && v !== '' && Number.isFinite(Number(v)) ? Number(v) : null);
const amount = (v) => num(v) ?? 0;

/** A sale's profit: its gross_profit when numeric, else amount − cost; never below 0. */
export function saleProfit(sale) {
  const gross = num(sale?.gross_profit);
  const value = gross !== null ? gross : amount(sale?.amount) - amount(sale?.cost_amount);
  return Math.max(0, value);
}

/** Quantity of a stock row: quantity, else main_store_stock, else globalQty, else 0. */
export function itemQuantity(item) {
  return num(item?.quantity) ?? num(item?.main_store_stock) ?? num(item?.globalQty) ?? 0;
}

const retailOf = (item) => num(item?.retail_price) ?? num(item?.price) ?? 0;

/** round(part ÷ whole × 100), 0 without a whole. */
export function percentOf(part, whole) {
  return whole > 0 ? Math.round((part / whole) * 100) : 0;
}

/**
 * Today's figures of a snapshot. `isToday(row)` decides today's sales;
 * `serverToday`, when given ({ revenue, cost, profit, count } summed over
 * the branches in scope by the server), replaces the sums of the held
 * sales, which are only the newest ones.
 */
export function overviewFigures(snapshot = {}, isToday, serverToday = null) {
  const sales = (snapshot.sales ?? []).filter((s) => isToday(s));
  const held = {
    revenue: sales.reduce((s, r) => s + amount(r.amount), 0),
    cogs: sales.reduce((s, r) => s + amount(r.cost_amount), 0),
    profit: sales.reduce((s, r) => s + saleProfit(r), 0),
    count: sales.length,
  };
  const today = serverToday ? { revenue: amount(serverToday.revenue), cogs: amount(serverToday.cost), profit: amount(serverToday.profit), count: amount(serverToday.count) } : held;
  const stock = (snapshot.inventory ?? []).filter((i) => String(i?.item_type ?? 'product') !== 'service');
  const stockCost = stock.reduce((s, i) => s + amount(i.cost_price) * itemQuantity(i), 0);
  const expectedSales = stock.reduce((s, i) => s + retailOf(i) * itemQuantity(i), 0);
  const accounts = snapshot.capital_accounts ?? [];
  return {
    ...today,
    margin: percentOf(today.profit, today.revenue),
    stockCost, expectedSales, upside: Math.max(0, expectedSales - stockCost), items: stock.length,
    capital: accounts.reduce((s, a) => s + amount(String(a?.balance ?? '').replace(/,/g, '')), 0), accounts: accounts.length,
  };
}

/** Progress against a daily target: 0 without a target, at most 100. */
export function targetProgress(sold, target) {
  const t = amount(target);
  return t > 0 ? Math.min(percentOf(amount(sold), t), 100) : 0;
}

/** The bar's colour: green from 80, amber from 40, red above 0, neutral at 0. */
export function progressTone(progress) {
  if (progress >= 80) return 'green';
  if (progress >= 40) return 'amber';
  return progress > 0 ? 'red' : 'neutral';
}

/**
 * One row per branch: revenue, COGS, profit and count of its sales among
 * `sales` (today's), with its target progress; ordered by revenue, highest
 * first (ties keep the branch order). `serverByBranch`, when given, holds the
 * server's figures per branch id and wins over the held sales.
 */
export function branchBreakdown(branches = [], sales = [], serverByBranch = null) {
  return branches.map((branch, index) => {
    const own = sales.filter((s) => String(s.branch_id) === String(branch.id));
    const server = serverByBranch?.[String(branch.id)];
    const revenue = server ? amount(server.revenue) : own.reduce((s, r) => s + amount(r.amount), 0);
    const cogs = server ? amount(server.cost) : own.reduce((s, r) => s + amount(r.cost_amount), 0);
    const profit = server ? amount(server.profit) : own.reduce((s, r) => s + saleProfit(r), 0);
    const count = server ? amount(server.count) : own.length;
    const progress = targetProgress(revenue, branch.target);
    return { branch, revenue, cogs, profit, count, margin: percentOf(profit, revenue), progress, tone: progressTone(progress), index };
  }).sort((a, b) => b.revenue - a.revenue || a.index - b.index);
}

/** Low stock: quantity (else stock, else 0) at or below min_threshold (else minimum_stock_level, else 5); services never. */
export function lowStockItems(inventory = []) {
  return inventory.filter((i) => {
    if (String(i?.item_type ?? 'product') === 'service') return false;
    const qty = num(i?.quantity) ?? num(i?.stock) ?? 0;
    const min = num(i?.min_threshold) || num(i?.minimum_stock_level) || 5;
    return qty <= min;
  });
}

export const pendingRequests = (requests = []) => requests.filter((r) => r?.status === 'pending');

/** Totals of a breakdown: revenue, COGS, profit, transactions, margin and branches with sales. */
export function breakdownTotals(rows = []) {
  const revenue = rows.reduce((s, r) => s + r.revenue, 0);
  const profit = rows.reduce((s, r) => s + r.profit, 0);
  return {
    revenue, profit, cogs: rows.reduce((s, r) => s + r.cogs, 0), count: rows.reduce((s, r) => s + r.count, 0),
    margin: percentOf(profit, revenue), active: rows.filter((r) => r.revenue > 0).length, branches: rows.length,
  };
}
