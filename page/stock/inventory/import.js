// Importing a spreadsheet of items into the branch's stock: the template,
// the file, the preview with every bad row named, then the write (matched
// by SKU, in batches). Only for whoever may add stock directly: a branch
// manager with the branch's add right, or the owner; the server checks the
// same right on every row.
import { el, t, fmt, showToast, branchCanDo } from '../../shell/ui/index.js';
import { state } from '../../shell/state.js';
import { triggerCSVUpload, downloadCSVTemplate, openImportPreview } from '../import/index.js';
import { importInventoryItems } from '../../data/db-inventory-import.js';
import { openOverlay } from '../overlay.js';
import { createRowChecker, TEMPLATE_HEADERS, TEMPLATE_SAMPLES } from './import-rules.js';

export const mayImport = () => state.role !== 'branch' || branchCanDo('inventory_add');

const INSTRUCTIONS = () => [
  t('imp_help_fill', 'INSTRUCTIONS: Fill in your items in the columns on the LEFT.'),
  t('imp_help_required', "REQUIRED FIELD: 'name'. All other columns are optional."),
  t('imp_help_keep', 'DO NOT DELETE OR MODIFY THE HEADER NAMES OR THIS RIGHT-HAND INSTRUCTION COLUMN.'),
  t('imp_help_sku', 'Items whose SKU is already in the branch are left as they are; a blank SKU is generated.'),
  '- name: Item Name', '- sku: SKU / Barcode / Code', '- category: Category name', '- quantity: Quantity in stock',
  '- retail_price: Retail Price / Bei ya Rejareja', '- wholesale_price: Wholesale Price / Bei ya Jumla',
  '- cost_price: Buying Cost Price / Bei ya Kununulia', '- min_threshold: Low Stock Alert Level', '- unit: Unit of measure (bag, pcs, box)',
];

function downloadInventoryTemplate() {
  return downloadCSVTemplate('branch_inventory_template.csv', TEMPLATE_HEADERS, INSTRUCTIONS(), TEMPLATE_SAMPLES);
}

/** Shows the preview of `rows` and imports into the signed-in branch; resolves to the outcome or null. */
function previewInventoryImport(rows, { branchId = state.branchId, onImported = () => {} } = {}) {
  if (!rows?.length) {
    showToast(t('imp_empty', 'CSV is empty or invalid'), 'warning');
    return Promise.resolve(null);
  }
  return openImportPreview({
    title: t('imp_title', 'Import Stock Items'),
    subtitle: t('imp_sub', 'Check the rows before they are added to the branch.'),
    rows,
    validate: createRowChecker(t),
    columns: [
      { label: t('imp_col_name', 'Name'), value: (v) => v.name },
      { label: 'SKU', value: (v) => v.sku },
      { label: t('category', 'Category'), value: (v) => v.category },
      { label: t('imp_col_quantity', 'Quantity'), value: (v) => fmt.number(v.quantity) },
      { label: t('imp_col_retail', 'Retail price'), value: (v) => fmt.currency(v.retail_price) },
    ],
    write: async (items, { progress }) => {
      const done = await importInventoryItems(branchId, items, {
        progress, skuTaken: (sku) => t('imp_sku_taken', 'SKU {sku} is already in the list', { sku }),
      });
      if (done.written) showToast(t('imp_success', 'Successfully imported {n} items!', { n: fmt.number(done.written) }), 'success');
      onImported(done);
      return done;
    },
  });
}

/** The import panel: template download and file upload. */
export function openInventoryImport({ onImported } = {}) {
  if (!mayImport()) {
    showToast(t('imp_not_allowed', 'Your branch may not add stock directly. Ask the owner to allow stock additions.'), 'warning');
    return null;
  }
  const template = el('button', { className: 'orv-btn orv-btn-ghost', text: t('imp_template', 'Template'), attrs: { type: 'button', id: 'impTemplate' } });
  const upload = el('button', { className: 'orv-btn orv-btn-primary', text: t('imp_upload', 'Upload File'), attrs: { type: 'button', id: 'impUpload' } });
  const panel = openOverlay({
    id: 'inventoryImport', title: t('imp_csv', 'Import CSV'),
    subtitle: t('imp_csv_sub', 'Got many items? Upload your CSV or Excel (.xlsx / .xls) spreadsheet all at once.'),
    body: el('div', { className: 'flex justify-end gap-2', children: [template, upload] }),
  });
  template.addEventListener('click', () => downloadInventoryTemplate());
  upload.addEventListener('click', () => {
    panel.close();
    void triggerCSVUpload((rows) => previewInventoryImport(rows, { onImported }));
  });
  return panel;
}
