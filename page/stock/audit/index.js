// The stock tools of a branch behind "Stock Audit" and the item details: the
// chooser between the blind sheet, the standard sheet, the live stock take
// and the label sheet; SKU filling for forms; bar-code images and labels.
import { el, t, showToast } from '../../shell/ui/index.js';
import { state } from '../../shell/state.js';
import { generateAutoSKU } from '../sku.js';
import { openOverlay } from '../overlay.js';
import { downloadStockSheetPDF, allBranchItems } from './sheets.js';
import { downloadBarcodeImage, printBarcodeLabel, downloadLabelSheetPDF } from './labels.js';
import { registerStockTakePage, openStockTake, renderStockTakeView, updateStockTakeVariance, submitStockTake } from './stocktake.js';

registerStockTakePage();

/** Fills the SKU field from the category and name fields. */
function autoFillSKU(categoryFieldId, nameFieldId, targetFieldId) {
  const value = (id) => document.getElementById(id)?.value ?? '';
  const target = document.getElementById(targetFieldId);
  if (!target) return null;
  target.value = generateAutoSKU(value(categoryFieldId), value(nameFieldId));
  target.dispatchEvent(new Event('input', { bubbles: true }));
  showToast(t('sku_auto_generated', 'Barcode SKU auto-generated'), 'info');
  return target.value;
}

/** Labels of every item of the branch that has a SKU. */
async function downloadBranchLabelSheet(branchId = state.branchId) {
  try {
    const items = await allBranchItems(branchId);
    return downloadLabelSheetPDF(items, 'Barcode_Labels_All.pdf');
  } catch (err) {
    showToast(t('bc_sheet_failed', 'Failed to make the label sheet: {error}', { error: err?.message ?? err }), 'error');
    return null;
  }
}

/** The Stock Audit chooser. */
export function openStocktakingModal() {
  const options = [
    ['auditBlind', t('audit_blind', '1. Blind Count Sheet (Recommended)'), t('audit_blind_sub', 'Hides expected system quantities so staff perform an honest, un-biased physical count.'), () => downloadStockSheetPDF({ isBlindCount: true })],
    ['auditStandard', t('audit_standard', '2. Standard Audit Sheet'), t('audit_standard_sub', 'Displays system quantities alongside blank count and shortage/surplus columns for managerial review.'), () => downloadStockSheetPDF({ isBlindCount: false })],
    ['auditLive', t('audit_live', '3. Live Digital Stocktake & Reconciliation'), t('audit_live_sub', 'Enter counted numbers directly on screen with live shortage/surplus computation and instant report submission.'), () => openStockTake()],
    ['auditLabels', t('audit_labels', '4. Barcode Label Sheet'), t('audit_labels_sub', 'An A4 sheet of Code 128 labels with name and price for every item that has a SKU.'), () => downloadBranchLabelSheet()],
  ];
  const buttons = options.map(([id, title, sub]) => el('button', {
    className: 'w-full rounded-xl border border-slate-200 p-3 text-left hover:border-indigo-400 hover:bg-indigo-50 dark:border-slate-700 dark:hover:bg-slate-800',
    attrs: { type: 'button', id },
    children: [el('span', { className: 'block text-sm font-bold', text: title }), el('span', { className: 'block text-xs text-slate-600 dark:text-slate-300', text: sub })],
  }));
  const panel = openOverlay({
    id: 'stocktakingChooser', title: t('audit_title', 'Physical Stocktaking & Sheets'), subtitle: t('audit_sub', 'Printable A4 sheets or live digital audit'),
    body: el('div', { className: 'space-y-2', children: buttons }),
  });
  buttons.forEach((button, i) => button.addEventListener('click', () => { panel.close(); void options[i][3](); }));
  return panel;
}

export { downloadStockSheetPDF, downloadBarcodeImage, printBarcodeLabel, downloadLabelSheetPDF, openStockTake };

if (typeof window !== 'undefined') {
  Object.assign(window, {
    generateAutoSKU, autoFillSKU, downloadBarcodeImage, printBarcodeLabel, openStocktakingModal, downloadStockSheetPDF,
    renderStockTakeView, updateStockTakeVariance, submitStockTake,
  });
}
