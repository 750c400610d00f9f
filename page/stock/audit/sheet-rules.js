// The count sheets' contents, apart from drawing: their columns, rows,
// titles and file names. A blind sheet leaves out the system quantity so
// whoever counts is not led by it.

export const SHEET_TITLES = {
  blind: 'PHYSICAL STOCKTAKING SHEET (BLIND COUNT)',
  standard: 'PHYSICAL STOCK AUDIT & VARIANCE SHEET',
};

export const FOOTER_TEXT = 'Auditor Name: __________________________   Signature: __________________________   Manager Sign-off: __________________________';

const BLIND_COLUMNS = [
  { header: '#', width: 8, align: 'center' },
  { header: 'ITEM NAME', width: 'auto', bold: true },
  { header: 'SKU / BARCODE', width: 28 },
  { header: 'CATEGORY', width: 26 },
  { header: 'UNIT', width: 14, align: 'center' },
  { header: 'PHYSICAL COUNT [ _____ ]', width: 44, align: 'center' },
  { header: 'AUDITOR SIGN', width: 28, align: 'center' },
];

const STANDARD_COLUMNS = [
  { header: '#', width: 8, align: 'center' },
  { header: 'ITEM NAME', width: 'auto', bold: true },
  { header: 'SKU / BARCODE', width: 24 },
  { header: 'CATEGORY', width: 22 },
  { header: 'SYSTEM QTY', width: 18, align: 'center', bold: true },
  { header: 'PHYSICAL COUNT', width: 26, align: 'center' },
  { header: 'SHORTAGE(-) / SURPLUS(+)', width: 32, align: 'center' },
  { header: 'SIGN', width: 18, align: 'center' },
];

/** Columns and body rows of a sheet; every cell is plain text. */
export function sheetTable(items, blind) {
  const columns = blind ? BLIND_COLUMNS : STANDARD_COLUMNS;
  const body = (items ?? []).map((item, i) => {
    const common = [String(i + 1), String(item?.name ?? ''), item?.sku ? String(item.sku) : '—', item?.category ? String(item.category) : 'General'];
    return blind
      ? [...common, 'pcs', '[ ]', '_________']
      : [...common, String(Number(item?.quantity) || 0), '[ ]', '[ _____ ]', '_________'];
  });
  return { columns, body };
}

const ymd = (d) => `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;

/** StockSheet_[Blind_]<location>_<YYYY-MM-DD>.pdf, the location reduced to letters, digits and "_". */
export function stockSheetFileName(location, blind, date = new Date()) {
  return `StockSheet_${blind ? 'Blind_' : ''}${String(location ?? '').replace(/[^A-Za-z0-9]/g, '_')}_${ymd(date)}.pdf`;
}

/** The line under the business name. */
export function sheetInfoLine(location, date, count) {
  return `Location: ${location}  |  Date: ${date}  |  Total Items: ${count}`;
}
