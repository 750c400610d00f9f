// The hub's on-screen preview of the chosen report: a few rows of its main
// tables, drawn from the same data set the files are made from.
import { el, t, fmt } from '../../shell/ui/index.js';
import { reportDate } from '../../reports/text.js';
import { customerOf, paymentOf, branchNameOf } from '../../reports/compute.js';
import { dispatchValue, dispatchUnitPrice } from '../../reports/sections.js';

function table(headings, rows, emptyText, { total } = {}) {
  const head = el('tr', { children: headings.map((h) => el('th', { className: 'px-3 py-2 text-left text-xs font-semibold uppercase text-slate-600 dark:text-slate-300', text: h })) });
  const body = rows.length
    ? rows.map((r) => el('tr', { className: 'border-t border-slate-100 dark:border-slate-800', children: r.map((c) => el('td', { className: 'px-3 py-2 text-sm', text: c })) }))
    : [el('tr', { children: [el('td', { className: 'px-3 py-6 text-center text-sm text-slate-600 dark:text-slate-300', text: emptyText, attrs: { colspan: headings.length } })] })];
  if (rows.length && total) body.push(el('tr', { className: 'border-t-2 border-slate-300 font-bold', attrs: { 'data-total-row': '' }, children: total.map((c) => el('td', { className: 'px-3 py-2 text-sm', text: c })) }));
  return el('div', { className: 'overflow-x-auto', children: [el('table', { className: 'min-w-full', children: [el('thead', { children: [head] }), el('tbody', { children: body })] })] });
}

function card(title, note, content) {
  return el('section', { className: 'orv-card space-y-3', attrs: { 'data-preview-section': title }, children: [
    el('div', { children: [
      el('h3', { className: 'text-base font-bold text-slate-900 dark:text-white', text: title }),
      note ? el('p', { className: 'text-xs text-slate-600 dark:text-slate-300', text: note }) : null,
    ] }),
    content,
  ] });
}

/** The preview nodes of a report type (none for expenses). */
export function previewOf(type, d) {
  const money = (v) => fmt.currency(v);
  switch (type) {
    case 'financial_pl':
    case 'consolidated_full':
      return [card(t('rep_pv_pl', 'Branch-by-Branch Financial Performance (P&L)'), t('rep_pv_pl_note', 'Breakdown of gross revenue, operational expenses, net profit, and profit share'),
        table([t('rep_col_branch_name', 'Branch Name'), t('rep_col_opened', 'Opened Date'), t('rep_col_gross', 'Gross Revenue'), t('rep_col_expenses', 'Expenses'),
          t('rep_col_net', 'Net Profit'), t('rep_col_margin', 'Margin'), t('rep_col_share', 'Share')],
        d.sales.length || d.expenses.length ? d.branchPerformance.map((b) => [b.name, b.openingDateFormatted, money(b.revenue), money(b.expenses), money(b.profit), `${b.profitMargin}%`, `${b.profitContribution}%`]) : [],
        t('rep_pv_none_period', 'No transactions recorded in this period'),
        { total: [t('rep_consolidated_total', 'Consolidated Total'), '—', money(d.totalSales), money(d.totalExpenses), money(d.netProfit), `${d.profitMargin}%`, '100.0%'] }))];
    case 'branch_performance':
      return [card(t('rep_pv_ops', 'Branch Operations, Operating Age & Manager Performance'), t('rep_pv_ops_note', 'Tracking branch launch dates, manager productivity, average ticket sizes, and task execution'),
        table([t('rep_col_location', 'Branch Location'), t('rep_col_age', 'Operating Age'), t('rep_col_manager', 'Branch Manager'), t('rep_col_transactions', 'Transactions'),
          t('rep_col_avg_ticket', 'Avg Ticket'), t('rep_col_tasks', 'Tasks Completed'), t('rep_col_total_revenue', 'Total Revenue')],
        d.branchPerformance.map((b) => [b.name, b.operatingAge, b.managerName, fmt.number(b.transactionsCount), money(b.avgTicket),
          `${b.completedTasks}/${b.totalTasks} (${b.taskCompletionRate}%)`, money(b.revenue)]),
        t('rep_pv_none_period', 'No transactions recorded in this period')))];
    case 'stock_flow':
      return [
        card(t('rep_pv_top', 'Top Performing Products (Volume & Revenue Drivers)'), '',
          table([t('rep_col_product', 'Product'), t('rep_col_sku', 'SKU Code'), t('rep_col_units', 'Units Sold'), t('rep_col_revenue', 'Revenue Generated'), t('rep_col_margin_est', 'Estimated Gross Margin')],
            d.bestSellers.slice(0, 10).map((b, i) => [`${i + 1}. ${b.name}`, b.sku, `${fmt.number(b.quantitySold)} units`, money(b.revenue), money(b.revenue - b.cost)]),
            t('rep_pv_no_products', 'No product sales in this timeframe'))),
        card(t('rep_pv_dispatches', 'Stock Dispatches (Central Warehouse → Branch Flow)'), '',
          table([t('rep_col_date', 'Date'), t('rep_col_product_name', 'Product Name'), t('rep_col_route', 'Route'), t('rep_col_qty_dispatched', 'Qty Dispatched'),
            t('rep_col_retail_unit', 'Retail Unit Price'), t('rep_col_expected', 'Expected Sales Value')],
          d.dispatchesList.slice(0, 15).map((m) => [reportDate(m.created_at), m.item_name || 'Dispatched Item',
            `Main Store → ${branchNameOf(d, m.destination_branch_id || m.branch_id) || 'Branch'}`, fmt.number(m.quantity), money(dispatchUnitPrice(m)), money(dispatchValue(m))]),
          t('rep_pv_no_dispatches', 'No stock dispatches recorded in this period'))),
      ];
    case 'sales_invoices':
      return [card(t('rep_pv_sales', 'Customer Sales & Transactions Audit'), '',
        table([t('rep_col_date', 'Date'), t('rep_col_location', 'Branch Location'), t('rep_col_customer', 'Customer'), t('rep_col_payment', 'Payment Method'),
          t('rep_col_status', 'Status'), t('rep_col_amount', 'Amount')],
        d.sales.slice(0, 20).map((s) => [reportDate(s.created_at), branchNameOf(d, s.branch_id) || 'Store', customerOf(s) || 'Walk-in Customer',
          paymentOf(s), s.status || 'Completed', money(s.amount)]),
        t('rep_pv_no_tx', 'No transactions recorded')))];
    case 'staff_productivity':
      return [card(t('rep_pv_staff', 'Staff Productivity & Cashier Sales Performance'), '',
        table([t('rep_col_staff', 'Staff / Cashier Name'), t('rep_col_assigned', 'Assigned Branch'), t('rep_col_transactions', 'Transactions'),
          t('rep_col_handled', 'Total Sales Handled'), t('rep_col_avg_tx', 'Average Transaction')],
        d.staffPerformance.map((s, i) => [`${i + 1}. ${s.name}`, s.branchName, fmt.number(s.transactions), money(s.totalSales), money(s.transactions ? s.totalSales / s.transactions : 0)]),
        t('rep_pv_no_staff', 'No staff sales records found')))];
    default:
      return [];
  }
}
