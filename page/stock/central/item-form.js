// Registering and editing a central item, as modal pages. A new product is
// created with its opening stock, prices and (optionally) the capital
// account that pays for it in one server call; the server links it into
// every branch. An edit writes the catalogue fields; a changed main-store
// figure goes to the server together with the figure the form showed, so
// a dispatch or restock made meanwhile is not overwritten.
import {
  html, raw, t, fmt, modalPageFrame, registerModalPage, openModal, closeModal, showToast, setFormBusy,
  showFieldError, clearFieldErrors,
} from '../../shell/ui/index.js';
import { state } from '../../shell/state.js';
import { dbCentralInventory, dbCapital } from '../../data/index.js';
import { retailOf, wholesaleOf, isServiceItem } from '../../data/central-stock-rules.js';
import { catalogueCache } from './state.js';
import { generateAutoSKU } from '../sku.js';
import { triggerCSVUpload } from '../import/index.js';
import { downloadCentralCSVTemplate, previewCentralImport } from './import.js';

const ADD = 'centralItemAdd';
const EDIT = 'centralItemEdit';
const parse = (v) => fmt.parseNumber(String(v ?? '')) || 0;

const input = (name, { value = '', placeholder = '', required = false, amount = false } = {}) => html`<input id="ci_${name}" name="${name}"
  class="orv-input ${amount ? 'number-format' : 'no-number-format'}" type="text" ${raw(amount ? 'inputmode="decimal"' : '')}
  value="${value}" placeholder="${placeholder}" autocomplete="off" ${raw(required ? 'required' : '')}>`;

const field = (name, label, control, { productOnly = false } = {}) => html`<div class="space-y-1" ${raw(productOnly ? 'data-product-only' : '')}>
  <label for="ci_${name}" class="text-xs font-semibold text-slate-700 dark:text-slate-200">${label}</label>${control}</div>`;

