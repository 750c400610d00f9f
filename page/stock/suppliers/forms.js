// The pages of the supplier directory and of purchase orders: add and edit a
// supplier, raise a PO with its lines, and the PO page with its status
// buttons. Also the supplier choice other forms use.
import {
  html, raw, t, fmt, el, modalPageFrame, registerModalPage, openModal, closeModal, showToast,
  showFieldError, clearFieldErrors, setFormBusy, renderPremiumDatePicker,
} from '../../shell/ui/index.js';
import { state } from '../../shell/state.js';
import { dbSuppliers, dbPurchaseOrders, supplierListCache } from '../../data/db-suppliers.js';
import { generateClientUUID } from '../../data/repo-helpers.js';
import { poItemsFromRows, poTotal, poNumber, supplierFromForm, isInactive } from './rules.js';
import { statusBadge } from './lists.js';
import { registerListForget } from '../../shell/realtime/registry.js';

const ADD = 'addSupplier';
const EDIT = 'editSupplier';
const ADD_PO = 'addPO';
const VIEW_PO = 'viewPO';
let hooks = { afterSupplierSaved: () => {}, afterPoChanged: () => {} };
// Callers that opened the add page themselves (the restock view) hear of the new supplier.
let onSupplierAdded = null;

function supplierFields(s = {}, withStatus = false) {
  const input = (id, name, label, value, { required = false, type = 'text', area = false } = {}) => html`<div class="space-y-1 ${area ? 'sm:col-span-2' : ''}">
    <label for="${id}" class="text-xs font-semibold text-slate-700 dark:text-slate-200">${label}${required ? ' *' : ''}</label>
    ${area ? html`<textarea id="${id}" name="${name}" rows="3" class="orv-input">${value ?? ''}</textarea>`
    : html`<input id="${id}" name="${name}" type="${type}" class="orv-input no-number-format" autocomplete="off" ${raw(required ? 'required' : '')} value="${value ?? ''}">`}</div>`;
  return html`<div class="orv-card grid gap-4 sm:grid-cols-2">
    ${input('supName', 'name', t('sp_company_name', 'Company/Supplier Name'), s.name, { required: true })}
    ${input('supContact', 'contact_person', t('sp_contact_person', 'Contact Person'), s.contact_person)}
    ${input('supPhone', 'phone', t('sp_phone', 'Phone'), s.phone, { type: 'tel' })}
    ${input('supEmail', 'email', t('sp_email', 'Email'), s.email, { type: 'email' })}
    ${input('supAddress', 'address', t('sp_address', 'Address/Notes'), s.address, { area: true })}
    ${withStatus ? html`<div class="space-y-1"><label for="supStatus" class="text-xs font-semibold">${t('sp_status', 'Status')}</label>
      <select id="supStatus" name="status" class="orv-input">
        <option value="active" ${raw(isInactive(s) ? '' : 'selected')}>${t('sp_active', 'Active')}</option>
        <option value="inactive" ${raw(isInactive(s) ? 'selected' : '')}>${t('sp_inactive', 'Inactive')}</option>
      </select></div>` : ''}
  </div>`;
}

function buildAdd() {
  const body = html`<form id="addSupplierForm" class="mx-auto max-w-2xl" novalidate>${supplierFields()}</form>`;
  const footer = html`<button type="button" class="orv-btn orv-btn-ghost" data-modal-close>${t('sp_cancel', 'Cancel')}</button>
    <button type="submit" form="addSupplierForm" class="orv-btn orv-btn-primary" id="addSupplierSubmit">${t('sp_save_supplier', 'Save Supplier')}</button>`;
  return modalPageFrame({ title: t('sp_add_supplier', 'Add Supplier'), icon: 'truck', body: String(body), footer: String(footer) });
}

