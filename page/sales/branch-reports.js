// The branch's reports page (view `reports` of a branch manager): pick a
// report module and a timeframe, add remarks, and download the branch's
// PDF; "Select Reports" opens the download page with every report type as
// PDF or CSV for this branch. A branch session's reports are always of its
// own branch: the engine reads with the branch's id and the server's rules
// let a manager read no other branch's rows.
import { el, t, fmt, refreshIcons, showLoader, hideLoader, showToast, moduleOfflinePanel } from '../shell/ui/index.js';
import { drawsInMainArea, showView } from '../shell/ui/navigate.js';
import { statCard } from '../shell/ui/list-parts.js';
import { iconElement } from '../shell/ui/icons.js';
import { localDateString } from '../shell/ui/format.js';
import { state } from '../shell/state.js';
import { timeframeRange, presetRange } from '../reports/dates.js';
import { operatingAge } from '../reports/text.js';
import { pdfWithOverlay, csvFile, loadEngine } from '../finance/reports/actions.js';
import { dbSales } from '../data/db-sales.js';
import { paymentLabel } from './register/rules.js';
import { reportTarget, todayPercent, periodText, channelShares, expenseCategories, salesRow } from './branch-reports/figures.js';
import { openDownloadReportsModal, downloadSpecificReport, downloadSpecificReportCsv } from '../finance/reports/downloads.js';

const MODULES = [
  ['sales', 'sales_invoices', 'rep_mod_sales', 'Sales Report'],
  ['expenses', 'expenses', 'rep_mod_expenses', 'Expenses Report'],
  ['inventory', 'inventory', 'rep_mod_inventory', 'Inventory Report'],
  ['loans', 'loans', 'rep_mod_loans', 'Loans & Income Report'],
  ['income', 'financial_pl', 'rep_mod_income', 'Income Report'],
];

const TIMEFRAMES = [
  ['daily', 'rep_tf_daily', 'Daily (Today)'],
  ['weekly', 'rep_tf_weekly', 'Weekly (Last 7 Days)'],
  ['monthly', 'rep_tf_monthly', 'Monthly (Last 30 Days)'],
  ['all', 'rep_tf_all', 'All Time'],
  ['custom', 'rep_preset_custom', 'Custom Date Range'],
];

/** The engine's report id of a module (unknown modules make the sales report). */
const reportIdOf = (module) => MODULES.find(([m]) => m === module)?.[1] ?? 'sales_invoices';

const choice = { module: 'sales', timeframe: 'daily', notes: '' };

function labelled(label, control) {
  return el('label', { className: 'block space-y-1', children: [el('span', { className: 'text-xs font-semibold text-slate-600 dark:text-slate-300', text: label }), control] });
}

function selectOf(id, options, value) {
  const node = el('select', { className: 'orv-input w-full', attrs: { id } });
  for (const [v, text] of options) node.append(el('option', { text, attrs: { value: v } }));
  node.value = value;
  return node;
}

/** The download form's timeframe: a fixed one fills the date range with its days; custom keeps what is there. */
function toggleReportCustomDates(value) {
  choice.timeframe = value;
  const range = timeframeRange(value);
  if (range && document.getElementById('branchReportFrom')) {
    document.getElementById('branchReportFrom').value = range.from;
    document.getElementById('branchReportTo').value = range.to;
    // the screen above shows the same days as the files
    Object.assign(view, range, { preset: 'custom' });
    const preset = document.getElementById('branchReportPreset');
    if (preset) preset.value = 'custom';
    void refreshBranchReportsView();
  }
}

/** Makes the chosen module's PDF for the chosen timeframe. */
async function handleGeneratePDFReport(event) {
  event?.preventDefault?.();
  const today = localDateString(new Date());
  const range = timeframeRange(choice.timeframe) ?? {
    from: document.getElementById('branchReportFrom')?.value || today,
    to: document.getElementById('branchReportTo')?.value || today,
  };
  const notes = document.getElementById('branchReportManagerNotes')?.value?.trim();
  const request = state.branchId
    ? { scope: 'branch', branchId: state.branchId, ownerId: state.branchProfile?.owner_id ?? state.ownerId }
    : { scope: 'owner', branchId: 'all', ownerId: state.ownerId };
  return pdfWithOverlay(reportIdOf(choice.module), { ...request, startDate: range.from, endDate: range.to, managerNotes: notes || undefined }, {
    busy: t('rep_generating', 'Generating PDF report...'),
    done: t('rep_exported', 'Report "{name}" exported successfully!'),
    failed: t('rep_generate_failed', 'Failed to generate report: {reason}'),
  });
}

