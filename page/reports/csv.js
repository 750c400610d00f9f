// Report CSV files: the whole data set, uncapped. Text fields are quoted
// (inner quotes doubled) so commas, quotes, "#" and line breaks in names
// and notes stay inside their field; numbers are written as they are so a
// spreadsheet reads them as numbers.
import { saveFile } from '../shell/ui/save-file.js';
import { canonicalReportId } from './catalogue.js';
import { saleLines, linesText } from './sale-lines.js';
import {
  customerOf, receiptOf, paymentOf, refundOf, loanFigures, itemPrice, itemMinimum, isOneBranch, branchNameOf,
} from './compute.js';
import { purchaseCost, dispatchValue, dispatchUnitPrice } from './sections.js';
import { num, ratio, reportDate, reportTime } from './text.js';
import { currencyCode } from '../shell/ui/format.js';

/** One CSV field: finite numbers bare, everything else quoted. */
export function csvField(value) {
  if (typeof value === 'number' && Number.isFinite(value)) return String(value);
  return `"${String(value ?? '').replace(/"/g, '""')}"`;
}

// Columns that hold money, by their heading; counts, quantities and
// percentages are not money even when their heading says "total".
const MONEY = /price|amount|valu|revenue|expense|profit|cost|ticket|balance|repaid|principal|paid|refund|spent|sales|purchase|payroll|salary|total/i;
const NOT_MONEY = /qty|quantity|count|units|%|transactions|items|threshold|days/i;
export const isMoneyColumn = (heading) => MONEY.test(heading) && !NOT_MONEY.test(heading);

/** The minor-unit digits of a currency (2 for TZS and USD, 0 for UGX). */
export function currencyDecimals(code) {
  try {
    return new Intl.NumberFormat('en', { style: 'currency', currency: code }).resolvedOptions().maximumFractionDigits;
  } catch {
    return 2;
  }
}

const roundTo = (n, digits) => { const f = 10 ** digits; return Math.round((n + Number.EPSILON * Math.sign(n)) * f) / f; };

/**
 * The file's text. Money columns are rounded to the currency's decimals
 * (sums and averages carry binary fractions such as 9066.666666666666);
 * other numbers keep at most four decimals.
 */
export function csvText(header, rows, code = currencyCode()) {
  const digits = header.map((h) => (isMoneyColumn(String(h)) ? currencyDecimals(code) : 4));
  const tidy = (r) => r.map((v, i) => (typeof v === 'number' && Number.isFinite(v) ? roundTo(v, digits[i] ?? 4) : v));
  return [header, ...rows.map(tidy)].map((r) => r.map(csvField).join(',')).join('\n');
}