function buildEdit(s) {
  const body = html`<form id="editSupplierForm" class="mx-auto max-w-2xl space-y-4" novalidate data-supplier-id="${s.id}">${supplierFields(s, true)}
    <section class="orv-card space-y-2" aria-labelledby="supplierPosHeading">
      <h3 class="text-sm font-bold" id="supplierPosHeading">${t('sp_tab_pos', 'Purchase Orders')}</h3>
      <ul id="supplierPos" class="divide-y divide-slate-100 dark:divide-slate-800"><li class="py-2 text-sm text-slate-600 dark:text-slate-300">${t('sp_loading', 'Loading suppliers & POs…')}</li></ul>
    </section></form>`;
  const footer = html`<button type="button" class="orv-btn orv-btn-ghost" data-modal-close>${t('sp_cancel', 'Cancel')}</button>
    <button type="submit" form="editSupplierForm" class="orv-btn orv-btn-primary" id="editSupplierSubmit">${t('sp_save_changes', 'Save Changes')}</button>`;
  return modalPageFrame({ title: t('sp_edit_supplier', 'Edit Supplier'), subtitle: s.name ?? '', icon: 'pencil', body: String(body), footer: String(footer) });
}

function readSupplier(form, withStatus) {
  clearFieldErrors(form);
  const row = supplierFromForm(Object.fromEntries(new FormData(form).entries()), { withStatus });
  if (!row.name) {
    const msg = t('sp_name_required', 'Company/Supplier Name is required');
    showToast(msg, 'warning');
    showFieldError('supName', msg);
    return null;
  }
  return row;
}

export async function handleAddSupplier(event) {
  event?.preventDefault?.();
  const form = document.getElementById('addSupplierForm');
  if (!form) return;
  const fields = readSupplier(form, false);
  if (!fields) return;
  const row = { ...fields, enterprise_id: state.ownerId, status: 'active' };
  setFormBusy(form, true);
  let stored;
  try {
    stored = globalThis.navigator?.onLine === false ? await dbSuppliers.keepForLater(row) : await dbSuppliers.add(row);
    showToast(stored?.sync_status === 'PENDING' ? t('sp_saved_offline', 'Supplier saved offline; it will sync when you are back online.') : t('sp_added', 'Supplier added successfully'),
      stored?.sync_status === 'PENDING' ? 'info' : 'success');
  } catch (err) {
    // A refusal by the server is shown: queueing it would only fail again later.
    setFormBusy(form, false);
    showToast(`${t('sp_add_failed', 'Failed to add supplier: ')}${err?.message ?? err}`, 'error');
    return;
  } finally {
    supplierListCache.forget();
  }
  const notify = onSupplierAdded;
  onSupplierAdded = null;
  // told before the page closes, so the view that comes back can choose it
  if (notify) notify(stored);
  await closeModal();
  if (!notify) hooks.afterSupplierSaved();
}

export async function handleEditSupplier(event, id) {
  event?.preventDefault?.();
  const form = document.getElementById('editSupplierForm');
  if (!form) return;
  const fields = readSupplier(form, true);
  if (!fields) return;
  setFormBusy(form, true);
  try {
    await dbSuppliers.update(id ?? form.getAttribute('data-supplier-id'), fields);
    showToast(t('sp_updated', 'Supplier updated successfully'), 'success');
  } catch (err) {
    setFormBusy(form, false);
    showToast(`${t('sp_update_failed', 'Failed to update supplier: ')}${err?.message ?? err}`, 'error');
    return;
  } finally {
    supplierListCache.forget();
  }
  await closeModal();
  hooks.afterSupplierSaved();
}

/** Opens the add page; `added(row)` (when given) hears of the new supplier instead of the lists. */
export function openAddSupplier(added = null) {
  onSupplierAdded = typeof added === 'function' ? added : null;
  return openModal(ADD, {});
}

export async function openEditSupplier(id) {
  const s = await dbSuppliers.fetchOne(id).catch(() => null);
  if (!s) { showToast(t('sp_error', 'Error: ') + 'Supplier not found', 'error'); return false; }
  return openModal(EDIT, s);
}

