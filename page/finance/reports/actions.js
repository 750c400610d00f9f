// Making report files from the views: the engine is loaded on first use
// (it brings the PDF writer and the font with it), a busy overlay shows
// while a PDF is made, and the outcome is told in a toast.
import { t, showToast, showLoader, hideLoader } from '../../shell/ui/index.js';

export const loadEngine = () => import('../../reports/index.js');
const loadArchive = () => import('../../reports/archive.js');

const reason = (err) => err?.message ?? String(err);

/** A PDF with an overlay; returns the file name or null. */
export async function pdfWithOverlay(reportId, request, { busy, done, failed }) {
  showLoader(busy);
  try {
    const { exportReportPdf } = await loadEngine();
    const name = await exportReportPdf(reportId, request);
    showToast(done.replace('{name}', name), 'success');
    return name;
  } catch (err) {
    console.error('[Reports] PDF failed', err);
    showToast(failed.replace('{reason}', reason(err)), 'error');
    return null;
  } finally {
    hideLoader();
  }
}

/** A CSV file; returns the file name or null. */
export async function csvFile(reportId, request, { done, failed }) {
  try {
    const { exportReportCsv } = await loadEngine();
    const name = await exportReportCsv(reportId, request);
    showToast(done, 'success');
    return name;
  } catch (err) {
    console.error('[Reports] CSV failed', err);
    showToast(failed.replace('{reason}', reason(err)), 'error');
    return null;
  }
}

let archiveRunning = false;

/** The complete business archive; its button (when on screen) is busy meanwhile. */
export async function downloadFullBusinessDataArchive() {
  if (archiveRunning) return null;
  archiveRunning = true;
  const button = document.getElementById('downloadArchiveBtn');
  const label = button?.textContent;
  if (button) {
    button.disabled = true;
    button.textContent = t('rep_archive_busy', 'Generating PDF...');
  }
  showToast(t('rep_archive_compiling', 'Compiling comprehensive business report across all branches...'), 'info');
  try {
    const { makeBusinessArchive } = await loadArchive();
    const name = await makeBusinessArchive();
    showToast(t('rep_archive_done', 'Complete business summary report exported as PDF successfully!'), 'success');
    return name;
  } catch (err) {
    console.error('[Reports] archive failed', err);
    showToast(t('rep_archive_failed', 'Failed to export report: {reason}', { reason: reason(err) }), 'error');
    return null;
  } finally {
    archiveRunning = false;
    if (button) {
      button.disabled = false;
      button.textContent = label;
    }
  }
}
