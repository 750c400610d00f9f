// What the main-store import and the dispatch hub's upload read from a
// spreadsheet row, as pure functions. Columns are recognised under the names
// people use for them (compared without case or punctuation); the first name
// with a value wins. Every row is checked before anything is written, so the
// preview can name each bad row by its line.
import { generateAutoSKU } from '../sku.js';
import { lineOf } from '../import/csv.js';
import { numberCell, fieldsBy } from '../inventory/import-rules.js';
import { clampStage } from '../../data/central-stock-rules.js';

const key = (v) => String(v ?? '').trim().toLowerCase();

const CENTRAL_COLUMNS = {
  name: ['name', 'itemname', 'productname'],
  category: ['category', 'cat'],
  sku: ['sku', 'code', 'barcode', 'skucode'],
  main_store_stock: ['mainstorestock', 'initialmainstorestock', 'quantity', 'qty', 'stock'],
  cost_price: ['costprice', 'purchaseprice', 'cost'],
  retail_price: ['retailprice', 'sellingprice', 'price'],
  wholesale_price: ['wholesaleprice', 'wholesale'],
  min_threshold: ['minthreshold', 'lowstockthreshold', 'threshold'],
  unit: ['unit', 'uom'],
  description: ['description', 'notes'],
};

const DISPATCH_COLUMNS = {
  sku: ['sku', 'code'],
  name: ['itemname', 'name'],
  quantity: ['dispatchquantity', 'qty'],
};

export const CENTRAL_TEMPLATE_HEADERS = ['name', 'sku', 'category', 'retail_price', 'wholesale_price', 'cost_price', 'main_store_stock', 'min_threshold', 'unit', 'description'];
export const CENTRAL_TEMPLATE_SAMPLES = [
  ['Sample Rice 50kg', 'SKU-5001', 'Grains', 85000, 78000, 70000, 20, 3, 'bag', 'Main Store Rice Bag'],
  ['Sample Sugar 50kg', 'SKU-5002', 'Grains', 110000, 102000, 95000, 15, 2, 'bag', 'Main Store Sugar Bag'],
];
export const DISPATCH_TEMPLATE_HEADERS = ['sku', 'item_name', 'target_branch_id', 'available_main_store_stock', 'dispatch_quantity'];

// The template's instruction lines carry nothing but the instruction cell.
const onlyInstructions = (row) => Object.entries(row ?? {})
  .every(([k, v]) => k.toLowerCase().startsWith('instructions') || String(v ?? '').trim() === '');

/**
 * A checker for one main-store import: `check(row, index)` gives
 * { value: record } or { error }. A missing SKU is generated from category,
 * name and the row's place among the good rows (…-0001, …-0002), so the same
 * file always gives the same codes and a second run finds the items the
 * first one made. A SKU used twice in the file is refused at its second line.
 */
export function createCentralRowChecker(t) {
  const seen = new Map();
  let good = 0;
  return (row, index) => {
    if (onlyInstructions(row)) return {};
    const f = fieldsBy(CENTRAL_COLUMNS, row);
    if (!f.name || f.name.toLowerCase() === 'unnamed item') return { error: t('imp_err_name', 'Name is missing') };
    const numbers = {};
    for (const [field, label, blank] of [
      ['main_store_stock', t('cs_imp_col_stock', 'Main store stock'), 0], ['retail_price', t('imp_col_retail', 'Retail price'), 0],
      ['wholesale_price', t('imp_col_wholesale', 'Wholesale price'), null], ['cost_price', t('imp_col_cost', 'Cost price'), 0],
      ['min_threshold', t('imp_col_threshold', 'Low stock threshold'), 5],
    ]) {
      const n = numberCell(f[field], blank);
      if (Number.isNaN(n)) return { error: t('imp_err_number', '{column} "{value}" is not a number', { column: label, value: f[field] }) };
      if (n !== null && n < 0) return { error: t('imp_err_negative', '{column} cannot be below 0', { column: label }) };
      numbers[field] = n;
    }
    // The server keeps whole units in the main store; a fraction is a typing slip, not a quantity.
    if (!Number.isInteger(numbers.main_store_stock)) {
      return { error: t('cs_imp_err_whole', '{column} must be a whole number', { column: t('cs_imp_col_stock', 'Main store stock') }) };
    }
    const category = f.category || 'General';
    const sku = f.sku || generateAutoSKU(category, f.name, good + 1);
    const k = key(sku);
    if (seen.has(k)) return { error: t('imp_err_twice', 'SKU {sku} is also on line {line}', { sku, line: seen.get(k) }) };
    seen.set(k, lineOf(row) ?? index + 2);
    good += 1;
    const retail = numbers.retail_price;
    return { value: {
      name: f.name, sku, category,
      main_store_stock: numbers.main_store_stock,
      cost_price: numbers.cost_price, price: retail, retail_price: retail,
      wholesale_price: numbers.wholesale_price ?? retail,
      min_threshold: Math.trunc(numbers.min_threshold) || 5,
      unit: f.unit || null, description: f.description || '',
      item_type: 'product',
    } };
  };
}

/**
 * Splits checked import values into the ones to register and the ones the
 * catalogue already holds (same SKU, trimmed, any case). Indexes are into
 * `values`, as the import preview reports them.
 */
export function splitByCatalogue(values, catalogue) {
  const held = new Set((catalogue ?? []).map((c) => key(c.sku)).filter(Boolean));
  const fresh = [];
  const present = [];
  values.forEach((value, index) => (held.has(key(value.sku)) ? present : fresh).push({ index, value }));
  return { fresh, present };
}

/**
 * What a dispatch upload stages: for each row with a quantity above 0, the
 * central item with that SKU or, failing that, the same name (trimmed, any
 * case) gets min(quantity, main-store stock). Rows that name no item, or
 * whose quantity is not a number, or whose item has nothing in the main
 * store, come back with their line so the owner learns which ones did nothing.
 */
export function dispatchStaging(rows, items) {
  const bySku = new Map();
  const byName = new Map();
  for (const c of items ?? []) {
    if (key(c.sku) && !bySku.has(key(c.sku))) bySku.set(key(c.sku), c);
    if (key(c.name) && !byName.has(key(c.name))) byName.set(key(c.name), c);
  }
  const staged = new Map();
  const unmatched = [];
  (rows ?? []).forEach((row, index) => {
    if (onlyInstructions(row)) return;
    const line = lineOf(row) ?? index + 2;
    const f = fieldsBy(DISPATCH_COLUMNS, row);
    const q = numberCell(f.quantity, 0);
    if (Number.isNaN(q)) { unmatched.push({ line, reason: 'quantity' }); return; }
    if (!(q > 0)) return;
    const item = (f.sku && bySku.get(key(f.sku))) || (f.name && byName.get(key(f.name)));
    if (!item) { unmatched.push({ line, reason: 'item' }); return; }
    const units = clampStage(q, item.main_store_stock);
    if (!units) { unmatched.push({ line, reason: 'stock' }); return; }
    staged.set(String(item.id), units);
  });
  return { staged, unmatched };
}

/** The dispatch template's rows: every central item with its main-store stock and 0 to fill in. */
export function dispatchTemplateRows(items, branchId) {
  return (items ?? []).map((c) => [c.sku || '', c.name, String(branchId ?? ''), Number(c.main_store_stock) || 0, '0']);
}
