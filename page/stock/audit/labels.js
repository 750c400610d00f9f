// Code 128 bar codes of items: a PNG image with the item's name under it, a
// single printed label, and an A4 sheet of labels for many items. Names go
// onto canvases and PDFs as drawn text and into the print frame through
// textContent, never as markup.
import { el, t, fmt, showToast } from '../../shell/ui/index.js';
import { saveFile } from '../../shell/ui/save-file.js';
import { loadPdfLibraries, loadBarcodeRenderer } from './pdf-libs.js';
import { retailPrice } from '../../data/inventory-rules.js';
import { barcodeFileName, captionOf, shorten } from './label-rules.js';

/** A canvas with the Code 128 bars of `code`. */
async function barcodeCanvas(code, options) {
  const JsBarcode = await loadBarcodeRenderer();
  const canvas = document.createElement('canvas');
  JsBarcode(canvas, String(code), { format: 'CODE128', background: '#ffffff', lineColor: '#000000', displayValue: true, font: 'monospace', ...options });
  return canvas;
}

/** The bars of a SKU on a canvas of a page, in the theme's colours (nothing drawn for a SKU Code 128 cannot carry). */
export async function drawBarcodePreview(canvas, sku) {
  const dark = document.documentElement.classList.contains('dark');
  try {
    const JsBarcode = await loadBarcodeRenderer();
    JsBarcode(canvas, String(sku), {
      format: 'CODE128', width: 2, height: 50, displayValue: true, fontSize: 12, background: 'transparent', lineColor: dark ? '#f1f5f9' : '#0f172a',
    });
    return true;
  } catch {
    canvas.hidden = true;
    return false;
  }
}




/** Downloads the bar code of a SKU as a PNG with the item's name under it. */
export async function downloadBarcodeImage(sku, name) {
  if (!String(sku ?? '').trim()) {
    showToast(t('bc_no_sku', 'No SKU available to generate barcode image.'), 'warning');
    return null;
  }
  let bars;
  try {
    bars = await barcodeCanvas(sku, { width: 2, height: 70, fontSize: 15, margin: 12 });
  } catch (err) {
    showToast(err?.name === 'InvalidInputException' || /not valid/i.test(err?.message ?? '')
      ? t('bc_failed_image', 'Failed to export barcode image.')
      : t('bc_renderer_missing', 'The barcode renderer is not available.'), 'error');
    return null;
  }
  try {
    const caption = captionOf(name);
    let canvas = bars;
    if (caption) {
      canvas = document.createElement('canvas');
      canvas.width = Math.max(bars.width, Math.min(caption.length * 9 + 40, 400));
      canvas.height = bars.height + 28;
      const ctx = canvas.getContext('2d');
      ctx.fillStyle = '#ffffff';
      ctx.fillRect(0, 0, canvas.width, canvas.height);
      ctx.drawImage(bars, Math.round((canvas.width - bars.width) / 2), 0);
      ctx.font = 'bold 12px sans-serif';
      ctx.fillStyle = '#1e293b';
      ctx.textAlign = 'center';
      ctx.textBaseline = 'top';
      const text = shorten(caption, (s) => ctx.measureText(s).width <= canvas.width - 24);
      ctx.fillText(text, canvas.width / 2, bars.height + 4);
    }
    const blob = await new Promise((resolve, reject) => canvas.toBlob((b) => (b ? resolve(b) : reject(new Error('empty image'))), 'image/png'));
    const fileName = barcodeFileName(sku, name);
    saveFile(blob, fileName);
    showToast(t('bc_downloaded', 'Barcode image downloaded: {file}', { file: fileName }), 'success');
    return fileName;
  } catch {
    showToast(t('bc_failed_image', 'Failed to export barcode image.'), 'error');
    return null;
  }
}

/**
 * Prints one label (bars, name, price) through a hidden frame of this page:
 * the desktop host's web view opens no windows. The frame's document is
 * built node by node; the name is its text.
 */
