// What each report prints: its four figure cards and its sections of
// ruled tables. Plain descriptions ({ title, columns, rows, empty, ... })
// that pdf.js lays out; the figures come from the data set.
import { fmt } from '../shell/ui/format.js';
import { saleLines, linesText } from './sale-lines.js';
import {
  customerOf, paymentOf, refundOf, loanFigures, itemPrice, itemMinimum, isOneBranch, branchNameOf,
} from './compute.js';
import { canonicalReportId } from './catalogue.js';
import { num, ratio, percent1, reportDate, reportTime, clip } from './text.js';

const money = (v) => fmt.currency(v);
const count = (v) => fmt.number(v);
const sum = (rows, pick) => rows.reduce((s, r) => s + pick(r), 0);

export const purchaseCost = (m) => num(m.total_cost) || num(m.cost_price) * num(m.quantity);
export const dispatchValue = (m) => num(m.total_selling) || num(m.retail_price ?? m.price) * num(m.quantity);
/**
 * The retail price of one dispatched unit. The dispatch movement keeps the
 * line's retail value (total_selling), not a unit price, so the price is
 * that value per unit when no price was stored.
 */
export const dispatchUnitPrice = (m) => num(m.retail_price ?? m.price) || (num(m.quantity) ? num(m.total_selling) / num(m.quantity) : 0);

/** Expenses summed by category (upper case, "GENERAL" when missing), largest first. */
export function expenseCategories(expenses) {
  const map = new Map();
  for (const e of expenses) {
    const key = String(e.category || 'General').toUpperCase();
    const entry = map.get(key) ?? { category: key, count: 0, total: 0 };
    entry.count += 1;
    entry.total += num(e.amount);
    map.set(key, entry);
  }
  return [...map.values()].sort((a, b) => b.total - a.total);
}

const card = (label, value, sub) => ({ label, value, sub });

