// Importing a spreadsheet into the owner's main store: the template, the
// file, the preview with every bad row named by its line, then each good row
// registered through the same server procedure as the item form (which also
// links it into every branch). Each row carries its own client id, so a
// retry after a lost answer is the same item; a row whose SKU the catalogue
// already holds is left alone and listed as already present.
import { el, t, fmt, showToast } from '../../shell/ui/index.js';
import { state } from '../../shell/state.js';
import { dbCentralInventory } from '../../data/index.js';
import { generateClientUUID } from '../../data/repo-helpers.js';
import { triggerCSVUpload, downloadCSVTemplate, openImportPreview } from '../import/index.js';
import { openOverlay } from '../overlay.js';
import { catalogueCache } from './state.js';
import { createCentralRowChecker, splitByCatalogue, CENTRAL_TEMPLATE_HEADERS, CENTRAL_TEMPLATE_SAMPLES } from './import-rules.js';

const INSTRUCTIONS = () => [
  t('cs_imp_help_fill', 'INSTRUCTIONS: Fill in your main store details into the columns on the LEFT.'),
  t('imp_help_required', "REQUIRED FIELD: 'name'. All other columns are optional."),
  t('imp_help_keep', 'DO NOT DELETE OR MODIFY THE HEADER NAMES OR THIS RIGHT-HAND INSTRUCTION COLUMN.'),
  t('cs_imp_help_ignored', 'The system automatically parses data on the left and ignores this right column.'),
  t('cs_imp_help_guide', 'COLUMN GUIDE:'),
  '• name: Item Name (e.g. Rice 50kg bag)', '• sku: SKU / Barcode / Code', '• category: Category name',
  '• retail_price: Retail Price / Bei ya Rejareja', '• wholesale_price: Wholesale Price / Bei ya Jumla',
  '• cost_price: Buying Cost Price / Bei ya Kununulia', '• main_store_stock: Warehouse Quantity',
  '• min_threshold: Low Stock Alert Level', '• unit: Unit of measure (bag, pcs, box)', '• description: Product Notes',
];

export function downloadCentralCSVTemplate() {
  return downloadCSVTemplate('main_store_inventory_template.csv', CENTRAL_TEMPLATE_HEADERS, INSTRUCTIONS(), CENTRAL_TEMPLATE_SAMPLES);
}

/** Registers the new rows one after another; rows already in the catalogue are reported, not written. */
async function writeRows(values, progress) {
  // Read fresh: another device may have added items since the list was drawn.
  const { fresh, present } = splitByCatalogue(values, await dbCentralInventory.fetchAll(state.ownerId));
  const skipped = present.map(({ index, value }) => ({ index, reason: t('cs_imp_present', 'SKU {sku} is already in the main store', { sku: value.sku }) }));
  const failed = [];
  let written = 0;
  let done = present.length;
  progress(done);
  for (const { index, value } of fresh) {
    try {
      await dbCentralInventory.add({ ...value, owner_id: state.ownerId });
      written += 1;
    } catch (err) {
      failed.push({ index, reason: err?.message ?? String(err) });
    }
    progress(++done);
  }
  return { written, skipped, failed };
}

/** Shows the preview of `rows` and registers the good ones; resolves to the outcome or null. */
export function previewCentralImport(rows, { onImported = () => {} } = {}) {
  if (!rows?.length) {
    showToast(t('imp_empty', 'CSV is empty or invalid'), 'warning');
    return Promise.resolve(null);
  }
  const check = createCentralRowChecker(t);
  return openImportPreview({
    title: t('cs_imp_title', 'Import Main Store Items'),
    subtitle: t('cs_imp_sub', 'Check the rows before they are added to the main store and every branch.'),
    rows,
    // The id is fixed when the file is checked, so pressing Import again after a failure re-sends the same items.
    validate: (row, index) => {
      const verdict = check(row, index);
      if (verdict.value) verdict.value.id = generateClientUUID();
      return verdict;
    },
    columns: [
      { label: t('imp_col_name', 'Name'), value: (v) => v.name },
      { label: 'SKU', value: (v) => v.sku },
      { label: t('category', 'Category'), value: (v) => v.category },
      { label: t('cs_imp_col_stock', 'Main store stock'), value: (v) => fmt.number(v.main_store_stock) },
      { label: t('imp_col_retail', 'Retail price'), value: (v) => fmt.currency(v.retail_price) },
    ],
    write: async (values, { progress }) => {
      const done = await writeRows(values, progress);
      catalogueCache.forget();
      if (done.written) showToast(t('cs_imp_success', 'Successfully imported {n} main store items!', { n: fmt.number(done.written) }), 'success');
      else if (!done.failed.length) showToast(t('cs_imp_none', 'No valid items found in CSV'), 'warning');
      onImported(done);
      return done;
    },
  });
}

export const importCentralCSV = ({ onImported } = {}) => triggerCSVUpload((rows) => previewCentralImport(rows, { onImported }));

/** The import panel of the main store: template download and file upload. */
export function openCentralImport({ onImported } = {}) {
  const template = el('button', { className: 'orv-btn orv-btn-ghost', text: t('imp_template', 'Template'), attrs: { type: 'button', id: 'csImpTemplate' } });
  const upload = el('button', { className: 'orv-btn orv-btn-primary', text: t('imp_upload', 'Upload File'), attrs: { type: 'button', id: 'csImpUpload' } });
  const panel = openOverlay({
    id: 'centralImport', title: t('imp_csv', 'Import CSV'),
    subtitle: t('imp_csv_sub', 'Got many items? Upload your CSV or Excel (.xlsx / .xls) spreadsheet all at once.'),
    body: el('div', { className: 'flex justify-end gap-2', children: [template, upload] }),
  });
  template.addEventListener('click', () => downloadCentralCSVTemplate());
  upload.addEventListener('click', () => {
    panel.close();
    void importCentralCSV({ onImported });
  });
  return panel;
}