const CATEGORIES = [
  ['financial_pl', 'Financial Performance & P&L'],
  ['sales_invoices', 'Sales Report'],
  ['expenses', 'Expenses Report'],
  ['stock_flow', 'Stock & Dispatches Received'],
  ['staff_productivity', 'Staff Shifts & Cashier Output'],
  ['consolidated_full', 'Complete Branch Audit Dossier'],
];

const PRESETS = [
  ['today', 'Daily (Today)'], ['this_week', 'Weekly (This Week)'], ['this_month', 'Monthly (This Month)'],
  ['this_year', 'This Year'], ['custom', 'Custom Date Range'],
];

// what the screen shows, kept while the application runs
const view = { category: 'financial_pl', preset: 'today', from: null, to: null };

const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];
/** A day as "02 Jun 2026". */
function showDay(value) {
  const m = /^(\d{4})-(\d{2})-(\d{2})/.exec(String(value ?? ''));
  const d = m ? new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3])) : new Date(value);
  if (Number.isNaN(d.getTime())) return '';
  return `${String(d.getDate()).padStart(2, '0')} ${MONTHS[d.getMonth()]} ${d.getFullYear()}`;
}

const signedBranch = () => (state.branches ?? []).find((b) => String(b.id) === String(state.branchId)) ?? state.branchProfile;
const money = (n) => fmt.currency(Number(n) || 0);
/** A payment method as stored ("mobile", "Cash") in the reader's language; an unknown one as stored. */
const methodName = (m) => {
  const code = String(m ?? '').trim().toLowerCase();
  const named = paymentLabel(code, t);
  return named === code ? String(m ?? '') : named;
};
const period = () => {
  const today = localDateString(new Date());
  return { from: view.from ?? today, to: view.to ?? today };
};
const branchRequest = (extra = {}) => {
  const { from, to } = period();
  const notes = document.getElementById('branchReportManagerNotes')?.value?.trim();
  return { scope: 'branch', branchId: state.branchId, ownerId: state.branchProfile?.owner_id ?? state.ownerId, startDate: from, endDate: to, managerNotes: notes || undefined, ...extra };
};

/** Chooses what the screen and the exports cover. */
function updateBranchReportCategory(value) {
  view.category = CATEGORIES.some(([v]) => v === value) ? value : 'financial_pl';
  return refreshBranchReportsView();
}

/** A preset sets the date range and reloads; custom keeps the dates. */
function applyBranchTimeframePreset(value) {
  view.preset = PRESETS.some(([v]) => v === value) ? value : 'today';
  const range = presetRange(view.preset);
  if (range) Object.assign(view, range);
  for (const [id, v] of [['branchReportFrom', period().from], ['branchReportTo', period().to], ['branchReportPreset', view.preset]]) {
    const node = document.getElementById(id);
    if (node) node.value = v;
  }
  return refreshBranchReportsView();
}

/** A date changed by hand: the preset becomes custom and the screen reloads. */
function updateBranchReportDate(which, value) {
  if (!/^\d{4}-\d{2}-\d{2}$/.test(String(value ?? ''))) return null;
  view[which === 'to' ? 'to' : 'from'] = value;
  view.preset = 'custom';
  const preset = document.getElementById('branchReportPreset');
  if (preset) preset.value = 'custom';
  return refreshBranchReportsView();
}

function updateBranchReportNotes(text) {
  choice.notes = String(text ?? '');
}

/** Today's sales report as a PDF, with the remarks. */
function downloadBranchDailyReport() {
  const today = localDateString(new Date());
  return pdfWithOverlay('sales_invoices', branchRequest({ startDate: today, endDate: today }), {
    busy: t('brep_daily_busy', 'Generating Daily Sales Report...'),
    done: t('brep_daily_done', 'Daily Report "{name}" exported successfully!'),
    failed: t('brep_daily_failed', 'Failed to generate daily report: {reason}'),
  });
}

/** The chosen category and period as a PDF, with the remarks. */
function triggerBranchPdfExport() {
  return pdfWithOverlay(view.category, branchRequest(), {
    busy: t('brep_pdf_busy', 'Preparing clean Branch PDF report...'),
    done: t('brep_pdf_done', 'Report "{name}" exported successfully!'),
    failed: t('brep_pdf_failed', 'Failed to generate PDF: {reason}'),
  });
}