/** The four figure cards of a report. */
export function reportCards(reportId, d) {
  const id = canonicalReportId(reportId);
  const n = d.sales.length;
  switch (id) {
    case 'sales_invoices': {
      const status = (s) => String(s.status ?? '').toLowerCase();
      const settled = sum(d.sales.filter((s) => ['completed', 'paid'].includes(status(s))), (s) => num(s.amount));
      const pending = sum(d.sales.filter((s) => ['pending', 'credit'].includes(status(s))), (s) => num(s.amount));
      return [
        card('GROSS SALES REVENUE', money(d.totalSales), `${count(n)} transactions`),
        card('AVERAGE TICKET SIZE', money(ratio(d.totalSales, n)), 'Per customer checkout'),
        card('SETTLED COLLECTIONS', money(settled || d.totalSales), 'Completed receipts'),
        card('CREDIT / PENDING', money(pending), 'Unpaid / invoices'),
      ];
    }
    case 'expenses': {
      const top = expenseCategories(d.expenses)[0];
      return [
        card('TOTAL EXPENSES', money(d.totalExpenses), `${count(d.expenses.length)} expense records`),
        card('TOP EXPENSE CATEGORY', top ? clip(top.category, 16) : 'NONE', money(top?.total ?? 0)),
        card('AVG EXPENSE VOUCHER', money(ratio(d.totalExpenses, d.expenses.length)), 'Per recorded entry'),
        card('EXPENSE / SALES', `${percent1(d.totalExpenses, d.totalSales)}%`, 'Of gross revenue'),
      ];
    }
    case 'inventory': {
      const items = d.branchInventory;
      return [
        card('STOCK ASSET VALUATION', money(d.branchStockValuation || d.totalInventoryValuation), 'Current retail valuation'),
        card('TOTAL ACTIVE SKUS', `${count(items.length || d.centralItems.length)} SKUs`, 'Product catalog'),
        card('UNITS ON HAND', `${count(sum(items, (i) => num(i.quantity)))} units`, 'Physical stock'),
        card('LOW STOCK WARNINGS', `${count(items.filter((i) => num(i.quantity) <= itemMinimum(i)).length)} items`, 'At / below threshold'),
      ];
    }
    case 'stock_purchases': {
      const p = d.purchasesList;
      const spent = sum(p, purchaseCost);
      return [
        card('PURCHASE EXPENDITURE', money(spent), `${count(p.length)} supplier orders`),
        card('UNITS RESTOCKED', `${count(sum(p, (m) => num(m.quantity)))} units`, 'Intake to warehouse'),
        card('AVG PURCHASE BATCH', money(ratio(spent, p.length)), 'Per supplier order'),
        card('RESTOCK ORDERS', `${count(p.length)} orders`, 'Chronological entries'),
      ];
    }
    case 'stock_dispatches': {
      const x = d.dispatchesList;
      const value = sum(x, dispatchValue);
      return [
        card('DISPATCH RETAIL VALUE', money(value), `${count(x.length)} shipments`),
        card('UNITS DISPATCHED', `${count(sum(x, (m) => num(m.quantity)))} units`, 'Transferred out'),
        card('AVG SHIPMENT VALUE', money(ratio(value, x.length)), 'Per transfer batch'),
        card('OUTLET TRANSFERS', `${count(x.length)} shipments`, 'Logistics transfers'),
      ];
    }
    case 'best_sellers': {
      const top = d.bestSellers[0];
      return [
        card('TOP PERFORMER', top ? clip(top.name, 16) : 'None', `${count(top?.quantitySold ?? 0)} units sold`),
        card('TOP PRODUCT REVENUE', money(top?.revenue ?? 0), 'Lead product revenue'),
        card('TOTAL UNITS SOLD', `${count(sum(d.bestSellers, (b) => b.quantitySold))} units`, 'All catalog items'),
        card('EST. GROSS MARGIN', money(sum(d.bestSellers, (b) => b.revenue - b.cost)), 'Sales revenue minus cost'),
      ];
    }
    case 'loans': {
      const figures = d.loans.map(loanFigures);
      const principal = sum(figures, (f) => f.principal);
      const repaid = sum(figures, (f) => f.repaid);
      return [
        card('TOTAL LOAN PORTFOLIO', money(principal), `${count(d.loans.length)} loan accounts`),
        card('OUTSTANDING BALANCE', money(principal - repaid), 'Remaining to collect'),
        card('REPAYMENTS COLLECTED', money(repaid), 'Settled to date'),
        card('LOAN ACCOUNTS', `${count(d.loans.length)} records`, 'Active contracts'),
      ];
    }
    case 'returns_refunds':
      return [
        card('TOTAL REFUNDS PAID', money(d.totalRefunds), 'Refund disbursements'),
        card('RETURNED UNITS', `${count(sum(d.returns, (r) => num(r.quantity) || 1))} items`, 'Returned to branch'),
        card('RETURN RATE', `${percent1(d.returns.length, n)}%`, 'Of completed sales'),
        card('AUDITED RETURNS', `${count(d.returns.length)} cases`, 'Logged claims'),
      ];
    case 'staff_productivity': {
      const top = d.staffPerformance[0];
      return [
        card('ACTIVE SALES STAFF', `${count(d.staffPerformance.length)} staff`, 'Assigned personnel'),
        card('HANDLED SALES VOLUME', money(d.totalSales), 'Across all shifts'),
        card('CHECKOUT ORDERS', `${count(n)} orders`, 'Completed tickets'),
        card('TOP CASHIER', top ? clip(top.name, 16) : 'None', money(top?.totalSales ?? 0)),
      ];
    }
    case 'branch_performance': {
      const done = sum(d.branchPerformance, (b) => b.completedTasks);
      const all = sum(d.branchPerformance, (b) => b.totalTasks);
      return [
        card('ACTIVE LOCATIONS', `${count(d.branches.length)} branches`, 'Operating network'),
        card('COMBINED FLEET SALES', money(d.totalSales), 'All branch locations'),
        card('AVG BRANCH SALES', money(ratio(d.totalSales, d.branches.length)), 'Per outlet average'),
        card('TASK COMPLETION RATE', `${all ? Math.round((done / all) * 100) : 100}%`, 'Operational output'),
      ];
    }
    case 'stock_flow':
      return [
        card('SUPPLIER RESTOCKS', money(sum(d.purchasesList, purchaseCost)), `${count(d.purchasesList.length)} intake batches`),
        card('BRANCH DISPATCHES', money(sum(d.dispatchesList, dispatchValue)), `${count(d.dispatchesList.length)} transfer shipments`),
        card('TOTAL STOCK VALUE', money(d.totalInventoryValuation), 'Warehouse + Branches'),
        card('MANAGED CATALOG', `${count(d.centralItems.length || d.branchInventory.length)} SKUs`, 'Registered products'),
      ];
    default:
      return [
        card('GROSS REVENUE', money(d.totalSales), `${count(n)} transactions`),
        card('TOTAL EXPENSES', money(d.totalExpenses), `${count(d.expenses.length)} records`),
        card('NET PROFIT', money(d.netProfit), `${d.profitMargin}% margin`),
        card('STOCK VALUATION', money(d.totalInventoryValuation), 'Warehouse + Branches'),
      ];
  }
}

