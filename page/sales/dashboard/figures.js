// The branch dashboard's figures as plain functions of the branch snapshot:
// today's sales and expenses, progress toward the daily target, the latest
// sales, top sellers, open tasks, low stock and the answers to the branch's
// requests not shown before.
import { mergeSummary } from '../../data/sales-figures.js';

const num = (v) => (v !== null && v !== undefined && v !== '' && Number.isFinite(Number(v)) ? Number(v) : null);
const amount = (v) => num(v) ?? 0;

/** Percent of the target reached, whole and at most 100; null without a target. */
export function targetPercent(total, target) {
  const goal = amount(target);
  if (!(goal > 0)) return null;
  return Math.min(100, Math.round((amount(total) / goal) * 100));
}

/** The encouraging line under the ring: its text key, default and tone. */
export function targetLine(percent) {
  if (percent >= 100) return { key: 'target_hit', text: 'Target hit! Outstanding work!', tone: 'green' };
  if (percent >= 60) return { key: 'great_progress', text: 'Great progress today!', tone: 'amber' };
  return { key: 'keep_pushing', text: 'Keep pushing toward the goal!', tone: 'blue' };
}

/**
 * Today's figures of a branch snapshot. `isToday(row)` picks today's rows.
 * The sales total is the server's summary of today (stored with the
 * snapshot, when it is today's) plus sales still waiting on this device, so
 * a day with more sales than the snapshot holds shows its true total.
 */
export function branchTodayFigures(snapshot = {}, isToday, serverToday = null) {
  const sales = (snapshot.sales ?? []).filter((s) => isToday(s));
  const expenses = (snapshot.expenses ?? []).filter((e) => isToday(e));
  const summary = mergeSummary(sales, serverToday);
  const total = amount(summary.today_total);
  const count = amount(summary.transaction_count);
  const expenseTotal = expenses.reduce((s, e) => s + amount(e.amount), 0);
  const target = amount(snapshot.branch?.target);
  const percent = targetPercent(total, target);
  return {
    total, count, expenses: expenseTotal, expenseCount: expenses.length,
    openTasks: openTasks(snapshot.tasks ?? []).length,
    target, percent, netFlow: Math.max(0, total - expenseTotal),
  };
}

export const openTasks = (tasks) => (tasks ?? []).filter((t) => t?.status !== 'completed');

const itemsOf = (sale) => (Array.isArray(sale?.items) ? sale.items : null);

/** The initials of a customer name: first letters of the first two words, "WC" for none. */
export function initialsOf(name) {
  const words = String(name ?? '').trim().split(/\s+/).filter(Boolean);
  if (!words.length) return 'WC';
  return words.slice(0, 2).map((w) => w[0].toUpperCase()).join('');
}

/** One line of the latest-sales list. */
export function saleLine(sale) {
  const customer = String(sale?.customer_name || sale?.customer || '').trim() || 'Walk-in Customer';
  const k = itemsOf(sale) ? itemsOf(sale).length : 1;
  const when = new Date(sale?.created_at ?? '');
  const time = Number.isNaN(when.getTime()) ? 'Today'
    : `${String(when.getHours()).padStart(2, '0')}:${String(when.getMinutes()).padStart(2, '0')}`;
  return {
    id: sale?.id, customer, initials: initialsOf(customer), items: `${k} ${k === 1 ? 'item' : 'items'}`,
    method: String(sale?.payment_method || 'Cash').toUpperCase(), time, amount: amount(sale?.amount),
  };
}

/** The first six of today's sales, in snapshot order. */
export const recentSales = (sales, isToday) => (sales ?? []).filter((s) => isToday(s)).slice(0, 6).map(saleLine);

/** Today's four best sellers by quantity: { name, quantity }, largest first. */
export function topSellers(sales, isToday) {
  const by = new Map();
  for (const s of (sales ?? []).filter((x) => isToday(x))) {
    const name = s.product_name || s.item_name || itemsOf(s)?.[0]?.name || 'General Item';
    by.set(name, (by.get(name) ?? 0) + (num(s.quantity) ?? 1));
  }
  return [...by].map(([name, quantity]) => ({ name, quantity })).sort((a, b) => b.quantity - a.quantity).slice(0, 4);
}

/** Items at or below their threshold (quantity, else stock; min_threshold, else minimum_stock_level, else 5). */
export function lowStock(inventory) {
  return (inventory ?? []).filter((i) => (num(i?.quantity) ?? num(i?.stock) ?? 0) <= (num(i?.min_threshold) ?? num(i?.minimum_stock_level) ?? 5));
}

/** Answered requests (not pending, with a response) whose ids are not among `seen`. */
export function unseenAnswers(requests, seen) {
  const known = new Set((seen ?? []).map(String));
  return (requests ?? []).filter((r) => r && r.status !== 'pending' && String(r.admin_response ?? '').trim() && !known.has(String(r.id)));
}