/** The chosen category and period as a CSV file. */
async function triggerBranchCsvExport() {
  showLoader(t('brep_csv_busy', 'Preparing Branch CSV...'));
  try {
    return await csvFile(view.category, branchRequest(), {
      done: t('brep_csv_done', 'Branch CSV exported successfully!'),
      failed: t('brep_csv_failed', 'Branch CSV export failed: {reason}'),
    });
  } finally { hideLoader(); }
}

const openDownloadBranchSpecificReports = () => openDownloadReportsModal(String(state.branchId ?? signedBranch()?.id ?? ''));

function action(id, text, icon, onClick, tone = 'orv-btn-slate') {
  const b = el('button', { className: `orv-btn ${tone}`, attrs: { id, type: 'button' }, children: [iconElement(icon, 'w-4 h-4'), el('span', { text })] });
  b.addEventListener('click', () => void onClick());
  return b;
}
const muted = (text) => el('p', { className: 'text-sm text-slate-600 dark:text-slate-300', text });
const h3 = (text) => el('h3', { className: 'text-base font-bold text-slate-900 dark:text-white', text });
const shareRows = (rows, label, amountOf, shareText) => rows.map((r) => el('div', { className: 'flex justify-between gap-2 text-sm', children: [
  el('span', { className: 'font-semibold', text: label(r) }), el('span', { text: `${money(amountOf(r))} · ${shareText(r)}` })] }));

function financialContent(data) {
  const channels = channelShares(data.paymentMethods, data.totalSales);
  const categories = expenseCategories(data.expenses);
  return [
    el('div', { className: 'orv-card space-y-2', attrs: { id: 'brepChannels' }, children: [h3(t('brep_channels', 'Revenue by Payment Channel')),
      ...shareRows(channels, (r) => methodName(r.method), (r) => r.amount, (r) => t('brep_share_revenue', '{p}% of revenue', { p: r.share }))] }),
    el('div', { className: 'orv-card space-y-2', attrs: { id: 'brepExpenseCats' }, children: [h3(t('brep_expense_cats', 'Expense Categories')),
      ...(categories.length ? shareRows(categories, (r) => r.category, (r) => r.amount, (r) => t('brep_share_expenses', '{p}% of expenses', { p: r.share }))
        : [muted(t('brep_no_expenses', 'No expenses recorded'))])] }),
  ];
}

function table(id, heads, rows) {
  return el('div', { className: 'overflow-x-auto', children: [el('table', { className: 'w-full text-left text-sm', attrs: { id }, children: [
    el('thead', { children: [el('tr', { className: 'text-xs uppercase text-slate-600 dark:text-slate-300', children: heads.map((h) => el('th', { className: 'px-2 py-2', attrs: { scope: 'col' }, text: h })) })] }),
    el('tbody', { children: rows.map((cells) => el('tr', { children: cells.map((c) => el('td', { className: 'px-2 py-2 align-top', children: [].concat(c).map((x) => (typeof x === 'string' ? el('div', { text: x }) : x)) })) })) }),
  ] })] });
}

