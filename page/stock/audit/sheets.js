// The printable A4 count sheets of a branch: blind (no system quantities,
// for the people counting) or standard (with them, for the manager's
// review). Drawn with the PDF writer's text and table calls only, so an
// item's name is always printed as the text it is.
import { t, showToast } from '../../shell/ui/index.js';
import { saveFile } from '../../shell/ui/save-file.js';
import { state } from '../../shell/state.js';
import { dbInventory } from '../../data/db-inventory.js';
import { loadPdfLibraries } from './pdf-libs.js';
import { sheetTable, stockSheetFileName, sheetInfoLine, SHEET_TITLES, FOOTER_TEXT } from './sheet-rules.js';

const PAGE_SIZE = 1000;
const MARGIN = 12;

/** Every item of the branch, read a thousand at a time. */
export async function allBranchItems(branchId) {
  const items = [];
  for (let page = 1; ; page += 1) {
    const { items: rows, count } = await dbInventory.fetchAll(branchId, { page, pageSize: PAGE_SIZE });
    items.push(...(rows ?? []));
    if (!rows?.length || items.length >= (Number(count) || 0) || rows.length < PAGE_SIZE) return items;
  }
}

function branchLabel(branchId) {
  const branch = (state.branches ?? []).find((b) => String(b?.id) === String(branchId));
  return (String(branchId) === String(state.branchId) ? state.branchProfile?.name : null) || branch?.name || 'Branch Stock';
}

export function businessName() {
  const own = state.enterpriseName && state.enterpriseName !== 'ORV Enterprise' ? state.enterpriseName : null;
  return own || state.profile?.business_name || 'ORV Enterprise';
}

/** The sheet as a PDF document (not saved). */
async function buildStockSheet({ items, blind, location, business, date = new Date() }) {
  const { jsPDF, autoTable } = await loadPdfLibraries();
  const doc = new jsPDF({ orientation: 'portrait', unit: 'mm', format: 'a4', compress: true });
  const width = doc.internal.pageSize.getWidth();
  const height = doc.internal.pageSize.getHeight();
  const right = width - MARGIN;
  const dateText = date.toLocaleDateString();
  const { columns, body } = sheetTable(items, blind);

  const header = () => {
    doc.setFillColor(222, 222, 217);
    doc.rect(0, 0, width, 5, 'F');
    doc.setFont('helvetica', 'bold');
    doc.setFontSize(16);
    doc.setTextColor(17, 24, 39);
    doc.text(String(business).toUpperCase(), MARGIN, 15);
    doc.setFontSize(10.5);
    doc.setTextColor(51, 65, 85);
    doc.text(blind ? SHEET_TITLES.blind : SHEET_TITLES.standard, right, 15, { align: 'right' });
    doc.setFont('helvetica', 'normal');
    doc.setFontSize(8.5);
    doc.setTextColor(100, 116, 139);
    doc.text(sheetInfoLine(location, dateText, items.length), MARGIN, 21);
    doc.setDrawColor(203, 213, 225);
    doc.setLineWidth(0.3);
    doc.line(MARGIN, 24, right, 24);
  };
  const footer = () => {
    doc.setFont('helvetica', 'normal');
    doc.setFontSize(7.5);
    doc.setTextColor(100, 116, 139);
    doc.text(FOOTER_TEXT, MARGIN, height - 15);
    doc.text(`Page ${doc.getCurrentPageInfo().pageNumber}`, right, height - 15, { align: 'right' });
  };

  const columnStyles = {};
  columns.forEach((c, i) => {
    columnStyles[i] = { cellWidth: c.width, halign: c.align ?? 'left', fontStyle: c.bold ? 'bold' : 'normal' };
  });
  autoTable(doc, {
    startY: 28,
    theme: 'grid',
    head: [columns.map((c) => c.header)],
    body,
    margin: { left: MARGIN, right: MARGIN, bottom: 25, top: 28 },
    headStyles: { fillColor: [222, 222, 217], textColor: [30, 41, 59], fontStyle: 'bold', fontSize: 8, halign: 'center' },
    bodyStyles: { fontSize: 8, cellPadding: 2.5, textColor: [51, 65, 85], lineColor: [203, 213, 225], lineWidth: 0.2 },
    columnStyles,
    didDrawPage: () => { header(); footer(); },
  });
  return doc;
}

/** Downloads the blind (default) or standard count sheet of a branch. */
export async function downloadStockSheetPDF({ isBlindCount = true, branchId = state.branchId } = {}) {
  const blind = isBlindCount !== false;
  showToast(t('sheet_generating', 'Generating Physical Stock Sheet PDF...'), 'info');
  const location = branchLabel(branchId);
  try {
    const items = await allBranchItems(branchId);
    if (!items.length) {
      showToast(t('sheet_no_items', 'No stock items found for {location}.', { location }), 'warning');
      return null;
    }
    const doc = await buildStockSheet({ items, blind, location, business: businessName() });
    const fileName = stockSheetFileName(location, blind);
    saveFile(doc.output('blob'), fileName);
    showToast(t('sheet_done', 'Stock Sheet PDF generated!'), 'success');
    return fileName;
  } catch (err) {
    showToast(t('sheet_failed', 'Failed to generate stock sheet: {error}', { error: err?.message ?? err }), 'error');
    return null;
  }
}
