// The report data set's figures and rankings, computed from the rows read
// for one request. Pure: fetchReportData reads, this adds up, and the
// PDF, the CSV file and the hub's preview all print from the same result.
import { saleLines, grossProfitOf } from './sale-lines.js';
import { isPurchaseMovement } from '../data/central-stock-rules.js';
import { num, ratio, percent1, reportDate, operatingAge } from './text.js';

const sum = (rows, pick) => rows.reduce((s, r) => s + pick(r), 0);

export const refundOf = (r) => num(r?.return_amount ?? r?.amount_refunded);
export const customerOf = (sale) => sale?.customer_name || sale?.customer || '';
export const receiptOf = (sale) => sale?.receipt_number || sale?.receipt_no || sale?.invoice_number || '';
export const paymentOf = (sale) => sale?.payment_method || sale?.payment || 'Cash';
export const itemPrice = (item) => num(item?.retail_price ?? item?.price);
export const itemMinimum = (item) => (item?.min_threshold === null || item?.min_threshold === undefined || item?.min_threshold === '' ? 5 : num(item.min_threshold));

/** The people a shift names: its staff_name, else the names listed in staff_members, else its user or cashier id. */
export function shiftStaff(shift) {
  if (shift?.staff_name) return [String(shift.staff_name).trim()];
  const listed = String(shift?.staff_members ?? '').split(/[,;\n]/).map((s) => s.trim()).filter(Boolean);
  if (listed.length) return listed;
  const id = shift?.user_id || shift?.cashier_id;
  return id ? [String(id)] : [];
}

/**
 * A ledger row's loan figures. The ledger keeps typed rows rather than
 * balances: a loan (given or received) is principal, a repayment is money
 * repaid against the party's loans, other income is settled when received.
 * Explicit repaid columns on a loan row count as well. Summing balance over
 * the rows gives what is still outstanding.
 */
export function loanFigures(row) {
  const amount = num(row?.amount);
  const type = String(row?.type ?? '').toLowerCase();
  if (type === 'repayment') return { principal: 0, repaid: amount, balance: -amount };
  if (type === 'income') return { principal: amount, repaid: amount, balance: 0 };
  const repaid = num(row?.repaid_amount ?? row?.amount_paid);
  return { principal: amount, repaid, balance: amount - repaid };
}

// Items text names goods without their codes or costs; the stock lists hold
// both, so a line is matched to the item of its name (case-insensitive).
function catalogueByName(items) {
  const map = new Map();
  for (const item of items) {
    const key = String(item?.name ?? '').trim().toLowerCase();
    if (key && !map.has(key)) map.set(key, item);
  }
  return map;
}

function bestSellersOf(sales, catalogue) {
  const byName = new Map();
  for (const sale of sales) {
    for (const line of saleLines(sale, catalogue.keys())) {
      const item = catalogue.get(line.name.trim().toLowerCase());
      let entry = byName.get(line.name);
      if (!entry) {
        entry = { name: line.name, sku: line.sku || item?.sku || '—', quantitySold: 0, revenue: 0, cost: 0 };
        byName.set(line.name, entry);
      }
      entry.quantitySold += line.qty;
      entry.revenue += line.qty * line.price;
      entry.cost += line.qty * (line.cost || num(item?.cost_price));
    }
  }
  return [...byName.values()].sort((a, b) => b.revenue - a.revenue);
}

function byBranch(rows) {
  const map = new Map();
  for (const r of rows) {
    const key = String(r?.branch_id ?? '');
    if (!map.has(key)) map.set(key, []);
    map.get(key).push(r);
  }
  return (id) => map.get(String(id)) ?? [];
}

