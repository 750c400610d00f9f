// The owner's reports hub: branch, report type and period filters, seven
// headline figures, a preview of the chosen report, and its PDF and CSV
// files. The selection is kept while the application runs.
import { el, t, fmt, moduleOfflinePanel, refreshIcons } from '../../shell/ui/index.js';
import { showView } from '../../shell/ui/navigate.js';
import { iconElement } from '../../shell/ui/icons.js';
import { statCard, statPlaceholder, loadSequence } from '../../shell/ui/list-parts.js';
import { state } from '../../shell/state.js';
import { dbBranches, dbReports } from '../../data/index.js';
import { presetRange } from '../../reports/dates.js';
import { previewOf } from './preview.js';
import { loadEngine, pdfWithOverlay, csvFile } from './actions.js';

const HUB_TYPES = [
  ['financial_pl', 'rep_type_pl', 'Financial Performance & P&L'],
  ['sales_invoices', 'rep_type_sales', 'Sales Report'],
  ['expenses', 'rep_type_expenses', 'Expenses Report'],
  ['branch_performance', 'rep_type_ops', 'Branch Operations'],
  ['stock_flow', 'rep_type_flow', 'Stock & Supply Flow'],
  ['staff_productivity', 'rep_type_staff', 'Staff Productivity'],
  ['consolidated_full', 'rep_type_dossier', 'Full Business Dossier'],
];

const PRESETS = [
  ['today', 'rep_preset_today', 'Today'],
  ['this_week', 'rep_preset_week', 'This Week'],
  ['this_month', 'rep_preset_month', 'This Month'],
  ['this_quarter', 'rep_preset_quarter', 'This Quarter'],
  ['this_year', 'rep_preset_year', 'This Year'],
  ['custom', 'rep_preset_custom', 'Custom Date Range'],
];

const first = presetRange('this_month');
/** The hub's selection for this run. */
export const hubSelection = { type: 'financial_pl', branch: 'all', from: first.from, to: first.to, preset: 'this_month', data: null };

const loads = loadSequence();
let branches = [];

/** The owner's branches as the hub last read them (fresher than the session's list). */
export const hubBranches = () => branches;

const hubRoot = () => document.querySelector('#mainContent [data-view="financial_reports"]');

function ownerRequest() {
  return { scope: 'owner', ownerId: state.ownerId, branchId: hubSelection.branch, startDate: hubSelection.from, endDate: hubSelection.to };
}

function select(id, label, options, value, onChange) {
  const node = el('select', { className: 'orv-input w-full', attrs: { id, 'aria-label': label } });
  for (const [v, text] of options) node.append(el('option', { text, attrs: { value: v, selected: v === value } }));
  node.value = value;
  node.addEventListener('change', () => onChange(node.value));
  return el('label', { className: 'block space-y-1', children: [el('span', { className: 'text-xs font-semibold text-slate-600 dark:text-slate-300', text: label }), node] });
}

function dateField(id, label, value, onChange) {
  const input = el('input', { className: 'orv-input w-full min-w-0', attrs: { id, type: 'date', value, 'aria-label': label } });
  input.addEventListener('change', () => onChange(input.value));
  return input;
}

function button(id, text, icon, onClick, tone = 'secondary') {
  const node = el('button', {
    className: tone === 'primary' ? 'orv-btn orv-btn-primary' : 'orv-btn orv-btn-slate',
    attrs: { id, type: 'button' },
    children: [iconElement(icon, 'w-4 h-4'), el('span', { text })],
  });
  node.addEventListener('click', onClick);
  return node;
}