/** { header, rows } of a report's CSV file. */
export function reportCsvTable(reportId, d) {
  const branch = (id) => branchNameOf(d, id) || 'Branch';
  switch (canonicalReportId(reportId)) {
    case 'expenses':
      return {
        header: ['Date', 'Branch', 'Category', 'Description', 'Amount'],
        rows: d.expenses.map((e) => [reportDate(e.created_at), branch(e.branch_id), e.category || 'General', e.description || e.notes || '', num(e.amount)]),
      };
    case 'inventory':
      return {
        header: ['SKU', 'Item Name', 'Category', 'Branch', 'Quantity On Hand', 'Min Threshold', 'Unit Price', 'Total Valuation'],
        rows: d.branchInventory.map((i) => [i.sku || '—', i.name ?? '', i.category || 'General', branch(i.branch_id), num(i.quantity),
          itemMinimum(i), itemPrice(i), num(i.quantity) * itemPrice(i)]),
      };
    case 'loans':
      return {
        header: ['Date', 'Branch', 'Borrower / Party', 'Type', 'Principal Amount', 'Repaid Amount', 'Remaining Balance', 'Notes'],
        rows: d.loans.map((l) => {
          const f = loanFigures(l);
          return [reportDate(l.created_at), branch(l.branch_id), l.party || l.borrower_name || '—', l.type || 'Loan', f.principal, f.repaid, f.balance, l.notes || ''];
        }),
      };
    case 'financial_pl':
    case 'branch_performance':
      return {
        header: ['Branch Name', 'Opening Date', 'Location', 'Gross Revenue', 'Expenses', 'Net Profit', 'Profit Margin %', 'Transactions Count', 'Avg Ticket'],
        rows: d.branchPerformance.map((b) => [b.name, b.openingDateFormatted, b.location, b.revenue, b.expenses, b.profit, `${b.profitMargin}%`,
          b.transactionsCount, b.avgTicket]),
      };
    case 'stock_flow':
    case 'best_sellers':
      return {
        header: ['Product Name', 'SKU', 'Units Sold', 'Revenue Generated', 'Cost Price Value', 'Gross Profit'],
        rows: d.bestSellers.map((b) => [b.name, b.sku, b.quantitySold, b.revenue, b.cost, b.revenue - b.cost]),
      };
    case 'stock_purchases':
      return {
        header: ['Date', 'Item Name', 'Supplier / Notes', 'Quantity', 'Cost Price', 'Total Cost'],
        rows: d.purchasesList.map((m) => [reportDate(m.created_at), m.item_name || '', m.notes || '', num(m.quantity), num(m.cost_price ?? m.unit_cost), purchaseCost(m)]),
      };
    case 'stock_dispatches':
      return {
        header: ['Date', 'Item Name', 'Destination Branch', 'Quantity', 'Retail Price', 'Total Retail Value'],
        rows: d.dispatchesList.map((m) => [reportDate(m.created_at), m.item_name || '', branch(m.destination_branch_id || m.branch_id), num(m.quantity),
          dispatchUnitPrice(m), dispatchValue(m)]),
      };
    case 'returns_refunds':
      return {
        header: ['Date', 'Branch', 'Item Name', 'Quantity', 'Reason', 'Refund Amount'],
        rows: d.returns.map((r) => [reportDate(r.created_at), branch(r.branch_id), r.item_name || '', num(r.quantity) || 1, r.reason || '', refundOf(r)]),
      };
    case 'staff_productivity':
      return {
        header: ['Staff Name', 'Branch', 'Sales Transactions', 'Total Sales Handled', 'Average Ticket'],
        rows: d.staffPerformance.map((s) => [s.name, s.branchName, s.transactions, s.totalSales, ratio(s.totalSales, s.transactions)]),
      };
    default:
      if (isOneBranch(d)) {
        return {
          header: ['Date & Time', 'Receipt #', 'Customer Name', 'Items / Products Sold', 'Total Quantity', 'Unit Price', 'Total Sales Revenue'],
          rows: d.sales.map((s) => {
            const lines = saleLines(s);
            return [`${reportDate(s.created_at)} ${reportTime(s.created_at)}`, receiptOf(s) || '—', customerOf(s) || 'Walk-in Customer',
              linesText(lines, '; '), lines.reduce((q, l) => q + l.qty, 0), lines.length ? lines[0].price : num(s.amount), num(s.amount)];
          }),
        };
      }
      return {
        header: ['Date', 'Branch', 'Customer', 'Payment Method', 'Status', 'Amount'],
        rows: d.sales.map((s) => [reportDate(s.created_at), branchNameOf(d, s.branch_id) || 'Main', customerOf(s) || 'Walk-in', paymentOf(s),
          s.status || 'Completed', num(s.amount)]),
      };
  }
}

/** File name of a report CSV file. */
export const reportCsvName = (reportId, now = Date.now()) => `orv_${reportId}_report_${now}.csv`;

/** Makes and saves a report's CSV file; returns its name. */
export async function exportReportCsv(reportId, request = {}) {
  // The data layer is loaded here, not at the top, so the table rules above
  // stay usable without a backend client (tests, scripts).
  const { fetchReportData } = await import('./data.js');
  const data = await fetchReportData(request);
  const { header, rows } = reportCsvTable(reportId, data);
  const name = reportCsvName(reportId);
  saveFile(new Blob([csvText(header, rows)], { type: 'text/csv;charset=utf-8' }), name);
  return name;
}
