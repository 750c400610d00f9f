// The receipt's three outputs from one rendering of the block: a PNG raster
// at twice the size, a PDF page exactly as large as the block (96 px per
// inch) carrying that raster, and printing. The raster and PDF libraries
// are bundled with the page and loaded on first use.
import { saveFile } from '../../shell/ui/save-file.js';

const SCALE = 2;
const MM_PER_PX = 0.264583;

/** The block drawn off-screen while an output is made; removed afterwards whatever happens. */
export async function withRenderTarget(node, work) {
  document.getElementById('receipt-render-target')?.remove();
  const host = document.createElement('div');
  host.id = 'receipt-render-target';
  host.setAttribute('aria-hidden', 'true');
  host.style.cssText = 'position:fixed;left:-9999px;top:0;background:#fff';
  host.appendChild(node);
  document.body.appendChild(host);
  try {
    return await work(node);
  } finally {
    host.remove();
  }
}

export async function rasterise(node) {
  const { default: html2canvas } = await import('html2canvas');
  return html2canvas(node, { scale: SCALE, backgroundColor: '#ffffff', logging: false, useCORS: false });
}

const toBlob = (canvas, type) => new Promise((resolve, reject) => {
  canvas.toBlob((b) => (b ? resolve(b) : reject(new Error('empty image'))), type);
});

/** PDF page size in millimetres for a raster made at SCALE. */
export function pdfPageSize(canvas) {
  return { width: (canvas.width / SCALE) * MM_PER_PX, height: (canvas.height / SCALE) * MM_PER_PX };
}

export async function savePng(canvas, fileName) {
  saveFile(await toBlob(canvas, 'image/png'), fileName);
}

export async function savePdf(canvas, fileName) {
  const { jsPDF } = await import('jspdf');
  const { width, height } = pdfPageSize(canvas);
  const doc = new jsPDF({ unit: 'mm', format: [width, height], orientation: width > height ? 'landscape' : 'portrait' });
  doc.addImage(canvas.toDataURL('image/png'), 'PNG', 0, 0, width, height, undefined, 'FAST');
  saveFile(doc.output('blob'), fileName);
}

/**
 * Prints the block through a hidden frame of this page: the frame's
 * document holds only the receipt, centred on a white page, and the
 * platform's print dialog opens for it. A frame rather than a new window,
 * because the desktop host's web view opens no windows.
 */
export function printReceipt(node, title) {
  document.getElementById('receipt-print-frame')?.remove();
  const frame = document.createElement('iframe');
  frame.id = 'receipt-print-frame';
  frame.setAttribute('aria-hidden', 'true');
  frame.tabIndex = -1;
  frame.style.cssText = 'position:fixed;right:0;bottom:0;width:0;height:0;border:0';
  document.body.appendChild(frame);
  const doc = frame.contentDocument;
  doc.open();
  doc.write('<!doctype html><html><head><meta charset="utf-8"><title></title><style>'
    + '@page{margin:0}html,body{height:100%;margin:0;background:#fff}'
    + 'body{display:flex;align-items:center;justify-content:center}</style></head><body></body></html>');
  doc.close();
  doc.title = title;
  doc.body.appendChild(doc.importNode(node, true));
  return new Promise((resolve) => {
    setTimeout(() => {
      try {
        frame.contentWindow.focus();
        frame.contentWindow.print();
      } finally {
        setTimeout(() => frame.remove(), 1000);
        resolve();
      }
    }, 500);
  });
}