function categoryContent(data) {
  switch (view.category) {
    case 'sales_invoices': {
      const rows = (data.sales ?? []).map(salesRow);
      return [el('div', { className: 'orv-card space-y-2', children: [
        h3(t('brep_sales_title', 'Itemized sales transactions, products sold, and revenue collected')), muted(t('brep_n_transactions', '{n} transactions', { n: rows.length })),
        rows.length ? table('brepSalesTable', ['Date & Time', 'Customer', 'Items / Products Sold', 'Qty', 'Unit Price', 'Total Selling Price'],
          rows.map((r) => [[`${showDay(r.created_at)} ${new Date(r.created_at).toTimeString().slice(0, 5)}`, r.receipt].filter(Boolean), [r.customer, methodName(r.payment)], r.items, String(r.qty), money(r.unitPrice), money(r.total)]))
          : muted(t('brep_no_sales', 'No transactions recorded in this timeframe')),
      ] })];
    }
    case 'expenses': {
      const cats = expenseCategories(data.expenses);
      const rows = data.expenses ?? [];
      return [el('div', { className: 'orv-card space-y-2', children: [h3(t('brep_expenses_by_cat', 'Expenses by Category')), muted(t('brep_total', '{amount} Total', { amount: money(data.totalExpenses) })),
        ...(cats.length ? shareRows(cats, (r) => r.category, (r) => r.amount, (r) => `${r.share}%`) : [muted(t('brep_no_expenses_tf', 'No expenses recorded in this timeframe'))]),
        rows.length ? table('brepExpensesTable', ['Date', 'Category', 'Description / Details', 'Amount Spent'],
          rows.map((e) => [showDay(e.created_at), String(e.category || 'General'), String(e.description || e.notes || 'Operational expense'), money(e.amount)]))
          : muted(t('brep_no_expense_records', 'No expense records found for this timeframe')),
      ] })];
    }
    case 'stock_flow': {
      const best = (data.bestSellers ?? []).slice(0, 5);
      const dispatches = (data.dispatchesList ?? []).slice(0, 10);
      return [
        el('div', { className: 'orv-card space-y-2', children: [h3(t('brep_best', 'Top 5 Best-Selling Products (This Branch)')),
          ...best.map((b, i) => el('div', { className: 'flex justify-between gap-2 text-sm', children: [el('span', { text: `${i + 1}. ${b.name}${b.sku ? ` · ${b.sku}` : ''}` }), el('span', { text: `${b.quantitySold} units · ${money(b.revenue)}` })] }))] }),
        el('div', { className: 'orv-card space-y-2', children: [h3(t('brep_dispatches', 'Dispatches Received from Central Main Store')),
          ...(dispatches.length ? dispatches.map((d) => el('div', { className: 'flex justify-between gap-2 text-sm', children: [
            el('span', { text: `${showDay(d.created_at)} · ${d.item_name ?? ''} · ${d.quantity ?? 0}` }),
            el('span', { text: money(Number(d.total_selling) || (Number(d.retail_price) || 0) * (Number(d.quantity) || 0)) })] }))
            : [muted(t('brep_no_dispatches', 'No central dispatches received in this period'))])] }),
      ];
    }
    case 'staff_productivity': {
      const staff = data.staffPerformance ?? [];
      return [el('div', { className: 'orv-card space-y-2', children: [h3(t('brep_staff', 'Branch Staff & Cashier Output')),
        ...(staff.length ? staff.map((s, i) => el('div', { className: 'flex justify-between gap-2 text-sm', children: [
          el('span', { text: `${i + 1}. ${s.name}` }),
          el('span', { text: `${s.transactions} · ${money(s.totalSales)} · ${money(s.transactions ? s.totalSales / s.transactions : 0)}` })] }))
          : [muted(t('brep_no_staff', 'No staff sales recorded'))])] })];
    }
    default: return financialContent(data);
  }
}

