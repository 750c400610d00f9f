// The add-item page: a product or a service for the branch. With the
// branch's add right the item is created (or kept and queued when the
// server cannot be reached); without it the form sends an approval request
// to the owner instead.
import {
  html, raw, t, fmt, modalPageFrame, registerModalPage, openModal, closeModal, showToast, branchCanDo,
  showFieldError, clearFieldErrors, setFormBusy, iconHtml,
} from '../../shell/ui/index.js';
import { state } from '../../shell/state.js';
import { dbInventory, dbRequests } from '../../data/index.js';
import { isWaitingToSend } from '../../data/db-requests.js';
import { itemFromForm, addItemRequestRow, CATEGORIES, categoryName } from './rules.js';
import { populateSupplierSelect } from '../suppliers/forms.js';

const PAGE = 'addInventoryItem';

function field(id, label, input, { required = false, hideForService = false } = {}) {
  return html`<div class="space-y-1" ${raw(hideForService ? 'data-product-only' : '')}>
    <label for="${id}" class="text-xs font-semibold text-slate-700 dark:text-slate-200">${label}${required ? ' *' : ''}</label>
    ${input}
  </div>`;
}

const textInput = (id, name, { placeholder = '', required = false, amount = false } = {}) => html`<input id="${id}" name="${name}"
  class="orv-input ${amount ? 'number-format' : 'no-number-format'}" type="text" ${raw(amount ? 'inputmode="decimal"' : '')}
  placeholder="${placeholder}" autocomplete="off" ${raw(required ? 'required' : '')}>`;

function buildPage() {
  const direct = branchCanDo('inventory_add');
  const title = direct ? t('inv_add_title_direct', 'Add New Stock') : t('inv_add_title_request', 'Request New Stock');
  const subtitle = direct ? t('inv_add_sub_direct', 'Allowed — will be added directly') : t('inv_add_sub_request', 'Additions require admin approval');
  const submit = direct ? t('inv_add_submit_direct', 'Add to Inventory') : t('inv_add_submit_request', 'Submit for Approval');
  const options = CATEGORIES.map((c) => html`<option value="${c}">${categoryName(c)}</option>`);
  const body = html`<form id="addInvForm" class="mx-auto max-w-2xl space-y-5" novalidate data-direct="${direct ? 'yes' : 'no'}">
    <fieldset class="orv-card">
      <legend class="px-1 text-sm font-bold">${t('inv_item_type', 'Item type')}</legend>
      <div class="orv-choice-group mt-2 flex gap-2" role="radiogroup">
        <label class="orv-choice flex items-center gap-2"><input type="radio" name="item_type" value="product" checked> ${raw(iconHtml('package', 'w-4 h-4'))} ${t('inv_type_product', 'Physical Product')}</label>
        <label class="orv-choice flex items-center gap-2"><input type="radio" name="item_type" value="service"> ${raw(iconHtml('wrench', 'w-4 h-4'))} ${t('inv_type_service', 'Service / Offering')}</label>
      </div>
    </fieldset>
    <div class="orv-card grid gap-4 sm:grid-cols-2">
      ${field('invName', t('inv_item_name', 'Item Name'), textInput('invName', 'name', { required: true }), { required: true })}
      ${field('invSku', t('inv_sku_code', 'SKU / Code'), textInput('invSku', 'sku', { placeholder: 'PRD-001' }))}
      ${field('invCategory', t('category', 'Category'), html`<select id="invCategory" name="category" class="orv-input">${options}</select>`)}
      ${field('invSupplier', t('inv_supplier_name', 'Supplier Name'), html`<select id="invSupplier" name="supplier" class="orv-input"></select>`, { hideForService: true })}
      ${field('invQty', t('inv_qty', 'Qty'), textInput('invQty', 'quantity', { required: true, amount: true }), { required: true, hideForService: true })}
      ${field('invThreshold', t('inv_min_alert', 'Min. Alert Threshold'), textInput('invThreshold', 'min_threshold', { placeholder: '10', amount: true }), { required: true, hideForService: true })}
      ${field('invUnit', t('inv_unit', 'Unit of Measure'), textInput('invUnit', 'unit', { placeholder: t('cs_unit_ph', 'pcs') }), { hideForService: true })}
    </div>
    <div class="orv-card grid gap-4 sm:grid-cols-3">
      <h3 class="sm:col-span-3 text-sm font-bold" data-pricing-title>${t('inv_pricing', 'Pricing Details')}</h3>
      ${field('invCost', t('inv_unit_cost', 'Unit Cost'), textInput('invCost', 'cost_price', { amount: true }))}
      ${field('invWholesale', t('inv_wholesale', 'JML · Bei ya Jumla (Wholesale / Partner)'), textInput('invWholesale', 'wholesale_price', { amount: true }))}
      ${field('invRetail', t('inv_retail', 'RTL · Bei ya Rejareja (Retail / Standard Fee)'), textInput('invRetail', 'retail_price', { required: true, amount: true }), { required: true })}
    </div>
  </form>`;
  const footer = html`<button type="button" class="orv-btn orv-btn-ghost" data-modal-close>${t('cancel', 'Cancel')}</button>
    <button type="submit" form="addInvForm" class="orv-btn orv-btn-primary" id="addInvSubmit">${submit}</button>`;
  return modalPageFrame({ title, subtitle, icon: 'package-plus', body: String(body), footer: String(footer) });
}

