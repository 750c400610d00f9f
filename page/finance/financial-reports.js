// The owner's reports hub (view `financial_reports`): the hub itself, its
// download page and the complete business archive. The report engine and
// the PDF writer load on the first report made.
import { drawsInMainArea } from '../shell/ui/navigate.js';
import { registerViewRefresh } from '../shell/realtime/registry.js';
import { formatReportDisplayDate } from '../shell/ui/index.js';
import {
  drawHub, refreshOwnerReportsView, updateReportFilter, applyTimeframePreset, triggerOwnerPdfExport, triggerOwnerCsvExport,
} from './reports/hub.js';
import { openDownloadReportsModal, downloadSpecificReport, downloadSpecificReportCsv } from './reports/downloads.js';
import { downloadFullBusinessDataArchive } from './reports/actions.js';

const handlers = {
  openDownloads: () => openDownloadReportsModal(),
  archive: () => downloadFullBusinessDataArchive(),
};

// New sales and expenses on any device change the figures on screen.
registerViewRefresh('owner', 'sales', 'financial_reports', () => refreshOwnerReportsView());
registerViewRefresh('owner', 'expenses', 'financial_reports', () => refreshOwnerReportsView());
// So do balances, assets and their upkeep (the capital and asset cards).
for (const table of ['capital_accounts', 'business_assets', 'asset_maintenance_logs']) {
  registerViewRefresh('owner', table, 'financial_reports', () => refreshOwnerReportsView());
}

/** Draws the hub; the navigator's archive entry also starts the archive. */
export function render(container, context = {}) {
  if (context?.open === 'exportArchive') void downloadFullBusinessDataArchive();
  return drawHub(container, handlers);
}

const renderFinancialReports = drawsInMainArea(render);

/** Opens a native date field's picker, else focuses and clicks it. */
function triggerReportDatePicker(fieldId) {
  const field = document.getElementById(fieldId);
  if (!field) return;
  if (typeof field.showPicker === 'function') {
    try {
      field.showPicker();
      return;
    } catch { /* not allowed without a user gesture: fall through */ }
  }
  field.focus();
  field.click();
}

Object.assign(window, {
  renderFinancialReports, refreshOwnerReportsView, updateReportFilter, applyTimeframePreset, triggerOwnerPdfExport, triggerOwnerCsvExport,
  openDownloadReportsModal, downloadSpecificReport, downloadSpecificReportCsv, downloadFullBusinessDataArchive,
  formatReportDisplayDate, triggerReportDatePicker,
});