// A column: [heading, width in mm, alignment L/C/R, bold].
const col = (head, width, align = 'L', bold = false) => ({ head, width, align, bold });
const branchName = (d, id, fallback) => branchNameOf(d, id) || fallback;

function paymentChannels(d, title) {
  const entries = Object.entries(d.paymentMethods);
  return {
    title,
    columns: [col('Payment Channel / Method', 70), col('Total Collected', 55, 'R', true), col('Percentage of Total Revenue', 57, 'C')],
    rows: entries.length
      ? entries.map(([method, amount]) => [method.toUpperCase(), money(amount), `${percent1(amount, d.totalSales)}%`])
      : [['CASH', money(0), '0.0%']],
    breakIfLess: 35,
  };
}

function expenseSections(d) {
  const cats = expenseCategories(d.expenses);
  const desc = (e) => e.description || e.notes || 'Expense record';
  const cat = (e) => String(e.category || 'General').toUpperCase();
  const one = isOneBranch(d);
  return [
    {
      title: '1. Operational Expenses by Category',
      columns: [col('Expense Category', 70), col('Voucher Count', 32, 'C'), col('Total Spent', 45, 'R', true), col('% Share of Expenses', 35, 'C')],
      rows: cats.map((c) => [c.category, count(c.count), money(c.total), `${percent1(c.total, d.totalExpenses)}%`]),
      total: ['TOTAL OPERATIONAL EXPENSES', count(d.expenses.length), money(d.totalExpenses), '100.0%'],
      empty: 'No expense records in this timeframe',
    },
    one ? {
      title: '2. Itemized Operational Expense Records',
      columns: [col('Date', 26, 'C'), col('Category', 38), col('Description / Details', 88), col('Amount Spent', 30, 'R', true)],
      rows: d.expenses.slice(0, 40).map((e) => [reportDate(e.created_at), cat(e), desc(e), money(e.amount)]),
      empty: 'No expense records in this timeframe', breakIfLess: 35,
    } : {
      title: '2. Itemized Operational Expense Records',
      columns: [col('Date', 22, 'C'), col('Branch', 32), col('Category', 32), col('Description / Details', 64), col('Amount', 32, 'R', true)],
      rows: d.expenses.slice(0, 35).map((e) => [reportDate(e.created_at), branchName(d, e.branch_id, 'Branch'), cat(e), desc(e), money(e.amount)]),
      empty: 'No expense records in this timeframe', breakIfLess: 35,
    },
  ];
}

export function stockStatus(item) {
  const q = num(item.quantity);
  if (q <= 0) return 'Out of Stock';
  return q <= itemMinimum(item) ? 'Low Stock' : 'In Stock';
}

const inventorySection = (d) => ({
  title: '1. Current Stock Inventory & Asset Valuations',
  columns: [col('SKU Code', 24), col('Product Name', 44), col('Category', 24), col('In-Stock', 16, 'C'), col('Safety Min', 16, 'C'),
    col('Unit Price', 22, 'R'), col('Total Valuation', 24, 'R', true), col('Status', 18, 'C')],
  rows: d.branchInventory.slice(0, 40).map((i) => [i.sku || '—', i.name, i.category || 'General', count(i.quantity), count(itemMinimum(i)),
    money(itemPrice(i)), money(num(i.quantity) * itemPrice(i)), stockStatus(i)]),
  empty: 'No inventory items found',
});

