// The download page: every report type (but the dossier) as a card with
// its own PDF and CSV buttons, for the hub's branch filter or for one
// branch. A branch download takes its dates and the manager's notes from
// the branch reports view as they were when the page opened (the view
// leaves the screen while the page is open), else today.
import { t, html, raw, modalPageFrame, registerModalPage, openModal, closeModal } from '../../shell/ui/index.js';
import { state } from '../../shell/state.js';
import { AVAILABLE_REPORT_TYPES } from '../../reports/catalogue.js';
import { reportDate } from '../../reports/text.js';
import { localDateString } from '../../shell/ui/format.js';
import { hubSelection, hubBranches } from './hub.js';
import { pdfWithOverlay, csvFile } from './actions.js';

const PAGE = 'downloadSpecificReports';
const fieldValue = (id) => document.getElementById(id)?.value?.trim() || '';

function targetOf(branchId) {
  const target = branchId || (state.role === 'branch' ? state.branchId : hubSelection.branch) || 'all';
  const isBranchDownload = state.role === 'branch' || !!branchId;
  const today = localDateString(new Date());
  const from = isBranchDownload ? fieldValue('branchReportFrom') || today : hubSelection.from;
  const to = isBranchDownload ? fieldValue('branchReportTo') || today : hubSelection.to;
  const branch = [...hubBranches(), ...(state.branches ?? [])].find((b) => String(b.id) === String(target));
  const name = target === 'all' ? t('rep_all_consolidated', 'All Branches (Consolidated)')
    : branch?.name || state.branchProfile?.name || t('rep_selected_branch', 'Selected Branch');
  const notes = isBranchDownload ? fieldValue('branchReportManagerNotes') : '';
  return { target: String(target), name, from, to, notes, isBranchDownload };
}

/**
 * The request a download makes for a target branch; `shown` is the period
 * and notes the download page was opened with (what its header says).
 */
export function downloadRequest(branchId, shown = null) {
  const { target, from, to, notes } = shown ?? targetOf(branchId);
  const oneBranch = state.role === 'branch' || target !== 'all';
  return {
    scope: oneBranch ? 'branch' : 'owner',
    ownerId: state.ownerId || state.branchProfile?.owner_id,
    branchId: state.role === 'branch' ? state.branchId : target,
    startDate: from, endDate: to,
    managerNotes: notes || undefined,
  };
}

function build(data) {
  const cards = AVAILABLE_REPORT_TYPES.filter((r) => r.id !== 'consolidated_full').map((r) => html`
    <article class="orv-card flex flex-col gap-3" data-report-card="${r.id}">
      <div class="flex items-start justify-between gap-2">
        <h3 class="font-bold text-slate-900 dark:text-white">${t(`rep_cat_${r.id}_name`, r.name)}</h3>
        <span class="orv-badge orv-badge-slate">${t(`rep_cat_${r.id}_badge`, r.badge)}</span>
      </div>
      <p class="flex-1 text-sm text-slate-600 dark:text-slate-300">${t(`rep_cat_${r.id}_desc`, r.description)}</p>
      <div class="flex gap-2">
        <button type="button" class="orv-btn orv-btn-slate" data-report-csv="${r.id}">CSV</button>
        <button type="button" class="orv-btn orv-btn-primary" data-report-pdf="${r.id}">${t('download_pdf', 'Download PDF')}</button>
      </div>
    </article>`);
  const body = html`
    <div class="space-y-4">
      <div class="orv-card flex flex-wrap items-center justify-between gap-2">
        <div>
          <p class="font-bold text-slate-900 dark:text-white" data-download-target>${data.name}</p>
          <p class="text-sm text-slate-600 dark:text-slate-300">${reportDate(data.from)} – ${reportDate(data.to)}</p>
        </div>
        <span class="orv-badge orv-badge-blue">${t('rep_n_types', '{n} Report Types Available', { n: cards.length })}</span>
      </div>
      <div class="grid gap-4 md:grid-cols-2 xl:grid-cols-3">${cards}</div>
    </div>`;
  const footer = html`<button type="button" class="orv-btn orv-btn-slate" data-modal-close>${t('btn_close', 'Close')}</button>`;
  return modalPageFrame({
    title: t('rep_download_title', 'Download Specific Reports'), icon: 'file-down', body: String(body), footer: String(footer),
    closeText: t('rep_exit', 'Exit'),
  });
}

function wire(data, page) {
  page.addEventListener('click', (event) => {
    const pdf = event.target.closest('[data-report-pdf]');
    const csv = event.target.closest('[data-report-csv]');
    const branchId = data.isBranchDownload ? data.target : null;
    if (pdf) void downloadSpecificReport(pdf.getAttribute('data-report-pdf'), branchId, data);
    if (csv) void downloadSpecificReportCsv(csv.getAttribute('data-report-csv'), branchId, data);
  });
}

registerModalPage(PAGE, build, { afterOpen: wire });

/** Opens the download page for a branch (or the hub's filter). */
export function openDownloadReportsModal(branchId = null) {
  return openModal(PAGE, targetOf(branchId));
}

export function downloadSpecificReport(reportId, branchId = null, shown = null) {
  return pdfWithOverlay(reportId, downloadRequest(branchId, shown), {
    busy: t('rep_generating_id', 'Generating {id} PDF...', { id: reportId }),
    done: t('rep_exported', 'Report "{name}" exported successfully!'),
    failed: t('rep_export_failed', 'Export failed: {reason}'),
  });
}

export function downloadSpecificReportCsv(reportId, branchId = null, shown = null) {
  return csvFile(reportId, downloadRequest(branchId, shown), {
    done: t('rep_csv_downloaded', 'CSV downloaded successfully!'),
    failed: t('rep_csv_failed', 'CSV export failed: {reason}'),
  });
}

export { closeModal };