/** Shows or hides what a service does not have and relabels the prices. */
export function toggleBranchAddInvType(type, page = document) {
  const service = type === 'service';
  page.querySelectorAll('[data-product-only]').forEach((n) => { n.hidden = service; });
  for (const id of ['invQty', 'invThreshold']) {
    const input = page.querySelector(`#${id}`);
    if (input) input.required = !service;
  }
  const title = page.querySelector('[data-pricing-title]');
  if (title) title.textContent = service ? t('inv_pricing_service', 'Pricing & Service Fee Details') : t('inv_pricing', 'Pricing Details');
  const costLabel = page.querySelector('label[for="invCost"]');
  if (costLabel) costLabel.textContent = service ? t('inv_direct_expense', 'Direct Expense / Consumable (Optional)') : t('inv_unit_cost', 'Unit Cost');
  const retailLabel = page.querySelector('label[for="invRetail"]');
  if (retailLabel) retailLabel.textContent = `${service ? t('inv_service_fee', 'Service Fee') : t('inv_retail', 'RTL · Bei ya Rejareja (Retail / Standard Fee)')} *`;
  const wholesaleLabel = page.querySelector('label[for="invWholesale"]');
  if (wholesaleLabel) wholesaleLabel.textContent = service ? `${t('inv_service_fee', 'Service Fee')} (JML)` : t('inv_wholesale', 'JML · Bei ya Jumla (Wholesale / Partner)');
}

const FIELD_IDS = { name: 'invName', retail_price: 'invRetail', quantity: 'invQty', min_threshold: 'invThreshold', cost_price: 'invCost', wholesale_price: 'invWholesale' };

/** Submits the add-item form. */
export async function handleAddInventoryItem(event) {
  event?.preventDefault?.();
  const form = document.getElementById('addInvForm');
  if (!form) return;
  clearFieldErrors(form);
  const values = Object.fromEntries(new FormData(form).entries());
  let item;
  try {
    item = itemFromForm(values);
  } catch (err) {
    showToast(err.message, 'warning');
    if (err.field) showFieldError(FIELD_IDS[err.field], err.message);
    return;
  }
  const branchId = state.branchId;
  setFormBusy(form, true);
  let done = false;
  try {
    if (!branchCanDo('inventory_add')) {
      try {
        const sent = await dbRequests.add(addItemRequestRow(item, fmt.currency));
        if (isWaitingToSend(sent)) showToast(t('req_saved_offline', 'No connection: the request is saved on this device and sent to the owner when you are back online.'), 'info');
        else showToast(t('inv_request_sent', 'Stock addition request submitted for approval!'), 'success');
        done = true;
      } catch (err) {
        showToast(`${t('inv_request_failed', 'Failed to submit request:')} ${err?.message ?? err}`, 'error');
      }
    } else if (globalThis.navigator?.onLine === false) {
      await dbInventory.keepForLater(branchId, item);
      showToast(t('inv_saved_offline', '{name} saved offline; it will sync when you are back online.', { name: item.name }), 'info');
      done = true;
    } else {
      try {
        const row = await dbInventory.add(branchId, item);
        showToast(row?.sync_status === 'PENDING'
          ? t('inv_saved_offline', '{name} saved offline; it will sync when you are back online.', { name: item.name })
          : t('inv_added', '{name} added to inventory!', { name: item.name }), row?.sync_status === 'PENDING' ? 'info' : 'success');
        done = true;
      } catch (err) {
        showToast(`${t('inv_add_failed', 'Could not add the item:')} ${err?.message ?? err}`, 'error');
      }
    }
  } finally {
    if (!done) setFormBusy(form, false);
  }
  if (done) await closeModal();
}

// Events are delegated from the document, so the form works from the moment it is drawn.
let wired = false;
export function registerAddItemPage() {
  // the supplier choice lists the business's supplier directory
  registerModalPage(PAGE, buildPage, { afterOpen: () => populateSupplierSelect('invSupplier') });
  if (wired) return;
  wired = true;
  document.addEventListener('submit', (e) => { if (e.target?.id === 'addInvForm') void handleAddInventoryItem(e); });
  document.addEventListener('change', (e) => {
    if (e.target?.matches?.('#addInvForm input[name="item_type"]')) toggleBranchAddInvType(e.target.value, e.target.closest('form'));
  });
}

export function openAddItemPage() {
  return openModal(PAGE, {});
}