const loansSection = (d) => ({
  title: '1. Loans, Borrowings & Credit Liabilities Ledger',
  columns: [col('Date', 20, 'C'), col('Branch', 26), col('Borrower / Party', 32), col('Type', 18, 'C'), col('Principal', 22, 'R'),
    col('Repaid', 22, 'R'), col('Balance', 24, 'R', true), col('Notes / Status', 24)],
  rows: d.loans.slice(0, 35).map((l) => {
    const f = loanFigures(l);
    return [reportDate(l.created_at), branchName(d, l.branch_id, 'Branch'), l.party || l.borrower_name || 'Counterparty',
      String(l.type || 'Loan').replace(/_/g, ' ').toUpperCase(), money(f.principal), money(f.repaid), money(f.balance), l.notes || l.status || 'Active'];
  }),
  empty: 'No loan accounts recorded',
});

const plSections = (d) => [
  {
    title: '1. Branch-by-Branch Financial Performance',
    columns: [col('Branch', 42), col('Opened Date', 24, 'C'), col('Gross Revenue', 28, 'R'), col('Expenses', 25, 'R'),
      col('Net Profit', 28, 'R', true), col('Margin', 18, 'C'), col('Share', 17, 'C')],
    rows: d.branchPerformance.map((b, i) => [`${i + 1}. ${b.name}`, b.openingDateFormatted, money(b.revenue), money(b.expenses),
      money(b.profit), `${b.profitMargin}%`, `${b.profitContribution}%`]),
    total: ['CONSOLIDATED TOTAL', '—', money(d.totalSales), money(d.totalExpenses), money(d.netProfit), `${d.profitMargin}%`, '100.0%'],
    empty: 'No branch records',
  },
  paymentChannels(d, '2. Revenue by Payment Channel'),
];

const scorecardSection = (d, newPage) => ({
  title: 'Branch Operations, Manager Output & Scorecard',
  columns: [col('Branch Location', 36), col('Operating Span', 26, 'C'), col('Branch Manager', 30), col('Trans.', 16, 'C'),
    col('Avg Ticket', 24, 'R'), col('Task Completion', 26, 'C'), col('Total Sales', 24, 'R', true)],
  rows: d.branchPerformance.map((b) => [b.name, b.operatingAge || b.openingDateFormatted, b.managerName, count(b.transactionsCount),
    money(b.avgTicket), `${b.completedTasks} / ${b.totalTasks} (${b.taskCompletionRate}%)`, money(b.revenue)]),
  empty: 'No branch records', newPage,
});

const purchasesSection = (d, newPage) => ({
  title: 'Central Main Store Purchases & Restocks (Traceable Supplier Intake)',
  columns: [col('Date', 22, 'C'), col('Product / Item Name', 50), col('Source / Notes', 40), col('Qty Bought', 20, 'C'),
    col('Unit Cost', 25, 'R'), col('Total Cost Value', 25, 'R', true)],
  rows: d.purchasesList.slice(0, 25).map((m) => [reportDate(m.created_at), m.item_name || 'Stock Item', m.notes || 'Central Supplier Intake',
    count(m.quantity), money(m.cost_price ?? m.unit_cost), money(purchaseCost(m))]),
  empty: 'No purchase records in this period', newPage,
});

const dispatchesSection = (d) => ({
  title: 'Stock Dispatches (Flow from Main Store -> Destination Branches)',
  columns: [col('Date', 22, 'C'), col('Product Name', 50), col('Dispatch Route', 40), col('Qty Dispatched', 20, 'C'),
    col('Retail Price', 25, 'R'), col('Expected Sales Value', 25, 'R', true)],
  rows: d.dispatchesList.slice(0, 25).map((m) => [reportDate(m.created_at), m.item_name || 'Dispatched Item',
    `Main Store → ${branchName(d, m.destination_branch_id || m.branch_id, 'Branch')}`, count(m.quantity),
    money(dispatchUnitPrice(m)), money(dispatchValue(m))]),
  empty: 'No stock dispatches in this period', breakIfLess: 40,
});

const bestSellersSection = (d) => ({
  title: 'Top Performing Stock Catalogs (Sales Volume & Revenue Drivers)',
  columns: [col('Product Catalog', 60), col('SKU Code', 30, 'C'), col('Units Sold', 24, 'C'), col('Total Revenue Generated', 34, 'R'),
    col('Estimated Gross Profit', 34, 'R', true)],
  rows: d.bestSellers.slice(0, 20).map((b, i) => [`${i + 1}. ${b.name}`, b.sku, count(b.quantitySold), money(b.revenue), money(b.revenue - b.cost)]),
  empty: 'No sales in this timeframe', breakIfLess: 40,
});