function branchPerformanceOf(branches, rows, totalSales, now) {
  const salesOf = byBranch(rows.sales);
  const expensesOf = byBranch(rows.expenses);
  const returnsOf = byBranch(rows.returns);
  const tasksOf = byBranch(rows.tasks);
  const shiftsOf = byBranch(rows.shifts);
  return branches.map((b) => {
    const sales = salesOf(b.id);
    const revenue = sum(sales, (s) => num(s.amount));
    const expenses = sum(expensesOf(b.id), (e) => num(e.amount));
    const refunds = sum(returnsOf(b.id), refundOf);
    const grossProfit = grossProfitOf(sales);
    // what the branch earned: its sales' profit (takings less the cost of the goods), less costs and refunds
    const profit = grossProfit - expenses - refunds;
    const tasks = tasksOf(b.id);
    const completedTasks = tasks.filter((t) => t.status === 'completed').length;
    const shifts = shiftsOf(b.id);
    const people = new Set(shifts.flatMap(shiftStaff));
    return {
      id: b.id,
      name: b.name || 'Branch',
      location: b.location || b.address || '—',
      created_at: b.created_at ?? null,
      openingDateFormatted: reportDate(b.created_at),
      operatingAge: operatingAge(b.created_at, now),
      managerName: b.manager_name || b.manager || 'Manager',
      transactionsCount: sales.length,
      revenue, expenses, refunds, grossProfit, profit,
      profitMargin: percent1(profit, revenue),
      profitContribution: percent1(revenue, totalSales),
      avgTicket: ratio(revenue, sales.length),
      completedTasks,
      totalTasks: tasks.length,
      taskCompletionRate: tasks.length ? Math.round((completedTasks / tasks.length) * 100) : 100,
      activeStaffCount: people.size || shifts.length,
    };
  }).sort((a, b) => b.revenue - a.revenue);
}

function staffPerformanceOf(sales, branchMap) {
  const byName = new Map();
  for (const s of sales) {
    const name = s.staff_name || s.cashier_name || 'Unassigned Staff';
    let entry = byName.get(name);
    if (!entry) {
      entry = { name, branchName: branchMap.get(String(s.branch_id))?.name || 'Main Store', transactions: 0, totalSales: 0 };
      byName.set(name, entry);
    }
    entry.transactions += 1;
    entry.totalSales += num(s.amount);
  }
  return [...byName.values()].sort((a, b) => b.totalSales - a.totalSales);
}

/**
 * The report data set: the request, the branches, the rows and every
 * figure the documents print. `rows` holds the lists as read.
 */
export function computeReportData(request, branches, rows, now = new Date()) {
  const list = (k) => (Array.isArray(rows[k]) ? rows[k] : []);
  const r = {
    sales: list('sales'), expenses: list('expenses'), returns: list('returns'), centralItems: list('centralItems'),
    branchInventory: list('branchInventory'), movements: list('movements'), shifts: list('shifts'), tasks: list('tasks'), loans: list('loans'),
  };
  const branchMap = new Map(branches.map((b) => [String(b.id), b]));
  const totalSales = sum(r.sales, (s) => num(s.amount));
  const totalExpenses = sum(r.expenses, (e) => num(e.amount));
  const totalRefunds = sum(r.returns, refundOf);
  // Net profit counts the cost of the goods sold: the sales' gross profit
  // (each sale's own), less expenses and refunds.
  const grossProfit = grossProfitOf(r.sales);
  const netProfit = grossProfit - totalExpenses - totalRefunds;
  const mainStoreValuation = sum(r.centralItems, (c) => num(c.cost_price) * num(c.main_store_stock));
  const branchStockValuation = sum(r.branchInventory, (i) => num(i.cost_price || i.price || i.retail_price) * num(i.quantity));
  const paymentMethods = {};
  for (const s of r.sales) {
    const key = String(paymentOf(s)).toLowerCase();
    paymentMethods[key] = (paymentMethods[key] ?? 0) + num(s.amount);
  }
  const ofType = (type) => r.movements.filter((m) => m.movement_type === type);
  const branchId = request.branchId ?? 'all';
  return {
    ...request,
    scope: request.scope ?? 'owner',
    branchId,
    selectedBranch: branchId !== 'all' ? branchMap.get(String(branchId)) ?? null : null,
    branches, branchMap,
    ...r,
    totalSales, totalExpenses, totalRefunds, grossProfit, netProfit,
    profitMargin: percent1(netProfit, totalSales),
    mainStoreValuation, branchStockValuation,
    totalInventoryValuation: mainStoreValuation + branchStockValuation,
    paymentMethods,
    bestSellers: bestSellersOf(r.sales, catalogueByName([...r.branchInventory, ...r.centralItems])),
    branchPerformance: branchPerformanceOf(branches, r, totalSales, now),
    staffPerformance: staffPerformanceOf(r.sales, branchMap),
    purchasesList: r.movements.filter(isPurchaseMovement),
    dispatchesList: ofType('dispatch'),
    branchSalesList: ofType('sale'),
  };
}

/** Whether a data set is about one branch (branch scope or a chosen branch). */
export const isOneBranch = (data) => data.scope === 'branch' || (data.branchId && data.branchId !== 'all');

export const branchNameOf = (data, id) => data.branchMap?.get(String(id))?.name;
