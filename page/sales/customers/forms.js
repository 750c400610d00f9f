// The add and edit pages of a customer. With the branch's right to add
// customers (or as the owner) the add page creates the customer (kept and
// queued when the server cannot be reached); without it the page sends the
// customer to the owner as an approval request, whose approval creates it.
// Either way the customer carries one client id from the moment the form
// is sent, so a replay or an approval never makes a second one.
import {
  html, t, modalPageFrame, registerModalPage, registerEditPage, openModal, closeModal, showToast,
  branchCanDo, showFieldError, clearFieldErrors, setFormBusy,
} from '../../shell/ui/index.js';
import { showView } from '../../shell/ui/navigate.js';
import { state } from '../../shell/state.js';
import { dbRequests, queueOfflineOperation, generateClientUUID } from '../../data/index.js';
import { dbCustomers } from '../../data/db-customers.js';
import { customerRequestRow } from './rules.js';

const ADD = 'addCustomer';
const EDIT = 'editCustomer';

export const mayAddDirectly = () => state.role === 'owner' || state.role === 'sysadmin' || branchCanDo('customers_add');

function fields(prefix, c = {}) {
  return html`<div class="orv-card grid gap-4">
    <div class="space-y-1"><label for="${prefix}Name" class="text-xs font-semibold text-slate-700 dark:text-slate-200">${t('full_name', 'Full Name')} *</label>
      <input id="${prefix}Name" name="name" type="text" class="orv-input no-number-format" required autocomplete="off" placeholder="${t('cust_enter_name', 'Enter full name')}" value="${c.name ?? ''}"></div>
    <div class="space-y-1"><label for="${prefix}Phone" class="text-xs font-semibold text-slate-700 dark:text-slate-200">${t('phone_number', 'Phone Number')}</label>
      <input id="${prefix}Phone" name="phone" type="tel" class="orv-input no-number-format" autocomplete="off" placeholder="+255 ..." value="${c.phone ?? ''}"></div>
    <div class="space-y-1"><label for="${prefix}Email" class="text-xs font-semibold text-slate-700 dark:text-slate-200">${t('email', 'Email')}</label>
      <input id="${prefix}Email" name="email" type="email" class="orv-input no-number-format" autocomplete="off" placeholder="customer@example.com" value="${c.email ?? ''}"></div>
    <div class="space-y-1"><label for="${prefix}Address" class="text-xs font-semibold text-slate-700 dark:text-slate-200">${t('address', 'Address')}</label>
      <textarea id="${prefix}Address" name="address" rows="3" class="orv-input" placeholder="${t('cust_enter_address', 'Enter customer address')}">${c.address ?? ''}</textarea></div>
  </div>`;
}

function buildAdd() {
  const direct = mayAddDirectly();
  const body = html`<form id="addCustomerForm" class="mx-auto max-w-2xl space-y-4" novalidate data-direct="${direct ? 'yes' : 'no'}">
    <p class="text-sm ${direct ? 'text-emerald-700 dark:text-emerald-300' : 'text-amber-700 dark:text-amber-300'}">${direct
      ? t('cust_allowed_line', 'Allowed — will be added directly') : t('cust_approval_line', 'Additions require admin approval')}</p>
    ${fields('addCust')}
  </form>`;
  const footer = html`<button type="button" class="orv-btn orv-btn-ghost" data-modal-close>${t('cancel', 'Cancel')}</button>
    <button type="submit" form="addCustomerForm" class="orv-btn orv-btn-primary">${direct ? t('add_customer', 'Add Customer') : t('inv_add_submit_request', 'Submit for Approval')}</button>`;
  return modalPageFrame({
    title: direct ? t('add_new_customer', 'Add New Customer') : t('cust_request_title', 'Request Customer Addition'),
    icon: 'user-plus', body: String(body), footer: String(footer),
  });
}

