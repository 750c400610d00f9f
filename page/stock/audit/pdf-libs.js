// The PDF writer and its table plug-in for the stock sheets and label
// sheets, bundled with the page and loaded on first use. One function, so
// the report engine's shared loader can take its place in one line.
let loading = null;

/** Resolves to { jsPDF, autoTable }. */
export function loadPdfLibraries() {
  if (!loading) {
    loading = Promise.all([import('jspdf'), import('jspdf-autotable')])
      .then(([pdf, table]) => ({ jsPDF: pdf.jsPDF, autoTable: table.autoTable ?? table.default }))
      .catch((err) => { loading = null; throw err; });
  }
  return loading;
}

let barcodeLoading = null;
/** The Code 128 renderer (JsBarcode), bundled and loaded on first use. */
export function loadBarcodeRenderer() {
  if (!barcodeLoading) {
    barcodeLoading = import('jsbarcode').then((m) => m.default ?? m).catch((err) => { barcodeLoading = null; throw err; });
  }
  return barcodeLoading;
}
