// The till receipt of a sale: a choice of output (image, PDF, print), all
// three made from one 320-px rendering of the receipt. Opened from the sale
// details with the sale row itself (openReceiptDialog(saleRow)).
import { state } from '../shell/state.js';
import { showToast } from '../shell/ui/toast.js';
import { fmt } from '../shell/ui/format.js';
import { t } from '../shell/ui/language.js';
import { receiptModel } from './receipt/model.js';
import { receiptNode } from './receipt/layout.js';
import { withRenderTarget, rasterise, savePng, savePdf, printReceipt } from './receipt/output.js';
import { chooseReceiptOutput } from './receipt/dialog.js';
import { getLocalItems } from '../data/local-seam.js';

/**
 * The sale with its basket lines: a row read from the server has none, but
 * the copy this device recorded keeps them (while its items text is the
 * same), so the receipt can price each line.
 */
async function withDeviceLines(sale) {
  if (Array.isArray(sale.cart_items) && sale.cart_items.length) return sale;
  if (sale.id === undefined || sale.id === null) return sale;
  const [own] = await getLocalItems('sales', (r) => String(r.id) === String(sale.id));
  const same = own && Array.isArray(own.cart_items) && own.cart_items.length && (own.items ?? null) === (sale.items ?? null);
  return same ? { ...sale, cart_items: own.cart_items } : sale;
}

/**
 * Amounts in the currency of the sale's branch (each branch keeps its own):
 * the manager's own branch, or for the owner the branch the sale belongs to;
 * else the business currency.
 */
function moneyOf(sale) {
  const branch = state.role === 'branch' ? state.branchProfile
    : (state.branches ?? []).find((b) => String(b?.id) === String(sale?.branch_id));
  const code = String(branch?.currency ?? '').trim().toUpperCase();
  return code ? (v) => fmt.getSymbol(code) + fmt.number(v) : fmt.currency;
}

function modelOf(sale) {
  return receiptModel(sale, {
    profile: state.profile, role: state.role, branches: state.branches,
    branchName: state.branchProfile?.name, currentUser: state.currentUser, money: moneyOf(sale),
  });
}

/**
 * Renders the receipt and produces `format`: 'img' (PNG), 'pdf' or
 * 'print'. Resolves to the file name saved (or true for print), or null
 * when it failed (the seller was told why).
 */
async function generateReceipt(sale, format) {
  let model;
  let node;
  try {
    model = modelOf(sale);
    node = receiptNode(model);
  } catch (err) {
    console.warn('[Receipt] build failed:', err?.message ?? err);
    showToast(t('rcpt_build_failed', 'Receipt generation failed'), 'error');
    return null;
  }
  const base = `receipt-${model.transactionId}`;
  if (format === 'print') {
    await printReceipt(node, t('rcpt_print_title', 'Receipt {id}', { id: model.transactionId }));
    return true;
  }
  const pdf = format === 'pdf';
  return withRenderTarget(node, async () => {
    let canvas;
    try {
      canvas = await rasterise(node);
    } catch (err) {
      console.warn('[Receipt] raster failed:', err?.message ?? err);
      showToast(pdf ? t('rcpt_pdf_failed', 'Failed to generate PDF') : t('rcpt_image_failed', 'Failed to generate image'), 'error');
      return null;
    }
    try {
      if (pdf) {
        await savePdf(canvas, `${base}.pdf`);
        showToast(t('rcpt_pdf_saved', 'PDF receipt downloaded'), 'success');
        return `${base}.pdf`;
      }
      await savePng(canvas, `${base}.png`);
      showToast(t('rcpt_image_saved', 'Image receipt downloaded'), 'success');
      return `${base}.png`;
    } catch (err) {
      console.warn('[Receipt] output failed:', err?.message ?? err);
      showToast(pdf ? t('rcpt_pdf_failed', 'Failed to generate PDF') : t('rcpt_image_failed', 'Failed to generate image'), 'error');
      return null;
    }
  });
}

/** The choice dialog for a sale row; the chosen output follows. */
export async function openReceiptDialog(sale) {
  if (!sale || typeof sale !== 'object') {
    showToast(t('rcpt_dialog_failed', 'Failed to open receipt dialog'), 'error');
    return null;
  }
  const choice = await chooseReceiptOutput();
  return choice ? generateReceipt(await withDeviceLines(sale), choice) : null;
}

if (typeof window !== 'undefined') {
  Object.assign(window, { openReceiptDialog, showReceiptDialog: openReceiptDialog, generateReceipt });
}