function formBody({ mode, item = {}, suppliers = [], accounts = [], type }) {
  const service = type === 'service';
  const supplierOptions = [html`<option value="">${t('cs_no_supplier', '-- No Supplier --')}</option>`,
    ...suppliers.map((s) => html`<option value="${s.id}" ${raw(String(item.supplier_id) === String(s.id) ? 'selected' : '')}>${s.name}</option>`)];
  const capital = mode === 'add' ? field('capital_account_id', t('cs_capital_source', 'Capital Source'), html`<select id="ci_capital_account_id" name="capital_account_id" class="orv-input">
      <option value="">${t('cs_unlinked_capital', 'Unlinked (No Capital Deduction)')}</option>
      ${accounts.map((a) => html`<option value="${a.id}">${a.account_name} (${fmt.currency(Number(a.balance) || 0)})</option>`)}
    </select>`, { productOnly: true }) : '';
  return html`<form id="centralItemForm" class="mx-auto max-w-2xl space-y-5" novalidate data-mode="${mode}" data-id="${item.id ?? ''}"
      data-read-stock="${String(Number(item.main_store_stock) || 0)}">
    <fieldset class="orv-card"><legend class="px-1 text-sm font-bold">${t('inv_item_type', 'Item type')}</legend>
      <div class="mt-2 flex gap-2" role="radiogroup">
        <label class="orv-choice flex items-center gap-2"><input type="radio" name="item_type" value="product" ${raw(service ? '' : 'checked')}> ${t('cs_type_product', '📦 Physical Product')}</label>
        <label class="orv-choice flex items-center gap-2"><input type="radio" name="item_type" value="service" ${raw(service ? 'checked' : '')}> ${t('cs_type_service', '🛠️ Service / Offering')}</label>
      </div></fieldset>
    ${mode === 'add' ? html`<div class="orv-card flex flex-wrap items-center justify-between gap-3" data-product-only>
      <div><p class="text-sm font-bold">${t('imp_csv', 'Import CSV')}</p>
        <p class="text-xs text-slate-600 dark:text-slate-300">${t('imp_csv_sub', 'Got many items? Upload your CSV or Excel (.xlsx / .xls) spreadsheet all at once.')}</p></div>
      <div class="flex gap-2">
        <button type="button" class="orv-btn orv-btn-sm orv-btn-ghost" data-ci-import="template">${t('imp_template', 'Template')}</button>
        <button type="button" class="orv-btn orv-btn-sm orv-btn-primary" data-ci-import="upload">${t('imp_upload', 'Upload File')}</button>
      </div></div>` : ''}
    <div class="orv-card grid gap-4 sm:grid-cols-2">
      ${field('name', `${t('cs_item_name', 'Item Name')} *`, input('name', { value: item.name ?? '', required: true }))}
      ${field('sku', t('inv_sku_code', 'SKU / Code'), html`<div class="flex gap-2">${input('sku', { value: item.sku ?? '', placeholder: t('cs_sku_auto', 'Auto-generated if blank') })}
        <button type="button" class="orv-btn orv-btn-ghost orv-btn-sm shrink-0" data-ci-sku-fill title="${t('cs_sku_fill', 'Fill the SKU from the category and name')}" aria-label="${t('cs_sku_auto_btn', 'Auto')}: ${t('cs_sku_fill', 'Fill the SKU from the category and name')}">${t('cs_sku_auto_btn', 'Auto')}</button></div>`)}
      ${field('category', `${t('category', 'Category')} *`, input('category', { value: item.category ?? '', required: true }))}
      ${field('main_store_stock', `${t('cs_initial_stock', 'Initial Main Store Stock')} *`, input('main_store_stock', { value: mode === 'edit' ? String(Number(item.main_store_stock) || 0) : '', amount: true }), { productOnly: true })}
      ${field('cost_price', `${t('cs_cost_price', 'Purchase Price per Item (Cost)')} *`, input('cost_price', { value: item.cost_price != null ? String(item.cost_price) : '', amount: true }))}
      ${field('wholesale_price', t('cs_wholesale', 'Wholesale Price'), input('wholesale_price', { value: mode === 'edit' ? String(wholesaleOf(item)) : '', amount: true }))}
      ${field('retail_price', `${t('cs_retail', 'Retail Price')} *`, input('retail_price', { value: mode === 'edit' ? String(retailOf(item)) : '', amount: true, required: true }))}
      ${field('min_threshold', t('cs_threshold', 'Low Stock Threshold'), input('min_threshold', { value: mode === 'edit' ? String(Number(item.min_threshold) || 5) : '', placeholder: '5', amount: true }), { productOnly: true })}
      ${field('unit', t('inv_unit', 'Unit of Measure'), input('unit', { value: item.unit ?? '', placeholder: t('cs_unit_ph', 'pcs') }), { productOnly: true })}
      ${field('supplier_id', t('cs_supplier', 'Supplier'), html`<select id="ci_supplier_id" name="supplier_id" class="orv-input">${supplierOptions}</select>`, { productOnly: true })}
      ${capital}
      ${field('description', t('cs_description', 'Description'), input('description', { value: item.description ?? '' }))}
    </div>
    <div class="orv-card grid gap-2 sm:grid-cols-3" aria-live="polite">
      <h3 class="sm:col-span-3 text-sm font-bold">${t('cs_financial_calc', 'Financial Return Calculation')}</h3>
      <p class="text-sm">${t('cs_total_cost', 'Total Cost')}: <strong data-calc="cost">${fmt.currency(0)}</strong></p>
      <p class="text-sm">${t('cs_expected_return', 'Expected Sales Return')}: <strong data-calc="return">${fmt.currency(0)}</strong></p>
      <p class="text-sm">${t('cs_potential_profit', 'Potential Gross Profit')}: <strong data-calc="profit">${fmt.currency(0)}</strong></p>
    </div>
  </form>`;
}

function buildPage(mode, data = {}) {
  const service = (data.type ?? (isServiceItem(data.item) ? 'service' : 'product')) === 'service';
  const title = mode === 'add'
    ? (service ? t('cs_register_service', 'Register New Service / Offering') : t('cs_add_stock_item', 'Add Stock Item'))
    : (service ? t('cs_edit_service', 'Edit Service Details') : t('cs_edit_item', 'Edit Stock Item'));
  const submit = mode === 'add'
    ? (service ? t('cs_save_service', 'Save Service') : t('cs_save_item', 'Save Stock Item'))
    : (service ? t('cs_update_service', 'Update Service') : t('cs_save_changes', 'Save Changes'));
  const footer = html`<button type="button" class="orv-btn orv-btn-ghost" data-modal-close>${t('cancel', 'Cancel')}</button>
    <button type="submit" form="centralItemForm" class="orv-btn orv-btn-primary" id="centralItemSubmit">${submit}</button>`;
  return modalPageFrame({ title, icon: 'package-plus', body: String(formBody({ mode, ...data, type: service ? 'service' : 'product' })), footer: String(footer) });
}