function buildFrame(container, handlers) {
  const branchOptions = [['all', t('rep_all_branches', 'All Branches')], ...branches.map((b) => [String(b.id), b.name])];
  const root = el('div', { className: 'space-y-6 min-h-full', attrs: { 'data-view': 'financial_reports' } });
  const header = el('div', { className: 'flex flex-wrap items-start justify-between gap-4', children: [
    el('div', { children: [
      el('h2', { className: 'text-2xl font-bold text-slate-900 dark:text-white', text: t('rep_hub_title', 'Reports Hub') }),
      el('p', { className: 'text-sm text-slate-600 dark:text-slate-300', text: t('rep_hub_sub', 'Multi-branch performance, P&L & analytics') }),
    ] }),
    el('div', { className: 'flex flex-wrap gap-2', children: [
      button('repBackBtn', t('back', 'Back'), 'arrow-left', () => showView('overview')),
      button('repSelectBtn', t('download_specific_reports', 'Select Reports'), 'list-checks', () => handlers.openDownloads()),
      button('downloadArchiveBtn', t('rep_archive_btn', 'Full Business Archive'), 'archive', () => handlers.archive()),
      button('repCsvBtn', t('export_csv', 'Export CSV'), 'file-spreadsheet', () => triggerOwnerCsvExport()),
      button('repPdfBtn', t('download_pdf', 'Download PDF'), 'file-down', () => triggerOwnerPdfExport(), 'primary'),
    ] }),
  ] });
  const dates = el('div', { className: 'block min-w-0 space-y-1 xl:col-span-2', children: [
    el('span', { className: 'text-xs font-semibold text-slate-600 dark:text-slate-300', text: t('rep_date_range', 'Date Range') }),
    el('div', { className: 'grid grid-cols-2 gap-2', children: [
      dateField('repFrom', t('rep_from', 'From'), hubSelection.from, (v) => updateReportFilter('from', v)),
      dateField('repTo', t('rep_to', 'To'), hubSelection.to, (v) => updateReportFilter('to', v)),
    ] }),
  ] });
  const filters = el('div', { className: 'orv-card grid gap-4 md:grid-cols-2 xl:grid-cols-5', children: [
    select('repBranch', t('rep_branch_location', 'Branch Location'), branchOptions, hubSelection.branch, (v) => updateReportFilter('branch', v)),
    select('repType', t('rep_report_type', 'Report Type'), HUB_TYPES.map(([v, k, d]) => [v, t(k, d)]), hubSelection.type, (v) => updateReportFilter('category', v)),
    select('repPreset', t('rep_timeframe_preset', 'Timeframe Preset'), PRESETS.map(([v, k, d]) => [v, t(k, d)]), hubSelection.preset, (v) => applyTimeframePreset(v)),
    dates,
  ] });
  root.append(header, filters,
    el('div', { className: 'grid gap-4 sm:grid-cols-2 xl:grid-cols-4', attrs: { id: 'repCards' } }),
    el('div', { className: 'space-y-4', attrs: { id: 'repPreview' } }));
  container.replaceChildren(root);
  refreshIcons(root);
  return root;
}

function drawCards(root, d, extra) {
  const cur = String(fmt.getSymbol?.() || '').trim() || 'TSh';
  const money = (v) => `${cur} ${fmt.number(v)}`;
  const capital = extra.accounts.reduce((s, a) => s + (Number(a.balance) || 0), 0);
  const assets = extra.assets.reduce((s, a) => s + (Number(a.current_book_value ?? a.purchase_cost) || 0), 0);
  const upkeep = extra.logs.reduce((s, l) => s + (Number(l.cost) || 0), 0);
  root.querySelector('#repCards').replaceChildren(
    statCard({ label: t('rep_card_revenue', 'Total Gross Revenue'), value: money(d.totalSales), hint: t('rep_n_transactions', '{n} transactions', { n: fmt.number(d.sales.length) }), icon: 'banknote', tone: 'green' }),
    statCard({ label: t('rep_card_expenses', 'Operating Expenses'), value: money(d.totalExpenses), hint: t('rep_n_records', '{n} records', { n: fmt.number(d.expenses.length) }), icon: 'receipt', tone: 'rose' }),
    statCard({ label: t('rep_card_profit', 'Net Profit / Margin'), value: money(d.netProfit), hint: t('rep_profit_margin', '{m}% profit margin', { m: d.profitMargin }), icon: 'trending-up', tone: 'indigo' }),
    statCard({ label: t('rep_card_capital', 'Total Available Capital'), value: money(capital), hint: t('rep_n_accounts', '{n} accounts & tills', { n: extra.accounts.length }), icon: 'wallet', tone: 'amber', onClick: () => showView('capital') }),
    statCard({ label: t('rep_card_assets', 'Fixed Asset Valuation'), value: money(assets), hint: t('rep_n_assets', '{n} active assets', { n: extra.assets.filter((a) => a.status === 'active').length }), icon: 'building-2', tone: 'slate', onClick: () => showView('assets') }),
    statCard({ label: t('rep_card_upkeep', 'Asset Maintenance'), value: money(upkeep), hint: t('rep_n_logs', '{n} service logs', { n: extra.logs.length }), icon: 'wrench', tone: 'slate', onClick: () => showView('assets') }),
    statCard({ label: t('rep_card_stock', 'Total Stock Valuation'), value: money(d.totalInventoryValuation), hint: t('rep_stock_hint', 'Main Store + Branches'), icon: 'package', tone: 'indigo' }),
  );
}