/** The supplier's POs (those the signed-in user may read) under its edit form. */
async function showSupplierPOs(s, page = document) {
  const list = page.querySelector('#supplierPos');
  if (!list) return;
  let pos;
  try {
    pos = await dbPurchaseOrders.fetchBySupplier(s.id);
  } catch (err) {
    list.replaceChildren(el('li', { className: 'py-2 text-sm text-red-600', text: `${t('sp_error', 'Error: ')}${err?.message ?? err}` }));
    return;
  }
  if (!pos.length) { list.replaceChildren(el('li', { className: 'py-2 text-sm text-slate-600 dark:text-slate-300', text: t('sp_none_pos', 'No purchase orders found') })); return; }
  list.replaceChildren(...pos.map((po) => {
    const open = el('button', { className: 'flex w-full items-center justify-between gap-3 py-2 text-left', attrs: { type: 'button', 'data-supplier-po': String(po.id) }, children: [
      el('span', { className: 'font-semibold', text: po.po_number || t('sp_draft_po', 'Draft PO') }),
      statusBadge(po.status),
      el('span', { className: 'ml-auto text-sm', text: fmt.currency(Number(po.total_amount) || 0) }),
    ] });
    open.addEventListener('click', () => void openPO(po.id));
    return el('li', { children: [open] });
  }));
}

// ---- creating a PO ---------------------------------------------------------------

function buildAddPO() {
  const body = html`<form id="addPoForm" class="mx-auto max-w-3xl space-y-4" novalidate>
    <div class="orv-card grid gap-4 sm:grid-cols-2">
      <div class="space-y-1"><label for="poSupplier" class="text-xs font-semibold">${t('sp_supplier', 'Supplier')} *</label>
        <select id="poSupplier" name="supplier_id" class="orv-input" required><option value="">${t('sp_choose_supplier', '-- Select Supplier --')}</option></select></div>
      <div class="space-y-1"><label for="poExpected" class="text-xs font-semibold">${t('sp_expected_date', 'Expected Date')}</label>
        ${raw(renderPremiumDatePicker({ id: 'poExpected', name: 'expected_date', placeholder: t('sp_expected_date', 'Expected Date') }))}</div>
    </div>
    <div class="orv-card space-y-3">
      <div class="flex items-center justify-between gap-2">
        <h3 class="text-sm font-bold">${t('sp_line_items', 'Line Items')}</h3>
        <button type="button" class="orv-btn orv-btn-sm orv-btn-ghost" id="poAddLine">${t('sp_add_line', 'Add Line')}</button>
      </div>
      <ul id="poLines" class="space-y-2"></ul>
      <p class="text-right text-sm font-semibold">${t('sp_total_expected', 'Total Expected Amount')}: <span id="poTotal">${fmt.currency(0)}</span></p>
    </div>
  </form>`;
  const footer = html`<button type="button" class="orv-btn orv-btn-ghost" data-modal-close>${t('sp_cancel', 'Cancel')}</button>
    <button type="submit" form="addPoForm" class="orv-btn orv-btn-primary" id="addPoSubmit">${t('sp_create_save_po', 'Create & Save PO')}</button>`;
  return modalPageFrame({ title: t('sp_create_po', 'Create Purchase Order'), icon: 'file-plus', body: String(body), footer: String(footer) });
}

const lineRows = (form = document.getElementById('addPoForm')) => [...(form?.querySelectorAll('#poLines > li') ?? [])].map((li) => ({
  name: li.querySelector('[data-po-name]').value, qty: li.querySelector('[data-po-qty]').value, price: li.querySelector('[data-po-price]').value,
}));

export function calcPoTotal() {
  const out = document.getElementById('poTotal');
  if (out) out.textContent = fmt.currency(poTotal(lineRows()));
}

export function addPoItemRow() {
  const list = document.getElementById('poLines');
  if (!list) return;
  const n = list.children.length + 1;
  const input = (attr, label, { amount = false, cls = '' } = {}) => el('input', {
    className: `orv-input ${amount ? 'number-format' : 'no-number-format'} ${cls}`,
    attrs: { type: 'text', [attr]: '', placeholder: label, 'aria-label': `${label} ${n}`, inputmode: amount ? 'decimal' : undefined, autocomplete: 'off' },
  });
  const remove = el('button', { className: 'orv-btn orv-btn-sm orv-btn-ghost', text: '×', attrs: { type: 'button', 'aria-label': `${t('sp_remove_line', 'Remove line')} ${n}`, 'data-po-remove': '' } });
  const li = el('li', { className: 'grid grid-cols-[1fr_6rem_8rem_auto] items-center gap-2', children: [
    input('data-po-name', t('sp_item_name', 'Item Name / Part')), input('data-po-qty', t('sp_qty', 'Qty'), { amount: true }),
    input('data-po-price', t('sp_price', 'Price'), { amount: true }), remove,
  ] });
  remove.addEventListener('click', () => { li.remove(); calcPoTotal(); });
  li.addEventListener('input', calcPoTotal);
  list.append(li);
  li.querySelector('[data-po-name]').focus();
}

