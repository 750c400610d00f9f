// Editing an item's facts: name, SKU, category, unit, prices and alert
// level. The stock figure changes through sales, restock requests and the
// owner's moves; it is offered here only to a branch the owner allowed to
// change stock.
import {
  html, t, modalPageFrame, registerModalPage, registerEditPage, closeModal, showToast, branchCanDo,
  showFieldError, clearFieldErrors, setFormBusy,
} from '../../shell/ui/index.js';
import { dbInventory } from '../../data/index.js';
import { isService, retailPrice, wholesalePrice, costPrice, quantityOf } from '../../data/inventory-rules.js';
import { CATEGORIES, categoryName } from './rules.js';

const PAGE = 'editInventoryItem';

const num = (v) => {
  const text = String(v ?? '').replace(/,/g, '').trim();
  const n = Number(text);
  return text === '' || !Number.isFinite(n) ? null : n;
};

function buildPage(item) {
  const stockEditable = branchCanDo('inventory_update') && !isService(item);
  const input = (id, name, label, value, { amount = false, required = false } = {}) => html`<div class="space-y-1">
    <label for="${id}" class="text-xs font-semibold text-slate-700 dark:text-slate-200">${label}${required ? ' *' : ''}</label>
    <input id="${id}" name="${name}" type="text" class="orv-input ${amount ? 'number-format' : 'no-number-format'}" value="${value ?? ''}" autocomplete="off"></div>`;
  const categories = CATEGORIES.includes(item.category) || !item.category ? CATEGORIES : [item.category, ...CATEGORIES];
  const body = html`<form id="editInvForm" class="mx-auto max-w-2xl" novalidate data-item-id="${item.id}" data-shown-qty="${quantityOf(item)}">
    <div class="orv-card grid gap-4 sm:grid-cols-2">
      ${input('editInvName', 'name', t('inv_item_name', 'Item Name'), item.name, { required: true })}
      ${input('editInvSku', 'sku', t('inv_sku_code', 'SKU / Code'), item.sku)}
      <div class="space-y-1"><label for="editInvCategory" class="text-xs font-semibold text-slate-700 dark:text-slate-200">${t('category', 'Category')}</label>
        <select id="editInvCategory" name="category" class="orv-input">${categories.map((c) => html`<option value="${c}" ${c === (item.category || 'General') ? 'selected' : ''}>${categoryName(c)}</option>`)}</select></div>
      ${input('editInvUnit', 'unit', t('inv_unit', 'Unit of Measure'), item.unit)}
      ${input('editInvRetail', 'retail_price', t('inv_retail_unit', 'Retail Unit Price'), retailPrice(item), { amount: true, required: true })}
      ${input('editInvWholesale', 'wholesale_price', t('inv_wholesale_unit', 'Wholesale Unit Price'), wholesalePrice(item), { amount: true })}
      ${input('editInvCost', 'cost_price', t('inv_cost_price', 'Cost Price'), costPrice(item), { amount: true })}
      ${isService(item) ? '' : input('editInvThreshold', 'min_threshold', t('inv_min_threshold', 'Min Threshold'), item.min_threshold, { amount: true })}
      ${stockEditable ? input('editInvQty', 'quantity', t('inv_qty', 'Qty'), quantityOf(item), { amount: true }) : ''}
    </div>
    ${stockEditable ? '' : html`<p class="mt-3 text-sm text-slate-600 dark:text-slate-300">${t('inv_stock_via_requests', 'Stock levels change through sales and restock requests.')}</p>`}
  </form>`;
  const footer = html`<button type="button" class="orv-btn orv-btn-ghost" data-modal-close>${t('cancel', 'Cancel')}</button>
    <button type="submit" form="editInvForm" class="orv-btn orv-btn-primary">${t('inv_save_changes', 'Save Changes')}</button>`;
  return modalPageFrame({ title: t('inv_edit_item', 'Edit Item'), subtitle: item.name, icon: 'pencil', body: String(body), footer: String(footer) });
}

/** The changed facts of the form, or raises naming the field at fault. */
export function editPatchFromForm(values) {
  const name = String(values.name ?? '').trim();
  if (!name) throw Object.assign(new Error('Item name is required'), { field: 'editInvName' });
  const patch = { name, sku: String(values.sku ?? '').trim() || null, category: values.category || 'General', unit: String(values.unit ?? '').trim() || null };
  const prices = [['retail_price', 'editInvRetail'], ['wholesale_price', 'editInvWholesale'], ['cost_price', 'editInvCost'], ['min_threshold', 'editInvThreshold'], ['quantity', 'editInvQty']];
  for (const [key, field] of prices) {
    if (!(key in values)) continue;
    const n = num(values[key]);
    if (key === 'retail_price' && n === null) throw Object.assign(new Error('Enter a valid retail price'), { field });
    if (n !== null && n < 0) throw Object.assign(new Error('Values cannot be negative'), { field });
    if (n !== null) patch[key] = n;
  }
  return patch;
}

async function submit(event) {
  event.preventDefault();
  const form = event.target;
  clearFieldErrors(form);
  let patch;
  try {
    patch = editPatchFromForm(Object.fromEntries(new FormData(form).entries()));
  } catch (err) {
    showToast(err.message, 'warning');
    showFieldError(err.field, err.message);
    return;
  }
  setFormBusy(form, true);
  try {
    const id = form.getAttribute('data-item-id');
    // A raise is sent as the units added, so the server adds them to what it
    // holds (a sale made meanwhile is kept) and writes the restock movement.
    const added = 'quantity' in patch ? patch.quantity - Number(form.getAttribute('data-shown-qty')) : 0;
    // Unchanged, it is not sent: the figure on screen may be older than the server's.
    if (added === 0) delete patch.quantity;
    if (added > 0 && Number.isInteger(added)) {
      delete patch.quantity;
      await dbInventory.restock(id, added, { notes: `Restocked ${added} units from the item's edit form` });
    }
    await dbInventory.update(id, patch);
    showToast(t('inv_item_updated', 'Item updated'), 'success');
    await closeModal();
  } catch (err) {
    setFormBusy(form, false);
    showToast(`${t('inv_update_failed', 'Failed to update item:')} ${err?.message ?? err}`, 'error');
  }
}

let wired = false;
export function registerEditItemPage() {
  registerEditPage(PAGE, (id) => dbInventory.fetchOne(id));
  registerModalPage(PAGE, buildPage);
  if (wired) return;
  wired = true;
  document.addEventListener('submit', (e) => { if (e.target?.id === 'editInvForm') void submit(e); });
}