/** Re-reads the data set and repaints figures and preview. */
export async function refreshOwnerReportsView() {
  const root = hubRoot();
  if (!root) return;
  const isLatest = loads.begin();
  root.querySelector('#repCards').replaceChildren(...Array.from({ length: 7 }, statPlaceholder));
  root.querySelector('#repPreview').replaceChildren(statPlaceholder());
  try {
    const { fetchReportData } = await loadEngine();
    const owner = state.ownerId;
    const quiet = (p) => p.catch(() => []);
    const [d, accounts, assets, logs] = await Promise.all([
      fetchReportData(ownerRequest()),
      quiet(dbReports.ownerRows('capital_accounts', owner)),
      quiet(dbReports.ownerRows('business_assets', owner)),
      quiet(dbReports.ownerRows('asset_maintenance_logs', owner)),
    ]);
    if (!isLatest() || !root.isConnected) return;
    hubSelection.data = d;
    drawCards(root, d, { accounts, assets, logs });
    root.querySelector('#repPreview').replaceChildren(...previewOf(hubSelection.type, d));
    refreshIcons(root);
  } catch (err) {
    console.error('[Reports] refresh failed', err);
    if (!isLatest()) return;
    root.querySelector('#repPreview').replaceChildren(moduleOfflinePanel({
      viewId: 'financial_reports', title: 'Reports & Statements', entityName: 'Financial & Business Reports', retryAction: () => void refreshOwnerReportsView(),
    }));
  }
}

function showDates(root) {
  root.querySelector('#repFrom').value = hubSelection.from;
  root.querySelector('#repTo').value = hubSelection.to;
  root.querySelector('#repPreset').value = hubSelection.preset;
}

/** Stores one filter (branch, category, from, to) and refreshes. */
export function updateReportFilter(kind, value) {
  if (kind === 'branch') hubSelection.branch = value || 'all';
  else if (kind === 'category') hubSelection.type = value;
  else if (kind === 'from' || kind === 'to') {
    hubSelection[kind] = value;
    hubSelection.preset = 'custom';
    const root = hubRoot();
    if (root) root.querySelector('#repPreset').value = 'custom';
  }
  return refreshOwnerReportsView();
}

/** Sets both dates from a preset on the local calendar and refreshes; `custom` changes nothing. */
export function applyTimeframePreset(preset) {
  hubSelection.preset = preset;
  const range = presetRange(preset);
  if (!range) return null;
  Object.assign(hubSelection, range);
  const root = hubRoot();
  if (root) showDates(root);
  return refreshOwnerReportsView();
}

export function triggerOwnerPdfExport() {
  return pdfWithOverlay(hubSelection.type, ownerRequest(), {
    busy: t('rep_pdf_busy', 'Preparing clean PDF report...'),
    done: t('rep_pdf_done', 'Report "{name}" generated successfully!'),
    failed: t('rep_pdf_failed', 'Failed to generate PDF: {reason}'),
  });
}

export function triggerOwnerCsvExport() {
  return csvFile(hubSelection.type, ownerRequest(), {
    done: t('rep_csv_done', 'CSV exported successfully!'),
    failed: t('rep_csv_failed', 'CSV export failed: {reason}'),
  });
}

/** Draws the hub into the main area. */
export async function drawHub(container, handlers) {
  try {
    branches = await dbBranches.fetchAll(state.ownerId);
  } catch (err) {
    console.error('[Reports] branches failed', err);
    container.replaceChildren(moduleOfflinePanel({
      viewId: 'financial_reports', title: 'Reports & Statements', entityName: 'Financial & Business Reports', retryAction: () => void drawHub(container, handlers),
    }));
    return;
  }
  if (hubSelection.branch !== 'all' && !branches.some((b) => String(b.id) === hubSelection.branch)) hubSelection.branch = 'all';
  buildFrame(container, handlers);
  await refreshOwnerReportsView();
}