function buildEdit(c) {
  const body = html`<form id="editCustomerForm" class="mx-auto max-w-2xl" novalidate data-customer-id="${c.id}">${fields('editCust', c)}</form>`;
  const footer = html`<button type="button" class="orv-btn orv-btn-ghost" data-modal-close>${t('cancel', 'Cancel')}</button>
    <button type="submit" form="editCustomerForm" class="orv-btn orv-btn-primary">${t('cust_save', 'Save Changes')}</button>`;
  return modalPageFrame({ title: t('cust_edit_title', 'Edit Customer'), subtitle: c.name ?? '', icon: 'pencil', body: String(body), footer: String(footer) });
}

function readForm(form, prefix) {
  clearFieldErrors(form);
  const v = Object.fromEntries(new FormData(form).entries());
  const name = String(v.name ?? '').trim();
  if (!name) {
    const message = t('cust_name_required', 'Full name is required');
    showToast(message, 'warning');
    showFieldError(`${prefix}Name`, message);
    return null;
  }
  const opt = (x) => String(x ?? '').trim();
  return { name, phone: opt(v.phone), email: opt(v.email), address: opt(v.address) };
}

/** Submits the add page: an approval request, an offline queue entry, or the customer itself. */
export async function handleAddCustomer(event) {
  event?.preventDefault?.();
  const form = document.getElementById('addCustomerForm');
  if (!form) return;
  const read = readForm(form, 'addCust');
  if (!read) return;
  const record = { id: generateClientUUID(), branch_id: state.branchId, ...read };
  setFormBusy(form, true);
  let next = null;
  try {
    if (!mayAddDirectly()) {
      try {
        await dbRequests.add(customerRequestRow(record));
        showToast(t('cust_request_sent', 'Customer addition submitted for owner approval!'), 'success');
        next = 'requests';
      } catch (err) {
        showToast(`${t('cust_request_failed', 'Failed to submit customer for approval:')} ${err?.message ?? err}`, 'error');
      }
    } else if (globalThis.navigator?.onLine === false) {
      await queueOfflineOperation('customers', record);
      showToast(t('cust_saved_offline', 'Customer saved offline; it will sync when you are back online.'), 'info');
      next = 'customers';
    } else {
      try {
        const row = await dbCustomers.add(record.branch_id, record, record.id);
        showToast(row?.sync_status === 'PENDING'
          ? t('cust_saved_offline', 'Customer saved offline; it will sync when you are back online.')
          : t('cust_added', 'Customer added successfully!'), row?.sync_status === 'PENDING' ? 'info' : 'success');
        next = 'customers';
      } catch (err) {
        // A refusal by the server (no right, a bad value): told now, nothing queued.
        showToast(`${t('cust_add_failed', 'Failed to add customer:')} ${err?.message ?? err}`, 'error');
      }
    }
  } finally {
    if (!next) setFormBusy(form, false);
  }
  if (!next) return;
  await closeModal();
  showView(next);
}

/** Submits the edit page: the four contact fields. */
export async function handleEditCustomer(event, id) {
  event?.preventDefault?.();
  const form = document.getElementById('editCustomerForm');
  if (!form) return;
  const patch = readForm(form, 'editCust');
  if (!patch) return;
  setFormBusy(form, true);
  try {
    await dbCustomers.update(id ?? form.getAttribute('data-customer-id'), patch);
    showToast(t('cust_updated', 'Customer updated successfully'), 'success');
    await closeModal();
    showView('customers');
  } catch (err) {
    setFormBusy(form, false);
    showToast(`${t('cust_update_failed', 'Failed to update customer:')} ${err?.message ?? err}`, 'error');
  }
}

let wired = false;
export function registerCustomerForms() {
  registerModalPage(ADD, buildAdd);
  registerEditPage(EDIT, (id) => dbCustomers.fetchOne(id));
  registerModalPage(EDIT, buildEdit);
  if (wired) return;
  wired = true;
  document.addEventListener('submit', (e) => {
    if (e.target?.id === 'addCustomerForm') void handleAddCustomer(e);
    else if (e.target?.id === 'editCustomerForm') void handleEditCustomer(e);
  });
}

export const openAddCustomer = () => openModal(ADD, {});
