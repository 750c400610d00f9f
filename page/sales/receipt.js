// The till receipt of a sale: a choice of output (image, PDF, print), all
// three made from one 320-px rendering of the receipt. Opened from the sale
// details with the sale row itself (openReceiptDialog(saleRow)).
import { state } from '../shell/state.js';
import { showToast } from '../shell/ui/toast.js';
import { fmt } from '../shell/ui/format.js';
import { receiptModel } from './receipt/model.js';
import { receiptNode } from './receipt/layout.js';
import { withRenderTarget, rasterise, savePng, savePdf, printReceipt } from './receipt/output.js';
import { chooseReceiptOutput } from './receipt/dialog.js';

function modelOf(sale) {
  return receiptModel(sale, {
    profile: state.profile, role: state.role, branches: state.branches,
    branchName: state.branchProfile?.name, currentUser: state.currentUser, money: fmt.currency,
  });
}

/**
 * Renders the receipt and produces `format`: 'img' (PNG), 'pdf' or
 * 'print'. Resolves to the file name saved (or true for print), or null
 * when it failed (the seller was told why).
 */
export async function generateReceipt(sale, format) {
  let model;
  let node;
  try {
    model = modelOf(sale);
    node = receiptNode(model);
  } catch (err) {
    console.warn('[Receipt] build failed:', err?.message ?? err);
    showToast('Receipt generation failed', 'error');
    return null;
  }
  const base = `receipt-${model.transactionId}`;
  if (format === 'print') {
    await printReceipt(node, `Receipt ${model.transactionId}`);
    return true;
  }
  const pdf = format === 'pdf';
  return withRenderTarget(node, async () => {
    let canvas;
    try {
      canvas = await rasterise(node);
    } catch (err) {
      console.warn('[Receipt] raster failed:', err?.message ?? err);
      showToast(pdf ? 'Failed to generate PDF' : 'Failed to generate image', 'error');
      return null;
    }
    try {
      if (pdf) {
        await savePdf(canvas, `${base}.pdf`);
        showToast('PDF receipt downloaded', 'success');
        return `${base}.pdf`;
      }
      await savePng(canvas, `${base}.png`);
      showToast('Image receipt downloaded', 'success');
      return `${base}.png`;
    } catch (err) {
      console.warn('[Receipt] output failed:', err?.message ?? err);
      showToast(pdf ? 'Failed to generate PDF' : 'Failed to generate image', 'error');
      return null;
    }
  });
}

/** The choice dialog for a sale row; the chosen output follows. */
export async function openReceiptDialog(sale) {
  if (!sale || typeof sale !== 'object') {
    showToast('Failed to open receipt dialog', 'error');
    return null;
  }
  const choice = await chooseReceiptOutput();
  return choice ? generateReceipt(sale, choice) : null;
}

if (typeof window !== 'undefined') {
  Object.assign(window, { openReceiptDialog, showReceiptDialog: openReceiptDialog, generateReceipt });
}