/** Loads the period's report data and today's total, and draws the hero, figures and the category's content. */
async function refreshBranchReportsView() {
  const holder = document.getElementById('branchReportBody');
  const branch = signedBranch();
  if (!holder || !branch) return null;
  const { from, to } = period();
  holder.dataset.period = `${from}..${to}`;
  holder.dataset.loaded = 'no';
  try {
    const { fetchReportData } = await loadEngine();
    const [data, today] = await Promise.all([fetchReportData(branchRequest()), dbSales.todayTotal(branch.id)]);
    if (holder.dataset.period !== `${from}..${to}`) return null; // a later choice is loading
    const target = reportTarget(branch);
    const todayTotal = Number(today?.total ?? today) || 0;
    const p = todayPercent(todayTotal, target);
    const place = branch.location || branch.address || 'Standard Location';
    const opened = branch.created_at ? `${t('brep_opened_on', 'Opened on')} ${showDay(branch.created_at)} (${operatingAge(branch.created_at)}) · ${place}` : place;
    holder.replaceChildren(
      el('div', { className: 'orv-card space-y-2', attrs: { id: 'branchReportHero' }, children: [
        el('p', { className: 'text-lg font-bold text-slate-900 dark:text-white', text: branch.name }),
        el('p', { className: 'text-sm font-semibold', attrs: { id: 'branchReportPeriod' }, text: periodText(from, to, showDay) }),
        muted(opened),
        el('div', { className: 'flex justify-between text-xs', children: [el('span', { text: t('brep_today_target', "Today's Target ({p}%)", { p }) }), el('span', { text: `${money(todayTotal)} / ${money(target)}` })] }),
        el('div', { className: 'h-2 rounded bg-slate-100 dark:bg-slate-800', attrs: { role: 'progressbar', 'aria-valuenow': String(p), 'aria-valuemin': '0', 'aria-valuemax': '100', 'aria-label': t('brep_today_target', "Today's Target ({p}%)", { p }) },
          children: [el('div', { className: 'h-2 rounded bg-emerald-500', attrs: { style: `width:${p}%` } })] }),
      ] }),
      el('div', { className: 'grid grid-cols-2 gap-3 lg:grid-cols-4', attrs: { id: 'branchReportFigures' }, children: [
        statCard({ id: 'brepRevenue', label: t('brep_revenue', 'Branch Revenue'), value: money(data.totalSales), hint: t('brep_n_transactions', '{n} transactions', { n: (data.sales ?? []).length }), icon: 'banknote', tone: 'indigo' }),
        statCard({ id: 'brepExpenses', label: t('brep_expenses', 'Branch Expenses'), value: money(data.totalExpenses), hint: t('brep_n_records', '{n} records', { n: (data.expenses ?? []).length }), icon: 'wallet', tone: 'amber' }),
        statCard({ id: 'brepProfit', label: t('brep_profit', 'Net Profit / Margin'), value: data.netProfit < 0 ? `-${money(-data.netProfit)}` : money(data.netProfit), hint: t('brep_margin', '{p}% margin', { p: data.profitMargin }), icon: 'trending-up', tone: data.netProfit < 0 ? 'red' : 'green' }),
        statCard({ id: 'brepStock', label: t('brep_stock', 'Stock on Hand Value'), value: money(data.branchStockValuation), hint: t('brep_n_lines', '{n} product lines', { n: (data.branchInventory ?? []).length }), icon: 'boxes', tone: 'slate' }),
      ] }),
      el('div', { className: 'grid gap-4 lg:grid-cols-2', attrs: { id: 'branchReportContent', 'data-category': view.category }, children: categoryContent(data) }),
    );
    holder.dataset.loaded = 'yes';
    refreshIcons(holder);
    return data;
  } catch (err) {
    console.error('[BranchReports] load failed', err);
    holder.replaceChildren(moduleOfflinePanel({ viewId: 'reports', title: 'Branch Reports', entityName: 'Branch Performance Reports', retryAction: () => refreshBranchReportsView() }));
    holder.dataset.loaded = 'failed';
    return null;
  }
}