// The labels of the fields that read differently for a service: [product, service].
const TYPE_LABELS = {
  name: [() => `${t('cs_item_name', 'Item Name')} *`, () => `${t('cs_service_name', 'Service Name')} *`],
  cost_price: [() => `${t('cs_cost_price', 'Purchase Price per Item (Cost)')} *`, () => t('cs_service_cost', 'Direct Expense / Consumable Cost (Optional)')],
  wholesale_price: [() => t('cs_wholesale', 'Wholesale Price'), () => t('cs_partner_wholesale_rate', 'Partner / Wholesale Rate')],
  retail_price: [() => `${t('cs_retail', 'Retail Price')} *`, () => `${t('cs_standard_fee', 'Retail / Standard Fee')} *`],
};

/** Shows or hides the product-only fields and relabels the fields a service reads differently. */
export function toggleCentralItemType(type, form = document.getElementById('centralItemForm')) {
  const service = type === 'service';
  form?.querySelectorAll('[data-product-only]').forEach((n) => { n.hidden = service; });
  for (const [name, [product, offering]] of Object.entries(TYPE_LABELS)) {
    const label = form?.querySelector(`label[for="ci_${name}"]`);
    if (label) label.textContent = service ? offering() : product();
  }
  const cost = form?.querySelector('#ci_cost_price');
  if (cost) cost.required = !service;
  calcCentralFinancials(form);
}

/** Total cost, expected return and profit of what the form says. */
export function calcCentralFinancials(form = document.getElementById('centralItemForm')) {
  if (!form) return;
  const v = (n) => parse(form.elements[n]?.value);
  const service = form.elements.item_type?.value === 'service';
  const q = service ? 1 : v('main_store_stock');
  const cost = q * v('cost_price');
  const back = q * v('retail_price');
  form.querySelector('[data-calc="cost"]').textContent = fmt.currency(cost);
  form.querySelector('[data-calc="return"]').textContent = fmt.currency(back);
  form.querySelector('[data-calc="profit"]').textContent = fmt.currency(back - cost);
}

function recordOf(form) {
  const values = Object.fromEntries(new FormData(form).entries());
  const service = values.item_type === 'service';
  const retail = parse(values.retail_price);
  const name = String(values.name ?? '').trim();
  const category = String(values.category ?? '').trim();
  return {
    owner_id: state.ownerId, name, category,
    sku: String(values.sku ?? '').trim() || generateAutoSKU(category, name),
    cost_price: parse(values.cost_price), price: retail, retail_price: retail,
    wholesale_price: parse(values.wholesale_price) || retail,
    min_threshold: service ? 0 : (Math.trunc(parse(values.min_threshold)) || 5),
    main_store_stock: service ? 0 : Math.max(0, Math.trunc(parse(values.main_store_stock))),
    item_type: service ? 'service' : 'product',
    supplier_id: service ? null : (values.supplier_id || null),
    unit: service ? null : (String(values.unit ?? '').trim() || null),
    description: String(values.description ?? '').trim() || null,
    capital_account_id: service ? null : (values.capital_account_id || null),
  };
}

/** The first required field the record leaves empty (the note goes there), or null. */
function missingField(form, record, { price = true } = {}) {
  const name = !record.name ? 'name' : !record.category ? 'category' : price && !(record.retail_price > 0) ? 'retail_price' : null;
  return name ? form.elements.namedItem(name) : null;
}

function reportMissing(field) {
  const text = t('cs_fill_required', 'Please fill in the name, category and retail price.');
  showToast(text, 'warning');
  showFieldError(field, text);
}

export async function saveCentralItem(form) {
  const record = recordOf(form);
  clearFieldErrors(form);
  const missing = missingField(form, record);
  if (missing) { reportMissing(missing); return; }
  setFormBusy(form, true);
  try {
    await dbCentralInventory.add(record);
    catalogueCache.forget();
    showToast(record.item_type === 'service'
      ? t('cs_service_registered', 'Service registered successfully in Central Catalog!')
      : t('cs_item_registered', 'Stock item registered successfully in Central Inventory!'), 'success');
    await closeModal();
  } catch (err) {
    setFormBusy(form, false);
    showToast(`${t('cs_add_failed', 'Failed to add stock item:')} ${err?.message ?? err}`, 'error');
  }
}