export async function initPoModal(_data, page = document) {
  const select = page.querySelector('#poSupplier');
  page.querySelector('#poAddLine')?.addEventListener('click', () => addPoItemRow());
  addPoItemRow();
  try {
    const suppliers = await dbSuppliers.choices(state.ownerId);
    for (const s of suppliers) select?.append(el('option', { text: s.name, attrs: { value: s.id } }));
  } catch (err) {
    showToast(t('sp_load_suppliers_failed', 'Failed to load suppliers'), 'error');
  }
}

// One creation id per opened form, so pressing the button again after a
// lost answer sends the same PO instead of a second one.
let pendingPoId = null;

export async function handleCreatePO(event) {
  event?.preventDefault?.();
  const form = document.getElementById('addPoForm');
  if (!form) return;
  clearFieldErrors(form);
  const supplierId = form.querySelector('#poSupplier').value;
  const items = poItemsFromRows(lineRows(form));
  if (!supplierId) {
    showToast(t('sp_supplier_required', 'Please choose a supplier'), 'warning');
    showFieldError('poSupplier', t('sp_supplier_required', 'Please choose a supplier'));
    return;
  }
  if (!items.length) { showToast(t('sp_one_item', 'Please add at least one item to the PO.'), 'warning'); return; }
  pendingPoId ??= generateClientUUID();
  const po = {
    branch_id: state.branchId, supplier_id: supplierId, po_number: poNumber(), status: 'draft',
    expected_date: form.querySelector('#poExpected')?.value || null,
  };
  setFormBusy(form, true);
  let stored;
  try {
    stored = await dbPurchaseOrders.createWithItems(po, items, pendingPoId);
  } catch (err) {
    setFormBusy(form, false);
    showToast(`${t('sp_po_failed', 'Failed to create PO: ')}${err?.message ?? err}`, 'error');
    return;
  }
  pendingPoId = null;
  showToast(t('sp_po_created', 'PO {n} created', { n: stored?.po_number ?? po.po_number }), 'success');
  await closeModal();
  hooks.afterPoChanged();
}

export function openNewPO() {
  pendingPoId = null;
  return openModal(ADD_PO, {});
}

// ---- the PO page ------------------------------------------------------------------

function buildViewPO(po) {
  const items = po.items ?? [];
  const lines = items.length
    ? items.map((i) => html`<li class="flex items-center justify-between gap-3 py-2" data-po-line>
        <div><p class="font-semibold">${i.item_name ?? ''}</p>
          <p class="text-xs text-slate-600 dark:text-slate-300">${t('sp_units_at', '{q} units × {p}', { q: fmt.number(Number(i.quantity) || 0), p: fmt.currency(Number(i.unit_price) || 0) })}</p></div>
        <p class="font-semibold" data-po-line-total>${fmt.currency((Number(i.quantity) || 0) * (Number(i.unit_price) || 0))}</p></li>`)
    : [html`<li class="py-6 text-center text-sm text-slate-600 dark:text-slate-300">${t('sp_no_items', 'No items on this PO.')}</li>`];
  const button = (status, text, tone = 'ghost') => html`<button type="button" class="orv-btn orv-btn-${tone}" data-po-set-status="${status}">${text}</button>`;
  const body = html`<div class="mx-auto max-w-3xl space-y-4" data-po-page="${po.id}">
    <div class="orv-card grid gap-3 sm:grid-cols-3">
      <div><p class="text-xs text-slate-600 dark:text-slate-300">${t('sp_supplier', 'Supplier')}</p><p class="font-semibold" id="poViewSupplier">${po.supplier_name || po.suppliers?.name || t('sp_deleted_supplier', 'Deleted Supplier')}</p></div>
      <div><p class="text-xs text-slate-600 dark:text-slate-300">${t('sp_total_amount', 'Total Amount')}</p><p class="font-semibold" id="poViewTotal">${fmt.currency(Number(po.total_amount) || 0)}</p></div>
      <div><p class="text-xs text-slate-600 dark:text-slate-300">${t('sp_status', 'Status')}</p><p id="poViewStatus">${raw(statusBadge(po.status).outerHTML)}</p></div>
    </div>
    <div class="orv-card"><h3 class="mb-2 text-sm font-bold">${t('sp_line_items', 'Line Items')}</h3>
      <ul class="divide-y divide-slate-100 dark:divide-slate-800" id="poViewLines">${lines}</ul></div>
    <div class="flex flex-wrap justify-end gap-2">
      ${button('pending', t('sp_mark_pending', 'Mark Pending'))}
      ${button('approved', t('sp_mark_approved', 'Mark Approved'))}
      ${button('received', t('sp_mark_received', 'Mark Received'), 'primary')}
      ${button('cancelled', t('sp_cancel_po', 'Cancel PO'), 'red')}
    </div>
  </div>`;
  return modalPageFrame({ title: t('sp_po_details', 'Purchase Order Details'), subtitle: po.po_number || t('sp_draft_po', 'Draft PO'), icon: 'file-text', body: String(body) });
}