function salesSection(d, breakIfLess) {
  const title = 'Customer Sales, Invoicing & Transactions Audit Log';
  if (isOneBranch(d)) {
    return {
      title, breakIfLess,
      columns: [col('Date / Time', 26, 'C'), col('Customer / Entity', 36), col('Items / Products Sold', 62), col('Qty', 14, 'C'),
        col('Unit Price', 22, 'R'), col('Total Sales Price', 22, 'R', true)],
      rows: d.sales.slice(0, 45).map((s) => {
        const lines = saleLines(s);
        return [`${reportDate(s.created_at)} ${reportTime(s.created_at)}`, customerOf(s) || 'Walk-in Customer',
          lines.length ? linesText(lines) : (s.item_name || 'Retail Item'), count(lines.reduce((q, l) => q + l.qty, 0) || 1),
          money(lines.length ? lines[0].price : s.amount), money(s.amount)];
      }),
      empty: 'No sales transactions in this period',
    };
  }
  return {
    title, breakIfLess,
    columns: [col('Date', 22, 'C'), col('Branch', 32), col('Customer / Entity', 50), col('Payment Method', 28, 'C'), col('Status', 22, 'C'),
      col('Transaction Amount', 28, 'R', true)],
    rows: d.sales.slice(0, 30).map((s) => [reportDate(s.created_at), branchName(d, s.branch_id, 'Store'), customerOf(s) || 'Walk-in Customer',
      String(paymentOf(s)).toUpperCase(), s.status || 'Completed', money(s.amount)]),
    empty: 'No sales transactions in this period',
  };
}

const returnsSection = (d) => ({
  title: 'Product Returns & Refund Ledger',
  columns: [col('Date', 22, 'C'), col('Branch', 35), col('Returned Item', 50), col('Qty', 15, 'C'), col('Return Reason', 35),
    col('Refunded Amount', 25, 'R', true)],
  rows: d.returns.slice(0, 30).map((r) => [reportDate(r.created_at), branchName(d, r.branch_id, 'Branch'), r.item_name || 'Returned Item',
    count(num(r.quantity) || 1), r.reason || 'Not specified', money(refundOf(r))]),
  empty: 'No returns recorded in this period',
});

const staffSection = (d, breakIfLess) => ({
  title: 'Staff Productivity & Cashier Sales Performance',
  columns: [col('Staff / Cashier Name', 45), col('Assigned Branch', 40), col('Sales Count', 25, 'C'), col('Total Volume Handled', 36, 'R', true),
    col('Average Transaction Size', 36, 'R')],
  rows: d.staffPerformance.map((s, i) => [`${i + 1}. ${s.name}`, s.branchName, count(s.transactions), money(s.totalSales),
    money(ratio(s.totalSales, s.transactions))]),
  empty: 'No staff transactions recorded', breakIfLess,
});

/** The sections of a report in page order. */
export function reportSections(reportId, d) {
  switch (canonicalReportId(reportId)) {
    case 'expenses': return expenseSections(d);
    case 'inventory': return [inventorySection(d)];
    case 'loans': return [loansSection(d)];
    case 'financial_pl': return plSections(d);
    case 'branch_performance': return [scorecardSection(d, false)];
    case 'stock_flow': return [purchasesSection(d, false), dispatchesSection(d), bestSellersSection(d)];
    case 'stock_purchases': return [purchasesSection(d, false)];
    case 'stock_dispatches': return [dispatchesSection(d)];
    case 'best_sellers': return [bestSellersSection(d)];
    case 'sales_invoices': return [salesSection(d), paymentChannels(d, 'Revenue Collected by Payment Channel')];
    case 'returns_refunds': return [returnsSection(d)];
    case 'staff_productivity': return [staffSection(d)];
    // The dossier binds everything its description promises: P&L, the
    // scorecards, the stock flow, the sales log and the staff figures.
    case 'consolidated_full': return [
      ...plSections(d), scorecardSection(d, true), purchasesSection(d, true), dispatchesSection(d), bestSellersSection(d),
      salesSection(d, 35), staffSection(d, 35),
    ];
    default: return [];
  }
}