export async function updateCentralItem(form) {
  const id = form.dataset.id;
  const record = recordOf(form);
  clearFieldErrors(form);
  const missing = missingField(form, record, { price: false });
  if (missing) { reportMissing(missing); return; }
  const { main_store_stock: next, capital_account_id: _c, owner_id: _o, ...fields } = record;
  const read = Number(form.dataset.readStock) || 0;
  setFormBusy(form, true);
  try {
    await dbCentralInventory.update(id, fields);
    if (record.item_type !== 'service' && next !== read) await dbCentralInventory.setStock(id, read, next);
    catalogueCache.forget();
    showToast(record.item_type === 'service' ? t('cs_service_updated', 'Service updated successfully!')
      : t('cs_item_updated', 'Stock item updated successfully in Central Inventory!'), 'success');
    await closeModal();
  } catch (err) {
    setFormBusy(form, false);
    showToast(`${t('cs_update_failed', 'Failed to update:')} ${err?.message ?? err}`, 'error');
  }
}

let wired = false;
let afterImport = () => {};
/** Registers the item pages; `onImported` runs after an import started from the add form. */
export function registerItemPages({ onImported } = {}) {
  if (onImported) afterImport = onImported;
  registerModalPage(ADD, (data) => buildPage('add', data ?? {}), { afterOpen: (data, page) => toggleCentralItemType(data?.type ?? 'product', page.querySelector('#centralItemForm')) });
  registerModalPage(EDIT, (data) => buildPage('edit', data ?? {}), { afterOpen: (data, page) => toggleCentralItemType(isServiceItem(data?.item) ? 'service' : 'product', page.querySelector('#centralItemForm')) });
  if (wired) return;
  wired = true;
  document.addEventListener('submit', (e) => {
    if (e.target?.id !== 'centralItemForm') return;
    e.preventDefault();
    void (e.target.dataset.mode === 'edit' ? updateCentralItem(e.target) : saveCentralItem(e.target));
  });
  document.addEventListener('click', (e) => {
    if (!e.target?.closest?.('#centralItemForm [data-ci-sku-fill]')) return;
    const form = document.getElementById('centralItemForm');
    const sku = form?.querySelector('#ci_sku');
    if (!sku) return;
    sku.value = generateAutoSKU(form.elements.category?.value ?? '', form.elements.name?.value ?? '');
    sku.dispatchEvent(new Event('input', { bubbles: true }));
    showToast(t('sku_auto_generated', 'Barcode SKU auto-generated'), 'info');
  });
  document.addEventListener('click', (e) => {
    const button = e.target?.closest?.('#centralItemForm [data-ci-import]');
    if (!button) return;
    if (button.dataset.ciImport === 'template') { downloadCentralCSVTemplate(); return; }
    // The picker opens within the click (a browser opens it only then); once a
    // file is read the form gives way to the import preview, which has no use
    // for what was typed here.
    void triggerCSVUpload(async (rows) => {
      await closeModal();
      return previewCentralImport(rows, { onImported: (done) => afterImport(done) });
    });
  });
  document.addEventListener('input', (e) => { if (e.target?.closest?.('#centralItemForm')) calcCentralFinancials(e.target.closest('form')); });
  document.addEventListener('change', (e) => {
    if (e.target?.matches?.('#centralItemForm input[name="item_type"]')) toggleCentralItemType(e.target.value, e.target.closest('form'));
  });
}

export async function openCentralItemModal(type) {
  const [suppliers, accounts] = await Promise.all([
    dbCentralInventory.fetchSuppliers(state.ownerId), dbCapital.fetchAll(state.ownerId).catch(() => []),
  ]);
  return openModal(ADD, { type: type === 'service' ? 'service' : 'product', suppliers, accounts });
}

export async function openEditCentralItemModal(id) {
  const [item, suppliers] = await Promise.all([dbCentralInventory.fetchOne(id), dbCentralInventory.fetchSuppliers(state.ownerId)]);
  if (!item) { showToast(t('cs_edit_missing', 'Failed to load edit modal: Item not found'), 'error'); return false; }
  return openModal(EDIT, { item, suppliers });
}