/** Draws the page into the main area. */
export function render(container) {
  const branch = signedBranch();
  if (!branch) {
    container.replaceChildren(el('p', { className: 'orv-card', text: t('rep_branch_missing', 'Branch data not found.') }));
    return null;
  }
  const { from: fromDay, to: toDay } = period();
  const back = action('branchReportBack', t('back', 'Back'), 'arrow-left', () => showView('dashboard'), 'orv-btn-ghost');
  const category = selectOf('branchReportCategory', CATEGORIES.map(([v, label]) => [v, t(`brep_cat_${v}`, label)]), view.category);
  category.addEventListener('change', () => void updateBranchReportCategory(category.value));
  const preset = selectOf('branchReportPreset', PRESETS.map(([v, label]) => [v, t(`brep_preset_${v}`, label)]), view.preset);
  preset.addEventListener('change', () => void applyBranchTimeframePreset(preset.value));
  const from = el('input', { className: 'orv-input w-full', attrs: { id: 'branchReportFrom', type: 'date', value: fromDay, 'aria-label': t('rep_start_date', 'Start Date') } });
  const to = el('input', { className: 'orv-input w-full', attrs: { id: 'branchReportTo', type: 'date', value: toDay, 'aria-label': t('rep_end_date', 'End Date') } });
  from.addEventListener('change', () => void updateBranchReportDate('from', from.value));
  to.addEventListener('change', () => void updateBranchReportDate('to', to.value));

  const module = selectOf('branchReportModule', MODULES.map(([v, , k, d]) => [v, t(k, d)]), choice.module);
  module.addEventListener('change', () => { choice.module = module.value; });
  const timeframe = selectOf('branchReportTimeframe', TIMEFRAMES.map(([v, k, d]) => [v, t(k, d)]), choice.timeframe);
  timeframe.addEventListener('change', () => toggleReportCustomDates(timeframe.value));
  const notes = el('textarea', {
    className: 'orv-input w-full', text: choice.notes,
    attrs: { id: 'branchReportManagerNotes', rows: 3, placeholder: t('rep_notes_placeholder', 'Enter daily sales summary, cash reconciliation notes, customer traffic remarks, or shift highlights...') },
  });
  notes.addEventListener('input', () => updateBranchReportNotes(notes.value));
  const generate = el('button', { className: 'orv-btn orv-btn-primary', attrs: { id: 'branchReportGenerate', type: 'submit' }, children: [iconElement('file-down', 'w-4 h-4'), el('span', { text: t('rep_generate_pdf', 'Generate PDF Report') })] });
  const select = el('button', { className: 'orv-btn orv-btn-slate', attrs: { id: 'branchReportSelect', type: 'button' }, children: [iconElement('list-checks', 'w-4 h-4'), el('span', { text: t('download_specific_reports', 'Select Reports') })] });
  select.addEventListener('click', () => openDownloadReportsModal(String(branch.id)));
  const form = el('form', { className: 'orv-card space-y-4', attrs: { id: 'downloadReportsForm' }, children: [
    el('div', { children: [
      el('h2', { className: 'text-lg font-bold text-slate-900 dark:text-white', text: t('rep_download_reports', 'Download Reports') }),
      el('p', { className: 'text-sm text-slate-600 dark:text-slate-300', text: t('rep_download_reports_sub', 'Generate and export branch operational PDF reports') }),
    ] }),
    el('div', { className: 'grid gap-4 md:grid-cols-2', children: [
      labelled(t('rep_module', 'Report Module'), module),
      labelled(t('rep_timeframe', 'Report Timeframe'), timeframe),
    ] }),
    labelled(t('rep_notes_label', 'Manager Remarks & Report Description'), notes),
    el('p', { className: 'text-xs text-slate-600 dark:text-slate-300', text: t('rep_notes_hint', 'Included in exported PDF report summary') }),
    el('div', { className: 'flex flex-wrap gap-2', children: [generate, select] }),
  ] });
  form.addEventListener('submit', (e) => void handleGeneratePDFReport(e));
  const root = el('div', { className: 'space-y-6', attrs: { 'data-view': 'reports' }, children: [
    back,
    el('div', { className: 'flex flex-wrap items-end justify-between gap-3', children: [
      el('div', { children: [
        el('h2', { className: 'text-2xl font-bold text-slate-900 dark:text-white', text: t('branch_reports', 'Branch Reports') }),
        el('p', { className: 'text-sm text-slate-600 dark:text-slate-300', text: t('rep_branch_sub', '{name} · Operations & P&L', { name: branch.name }) }),
      ] }),
      el('div', { className: 'flex flex-wrap gap-2', children: [
        action('branchDailyReport', t('brep_daily', 'Daily Sales Report'), 'calendar-days', downloadBranchDailyReport),
        action('branchSelectReports', t('download_specific_reports', 'Select Reports'), 'list-checks', openDownloadBranchSpecificReports),
        action('branchPdfExport', t('download_pdf', 'Download PDF'), 'file-down', triggerBranchPdfExport, 'orv-btn-primary'),
        action('branchCsvExport', t('export_csv', 'Export CSV'), 'file-spreadsheet', triggerBranchCsvExport),
      ] }),
    ] }),
    el('div', { className: 'orv-card grid gap-4 md:grid-cols-3', attrs: { id: 'branchReportFilters' }, children: [
      labelled(t('brep_category', 'Report Category'), category),
      labelled(t('brep_preset', 'Timeframe Preset'), preset),
      el('div', { className: 'space-y-1', children: [el('span', { className: 'text-xs font-semibold text-slate-600 dark:text-slate-300', text: t('brep_date_range', 'Date Range') }),
        el('div', { className: 'flex gap-2', children: [from, to] })] }),
    ] }),
    el('div', { className: 'space-y-4', attrs: { id: 'branchReportBody' }, children: [muted(t('brep_loading', 'Loading branch reports...'))] }),
    form,
  ] });
  container.replaceChildren(root);
  refreshIcons(root);
  return refreshBranchReportsView();
}

const renderReportsModule = drawsInMainArea(render);

Object.assign(window, {
  refreshBranchReportsView, updateBranchReportCategory, applyBranchTimeframePreset, updateBranchReportDate, updateBranchReportNotes,
  downloadBranchDailyReport, triggerBranchPdfExport, triggerBranchCsvExport, openDownloadBranchSpecificReports,
  renderReportsModule, handleGeneratePDFReport, toggleReportCustomDates, openDownloadReportsModal, downloadSpecificReport, downloadSpecificReportCsv,
});
