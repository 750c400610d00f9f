// The branch's reports page (view `reports` of a branch manager): pick a
// report module and a timeframe, add remarks, and download the branch's
// PDF; "Select Reports" opens the download page with every report type as
// PDF or CSV for this branch. A branch session's reports are always of its
// own branch: the engine reads with the branch's id and the server's rules
// let a manager read no other branch's rows.
import { el, t, refreshIcons } from '../shell/ui/index.js';
import { drawsInMainArea } from '../shell/ui/navigate.js';
import { iconElement } from '../shell/ui/icons.js';
import { localDateString } from '../shell/ui/format.js';
import { state } from '../shell/state.js';
import { timeframeRange } from '../reports/dates.js';
import { pdfWithOverlay } from '../finance/reports/actions.js';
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

/** Shows the two date fields for a custom range; other timeframes fill them with their range. */
function toggleReportCustomDates(value) {
  choice.timeframe = value;
  const box = document.getElementById('branchReportCustom');
  if (!box) return;
  const range = timeframeRange(value);
  box.classList.toggle('hidden', !!range);
  if (range) {
    document.getElementById('branchReportFrom').value = range.from;
    document.getElementById('branchReportTo').value = range.to;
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

/** Draws the page into the main area. */
export function render(container) {
  const branch = state.branchProfile ?? (state.branches ?? []).find((b) => String(b.id) === String(state.branchId));
  if (!branch) {
    container.replaceChildren(el('p', { className: 'orv-card', text: t('rep_branch_missing', 'Branch data not found.') }));
    return;
  }
  const today = localDateString(new Date());
  const module = selectOf('branchReportModule', MODULES.map(([v, , k, d]) => [v, t(k, d)]), choice.module);
  module.addEventListener('change', () => { choice.module = module.value; });
  const timeframe = selectOf('branchReportTimeframe', TIMEFRAMES.map(([v, k, d]) => [v, t(k, d)]), choice.timeframe);
  timeframe.addEventListener('change', () => toggleReportCustomDates(timeframe.value));
  const from = el('input', { className: 'orv-input w-full', attrs: { id: 'branchReportFrom', type: 'date', value: today } });
  const to = el('input', { className: 'orv-input w-full', attrs: { id: 'branchReportTo', type: 'date', value: today } });
  const notes = el('textarea', {
    className: 'orv-input w-full', text: choice.notes,
    attrs: { id: 'branchReportManagerNotes', rows: 3, placeholder: t('rep_notes_placeholder', 'Enter daily sales summary, cash reconciliation notes, customer traffic remarks, or shift highlights...') },
  });
  notes.addEventListener('input', () => { choice.notes = notes.value; });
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
    el('div', { className: 'grid gap-4 md:grid-cols-2 hidden', attrs: { id: 'branchReportCustom' }, children: [
      labelled(t('rep_start_date', 'Start Date'), from),
      labelled(t('rep_end_date', 'End Date'), to),
    ] }),
    labelled(t('rep_notes_label', 'Manager Remarks & Report Description'), notes),
    el('p', { className: 'text-xs text-slate-600 dark:text-slate-300', text: t('rep_notes_hint', 'Included in exported PDF report summary') }),
    el('div', { className: 'flex flex-wrap gap-2', children: [generate, select] }),
  ] });
  form.addEventListener('submit', (e) => void handleGeneratePDFReport(e));
  const root = el('div', { className: 'space-y-6', attrs: { 'data-view': 'reports' }, children: [
    el('div', { children: [
      el('h2', { className: 'text-2xl font-bold text-slate-900 dark:text-white', text: t('branch_reports', 'Branch Reports') }),
      el('p', { className: 'text-sm text-slate-600 dark:text-slate-300', text: t('rep_branch_sub', '{name} · Operations & P&L', { name: branch.name }) }),
    ] }),
    form,
  ] });
  container.replaceChildren(root);
  toggleReportCustomDates(choice.timeframe);
  refreshIcons(root);
}

const renderReportsModule = drawsInMainArea(render);

Object.assign(window, {
  renderReportsModule, handleGeneratePDFReport, toggleReportCustomDates, openDownloadReportsModal, downloadSpecificReport, downloadSpecificReportCsv,
});
