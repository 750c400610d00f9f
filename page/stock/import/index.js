// Spreadsheet import, shared by every import screen: pick a CSV or Excel
// file and get rows keyed by normalised column names; write a template with
// sample rows and an instruction column; preview what a file would import
// with each row's problem named (preview.js). The Excel reader is bundled
// with the page and loaded on first use of an Excel file only.
import { t, showToast } from '../../shell/ui/index.js';
import { saveFile } from '../../shell/ui/save-file.js';
import { parseCSV, templateCSV, sheetRows, normalizeHeader, lineOf } from './csv.js';

export { parseCSV, normalizeHeader, lineOf, templateCSV };
export { openImportPreview, importPlan } from './preview.js';

const IMPORT_ACCEPT = '.csv,.xlsx,.xls,text/csv,application/vnd.ms-excel,application/vnd.openxmlformats-officedocument.spreadsheetml.sheet';

let excelReader = null;
async function loadExcelReader() {
  if (!excelReader) {
    try {
      excelReader = (await import('read-excel-file/browser')).readSheet;
    } catch (err) {
      const failed = new Error(t('imp_excel_load_failed', 'Failed to load Excel parser engine'));
      failed.cause = err;
      throw failed;
    }
  }
  return excelReader;
}

// Any case: a file saved as STOCK.XLSX is still a workbook, not CSV text.
const isExcelName = (name) => /\.(xlsx|xls)$/i.test(String(name ?? ''));

/**
 * The rows of a picked file. Excel files give each value under the
 * normalised header and the header as written; other files are CSV text.
 * Failures raise with the text the user is shown.
 */
async function readImportFile(file) {
  if (!isExcelName(file?.name)) return parseCSV(await file.text());
  const readSheet = await loadExcelReader();
  if (typeof readSheet !== 'function') throw new Error(t('imp_excel_missing', 'Excel parser library not available'));
  try {
    return sheetRows(await readSheet(file));
  } catch (err) {
    throw new Error(t('imp_excel_parse_failed', 'Failed to parse Excel file: {error}', { error: err?.message ?? err }));
  }
}

/**
 * Opens the file picker (CSV and Excel) and calls `callback(rows, file)`
 * with the parsed rows. A file that cannot be read is reported in a toast
 * and the callback is not called. Resolves to the callback's result.
 */
export function triggerCSVUpload(callback) {
  return new Promise((resolve) => {
    const input = document.createElement('input');
    input.type = 'file';
    input.accept = IMPORT_ACCEPT;
    input.style.display = 'none';
    input.addEventListener('change', async () => {
      const file = input.files?.[0];
      input.remove();
      if (!file) return resolve(null);
      let rows;
      try {
        rows = await readImportFile(file);
      } catch (err) {
        showToast(err?.message ?? String(err), 'error');
        return resolve(null);
      }
      resolve(await callback(rows, file));
    }, { once: true });
    input.addEventListener('cancel', () => { input.remove(); resolve(null); }, { once: true });
    document.body.append(input);
    input.click();
  });
}

/** Writes and downloads a template: headers, sample rows and (with instructions) the instruction column. */
export function downloadCSVTemplate(fileName, headers, instructions = [], samples = []) {
  const text = templateCSV(headers, instructions, samples);
  saveFile(new Blob([text], { type: 'text/csv;charset=utf-8;' }), fileName);
  return text;
}

if (typeof window !== 'undefined') {
  Object.assign(window, { triggerCSVUpload, parseCSV, downloadCSVTemplate });
}