export async function printBarcodeLabel(sku, name, price) {
  if (!String(sku ?? '').trim()) {
    showToast(t('bc_no_sku_label', 'No SKU available to print label.'), 'warning');
    return false;
  }
  try {
    const bars = await barcodeCanvas(sku, { width: 2, height: 60, fontSize: 14, margin: 8 });
    document.getElementById('labelPrintFrame')?.remove();
    const frame = el('iframe', { attrs: { id: 'labelPrintFrame', title: `Barcode Label - ${sku}`, 'aria-hidden': 'true' } });
    frame.style.cssText = 'position:fixed;right:0;bottom:0;width:420px;height:320px;border:0;visibility:hidden';
    document.body.append(frame);
    const doc = frame.contentDocument;
    doc.title = `Barcode Label - ${sku}`;
    const style = doc.createElement('style');
    style.textContent = '@page{margin:0;size:auto}body{margin:0;background:#fff;font-family:sans-serif}'
      + '.l{display:flex;flex-direction:column;align-items:center;padding:12px;text-align:center}'
      + '.l img{max-width:100%}.n{font-size:12px;font-weight:700;max-width:260px;overflow-wrap:anywhere}.p{font-size:14px;font-weight:800}';
    doc.head.append(style);
    const box = doc.createElement('div');
    box.className = 'l';
    const img = doc.createElement('img');
    img.alt = String(sku);
    img.src = bars.toDataURL('image/png');
    box.append(img);
    if (captionOf(name)) {
      const n = doc.createElement('div');
      n.className = 'n';
      n.textContent = String(name);
      box.append(n);
    }
    if (price !== undefined && price !== null && price !== '') {
      const p = doc.createElement('div');
      p.className = 'p';
      p.textContent = fmt.currency(price);
      box.append(p);
    }
    doc.body.append(box);
    await new Promise((resolve) => (img.complete ? resolve() : img.addEventListener('load', resolve, { once: true })));
    frame.contentWindow.focus();
    frame.contentWindow.print();
    setTimeout(() => frame.remove(), 600);
    return true;
  } catch {
    showToast(t('bc_failed_label', 'Failed to print barcode label.'), 'error');
    return false;
  }
}

const SHEET = { margin: 10, columns: 3, rows: 8 };

/**
 * An A4 sheet of labels (3 × 8 a page) for `items`: bars, name and retail
 * price in each. Items without a SKU, or whose SKU cannot be drawn, are
 * left out and counted. Resolves to { doc, printed, left }.
 */
async function buildLabelSheet(items) {
  const [{ jsPDF }] = await Promise.all([loadPdfLibraries(), loadBarcodeRenderer()]);
  const doc = new jsPDF({ orientation: 'portrait', unit: 'mm', format: 'a4', compress: true });
  const pageW = doc.internal.pageSize.getWidth();
  const pageH = doc.internal.pageSize.getHeight();
  const cellW = (pageW - SHEET.margin * 2) / SHEET.columns;
  const cellH = (pageH - SHEET.margin * 2) / SHEET.rows;
  const perPage = SHEET.columns * SHEET.rows;
  let printed = 0;
  let left = 0;
  for (const item of items ?? []) {
    const sku = String(item?.sku ?? '').trim();
    if (!sku) { left += 1; continue; }
    let bars;
    try {
      bars = await barcodeCanvas(sku, { width: 2, height: 50, fontSize: 14, margin: 6 });
    } catch { left += 1; continue; }
    if (printed && printed % perPage === 0) doc.addPage();
    const slot = printed % perPage;
    const x = SHEET.margin + (slot % SHEET.columns) * cellW;
    const y = SHEET.margin + Math.floor(slot / SHEET.columns) * cellH;
    doc.setDrawColor(226, 232, 240);
    doc.setLineWidth(0.2);
    doc.rect(x + 1, y + 1, cellW - 2, cellH - 2);
    const imgW = Math.min(cellW - 8, (bars.width / bars.height) * 17);
    doc.addImage(bars.toDataURL('image/png'), 'PNG', x + (cellW - imgW) / 2, y + 3, imgW, 17);
    doc.setFont('helvetica', 'bold');
    doc.setFontSize(8);
    doc.setTextColor(15, 23, 42);
    const name = doc.splitTextToSize(String(item.name ?? ''), cellW - 6).slice(0, 2);
    doc.text(name, x + cellW / 2, y + 24, { align: 'center' });
    doc.setFontSize(9);
    doc.text(fmt.currency(retailPrice(item)), x + cellW / 2, y + cellH - 3, { align: 'center' });
    printed += 1;
  }
  return { doc, printed, left };
}

/** Downloads the label sheet of `items`. */
export async function downloadLabelSheetPDF(items, fileName = 'Barcode_Labels.pdf') {
  try {
    const { doc, printed, left } = await buildLabelSheet(items);
    if (!printed) {
      showToast(t('bc_none_printable', 'None of these items has a SKU to print.'), 'warning');
      return null;
    }
    saveFile(doc.output('blob'), fileName);
    showToast(left
      ? t('bc_sheet_done_left', 'Label sheet ready: {n} labels; {left} items without a usable SKU left out.', { n: printed, left })
      : t('bc_sheet_done', 'Label sheet ready: {n} labels.', { n: printed }), 'success');
    return { fileName, printed, left };
  } catch (err) {
    showToast(t('bc_sheet_failed', 'Failed to make the label sheet: {error}', { error: err?.message ?? err }), 'error');
    return null;
  }
}