export async function openPO(id) {
  try {
    return openModal(VIEW_PO, await dbPurchaseOrders.fetchWithItems(id));
  } catch (err) {
    showToast(`${t('sp_error', 'Error: ')}${err?.message ?? err}`, 'error');
    return false;
  }
}

export async function updatePOStatus(id, status) {
  try {
    await dbPurchaseOrders.updateStatus(id, status);
  } catch (err) {
    showToast(t('sp_status_failed', 'Failed to update PO status'), 'error');
    return;
  }
  showToast(t('sp_status_updated', 'PO status updated'), 'success');
  hooks.afterPoChanged();
  try {
    openModal(VIEW_PO, await dbPurchaseOrders.fetchWithItems(id), true);
  } catch (err) {
    showToast(`${t('sp_error', 'Error: ')}${err?.message ?? err}`, 'error');
  }
}

// ---- the supplier choice of other forms ---------------------------------------------

/**
 * Fills the select `fieldId` with the owner's supplier names (value = name),
 * keeping `selected` chosen; "No suppliers available" when there are none,
 * "Error loading suppliers" when they cannot be read.
 */
export async function populateSupplierSelect(fieldId, selected = '') {
  const select = document.getElementById(fieldId);
  if (!select) return;
  const option = (text, value, on = false) => { const o = el('option', { text, attrs: { value } }); o.selected = on; return o; };
  let suppliers;
  try {
    suppliers = await dbSuppliers.choices(state.ownerId);
  } catch {
    select.replaceChildren(option(t('sp_error_loading', 'Error loading suppliers'), ''));
    return;
  }
  if (!suppliers.length) { select.replaceChildren(option(t('sp_no_suppliers', 'No suppliers available'), '')); return; }
  const names = suppliers.map((s) => s.name).filter(Boolean);
  const opts = [option('', '', !selected), ...names.map((n) => option(n, n, n === selected))];
  // A name stored before the directory held it stays choosable.
  if (selected && !names.includes(selected)) opts.push(option(selected, selected, true));
  select.replaceChildren(...opts);
}

// another device's change to the directory makes the choices read afresh
registerListForget('suppliers', () => supplierListCache.forget());

let wired = false;
export function registerSupplierPages(next) {
  hooks = { ...hooks, ...next };
  registerModalPage(ADD, buildAdd);
  registerModalPage(EDIT, buildEdit, { afterOpen: showSupplierPOs });
  registerModalPage(ADD_PO, buildAddPO, { afterOpen: initPoModal });
  registerModalPage(VIEW_PO, buildViewPO);
  if (wired) return;
  wired = true;
  document.addEventListener('submit', (e) => {
    if (e.target?.id === 'addSupplierForm') void handleAddSupplier(e);
    else if (e.target?.id === 'editSupplierForm') void handleEditSupplier(e);
    else if (e.target?.id === 'addPoForm') void handleCreatePO(e);
  });
  document.addEventListener('click', (e) => {
    const b = e.target?.closest?.('[data-po-set-status]');
    const page = b?.closest('[data-po-page]');
    if (b && page) void updatePOStatus(page.getAttribute('data-po-page'), b.getAttribute('data-po-set-status'));
  });
}
