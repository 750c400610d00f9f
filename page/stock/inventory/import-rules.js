// What a branch stock import reads from a spreadsheet row. Columns are
// recognised under the names people use for them (compared without case or
// punctuation); the first name with a value wins. Rows are checked here,
// before anything is written, so the preview can name every bad row.
import { generateAutoSKU } from '../sku.js';
import { lineOf } from '../import/csv.js';

const squash = (key) => String(key ?? '').toLowerCase().replace(/[^a-z0-9]/g, '');

const IMPORT_COLUMNS = {
  name: ['name', 'itemname', 'productname', 'item'],
  category: ['category', 'cat'],
  sku: ['sku', 'code', 'barcode', 'skucode'],
  quantity: ['quantity', 'qty', 'stock', 'openingstock'],
  cost_price: ['costprice', 'cost', 'purchaseprice', 'buyingprice'],
  retail_price: ['retailprice', 'sellingprice', 'price', 'retail'],
  wholesale_price: ['wholesaleprice', 'wholesale'],
  min_threshold: ['minthreshold', 'lowstockthreshold', 'threshold', 'minstock'],
  unit: ['unit', 'uom'],
  item_type: ['itemtype', 'type'],
};

export const TEMPLATE_HEADERS = ['name', 'sku', 'category', 'quantity', 'retail_price', 'wholesale_price', 'cost_price', 'min_threshold', 'unit'];
export const TEMPLATE_SAMPLES = [
  ['Sample Sugar 1kg', 'GRO-SUG-0001', 'Groceries', 40, 3200, 3000, 2600, 5, 'pcs'],
  ['Sample Soap Bar', 'HEA-SOA-0002', 'Health & Beauty', 120, 1500, 1300, 1000, 10, 'pcs'],
];

/** The row's values by field of `columns` (field -> aliases), the first alias with a non-blank value. */
export function fieldsBy(columns, row) {
  const byKey = new Map();
  for (const [key, value] of Object.entries(row ?? {})) {
    const k = squash(key);
    if (!byKey.has(k) && String(value ?? '').trim() !== '') byKey.set(k, String(value).trim());
  }
  const out = {};
  for (const [field, aliases] of Object.entries(columns)) {
    const hit = aliases.find((a) => byKey.has(a));
    out[field] = hit ? byKey.get(hit) : '';
  }
  return out;
}

/** The row's values by field of the branch import's columns. */
export const fieldsOf = (row) => fieldsBy(IMPORT_COLUMNS, row);

/** A number cell ("1,200.50", " 40 "); blank gives `blank`, anything else unreadable gives NaN. */
export function numberCell(text, blank = null) {
  const s = String(text ?? '').trim().replace(/[\s,]/g, '');
  if (!s) return blank;
  const n = /^-?\d+(\.\d+)?$/.test(s) ? Number(s) : Number.NaN;
  // A number too long for a double is no amount anyone means.
  return Number.isFinite(n) ? n : Number.NaN;
}

/**
 * A checker for one import: `check(row, index)` gives { value: item } or
 * { error }. A missing SKU is generated from category, name and the row's
 * place among the good rows, so the same file always gives the same codes;
 * a SKU used twice in the file is refused at its second row.
 */
export function createRowChecker(t) {
  const seen = new Map();
  let good = 0;
  return (row, index) => {
    // The template's instruction lines carry nothing but the instruction cell.
    if (Object.entries(row ?? {}).every(([k, v]) => k.toLowerCase().startsWith('instructions') || String(v ?? '').trim() === '')) return {};
    const f = fieldsOf(row);
    if (!f.name || f.name.toLowerCase() === 'unnamed item') return { error: t('imp_err_name', 'Name is missing') };
    const service = /^service/i.test(f.item_type);
    const numbers = {};
    for (const [field, label, blank] of [
      ['quantity', t('imp_col_quantity', 'Quantity'), 0], ['retail_price', t('imp_col_retail', 'Retail price'), 0],
      ['wholesale_price', t('imp_col_wholesale', 'Wholesale price'), null], ['cost_price', t('imp_col_cost', 'Cost price'), 0],
      ['min_threshold', t('imp_col_threshold', 'Low stock threshold'), 5],
    ]) {
      const n = numberCell(f[field], blank);
      if (Number.isNaN(n)) return { error: t('imp_err_number', '{column} "{value}" is not a number', { column: label, value: f[field] }) };
      if (n !== null && n < 0) return { error: t('imp_err_negative', '{column} cannot be below 0', { column: label }) };
      numbers[field] = n;
    }
    const category = f.category || 'General';
    const sku = f.sku || generateAutoSKU(category, f.name, good + 1);
    const key = sku.toLowerCase();
    if (seen.has(key)) return { error: t('imp_err_twice', 'SKU {sku} is also on line {line}', { sku, line: seen.get(key) }) };
    seen.set(key, lineOf(row) ?? index + 2);
    good += 1;
    const retail = numbers.retail_price;
    return { value: {
      name: f.name, sku, category,
      item_type: service ? 'service' : 'product',
      quantity: service ? 0 : numbers.quantity,
      min_threshold: service ? 0 : numbers.min_threshold,
      retail_price: retail, price: retail,
      wholesale_price: numbers.wholesale_price ?? retail,
      cost_price: numbers.cost_price,
      unit: f.unit || null,
    } };
  };
}
