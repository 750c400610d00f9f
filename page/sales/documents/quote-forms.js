// The quotation's create form and details page (modal pages
// `createQuotation` and `viewQuotation`). The create form keeps the rows
// with a name and a quantity above 0 and sends them with the quotation in
// one server call under a client id made when the form opened, so pressing
// save twice, or a retry after a lost answer, makes one quotation.
import {
  html, raw, t, fmt, modalPageFrame, registerModalPage, openModal, closeModal, showToast, setFormBusy,
} from '../../shell/ui/index.js';
import { state } from '../../shell/state.js';
import { generateClientUUID } from '../../data/repo-helpers.js';
import { dbQuotations } from '../../data/db-quotations.js';
import { dbCustomers } from '../../data/db-customers.js';
import { keptItems, itemsTotal, defaultValidUntil, cents } from './rules.js';
import { addItemRow, readItemRows } from './item-rows.js';
import { downloadQuotationPDF } from './output.js';

export const CREATE = 'createQuotation';
export const VIEW = 'viewQuotation';
let customersList = null; // _currentCustomersList: read once per run
let afterChange = () => {};

/** The branch's customers by name, read once per run. */
export async function currentCustomers() {
  if (!customersList) customersList = await dbCustomers.fetchAllList(state.branchId).catch(() => []);
  return customersList;
}
export function forgetCustomers() { customersList = null; }

const label = (forId, text) => html`<label for="${forId}" class="text-xs font-semibold text-slate-700 dark:text-slate-200">${text}</label>`;

function buildCreate() {
  const body = html`<form id="createQuotationForm" class="mx-auto max-w-3xl space-y-4" novalidate>
    <div class="orv-card grid gap-4 sm:grid-cols-2">
      <div class="space-y-1">${label('quoteCustomer', t('quote_customer_optional', 'Customer (Optional)'))}
        <select id="quoteCustomer" name="customer" class="orv-input"><option value="">${t('quote_walk_in', 'Walk-in Customer')}</option></select></div>
      <div class="space-y-1">${label('quoteName', t('quote_specific_name', 'Or Specific Name'))}
        <input id="quoteName" name="name" type="text" class="orv-input no-number-format" autocomplete="off" placeholder="e.g. Acme Corp"></div>
      <div class="space-y-1 sm:col-span-2">${label('quoteAddress', t('quote_customer_address', 'Customer Address'))}
        <input id="quoteAddress" name="address" type="text" class="orv-input no-number-format" autocomplete="off" placeholder="${t('quote_address_ph', 'Customer address...')}"></div>
      <div class="space-y-1">${label('quoteValidUntil', t('valid_until', 'Valid Until'))}
        <input id="quoteValidUntil" name="valid_until" type="date" class="orv-input" value="${defaultValidUntil()}"></div>
    </div>
    <div class="orv-card space-y-3">
      <div class="flex items-center justify-between"><h3 class="text-sm font-bold text-slate-900 dark:text-white">${t('quote_line_items', 'Line Items')}</h3>
        <button type="button" class="orv-btn orv-btn-ghost orv-btn-sm" data-add-quote-item>${t('quote_add_item', '+ Add Item')}</button></div>
      <div id="quoteItems" class="space-y-2"></div>
      <div class="flex items-center justify-between border-t border-slate-100 pt-3 dark:border-slate-800">
        <span class="text-sm font-semibold text-slate-700 dark:text-slate-200">${t('quote_total_amount', 'Total Quote Amount')}</span>
        <output id="quoteTotal" class="text-lg font-bold text-slate-900 dark:text-white" data-total="0">${fmt.currency(0)}</output></div>
    </div>
  </form>`;
  const footer = html`<button type="button" class="orv-btn orv-btn-ghost" data-modal-close>${t('cancel', 'Cancel')}</button>
    <button type="submit" form="createQuotationForm" class="orv-btn orv-btn-primary">${t('quote_save_generate', 'Save & Generate Quote')}</button>`;
  return modalPageFrame({ title: t('quote_create_title', 'Create Quotation'), subtitle: t('quote_create_line', 'Generate customer price quote'), icon: 'file-signature', body: String(body), footer: String(footer) });
}

const itemLabels = () => ({ name: t('quote_item_service', 'Item/Service'), qty: t('doc_qty', 'Qty'), price: t('doc_price', 'Price') });

/** Recomputes the form's total from its rows. */
export function calcQuoteTotal() {
  const list = document.getElementById('quoteItems');
  const out = document.getElementById('quoteTotal');
  if (!list || !out) return 0;
  const total = itemsTotal(readItemRows(list));
  out.textContent = fmt.currency(total);
  out.setAttribute('data-total', String(total));
  return total;
}

export function addQuoteItemRow() {
  const list = document.getElementById('quoteItems');
  if (list) addItemRow(list, { labels: itemLabels(), onChange: calcQuoteTotal });
}

async function initQuoteModal(_data, page) {
  const form = page.querySelector('#createQuotationForm');
  form.setAttribute('data-client-id', generateClientUUID());
  addQuoteItemRow();
  page.querySelector('[data-add-quote-item]').addEventListener('click', () => addQuoteItemRow());
  form.addEventListener('submit', handleCreateQuotation);
  const select = page.querySelector('#quoteCustomer');
  for (const c of await currentCustomers()) {
    const opt = document.createElement('option');
    opt.value = String(c.id);
    opt.textContent = String(c.name ?? '');
    select.appendChild(opt);
  }
}

export async function handleCreateQuotation(event) {
  event?.preventDefault?.();
  const form = document.getElementById('createQuotationForm');
  if (!form || form.getAttribute('data-busy') === 'yes') return;
  const items = keptItems(readItemRows(form.querySelector('#quoteItems')));
  if (!items.length) {
    showToast(t('quote_need_item', 'Please add at least one line item.'), 'warning');
    return;
  }
  const v = Object.fromEntries(new FormData(form).entries());
  const chosen = (customersList ?? []).find((c) => String(c.id) === String(v.customer));
  const name = String(v.name ?? '').trim();
  const address = String(v.address ?? '').trim();
  const quotation = {
    customer_id: chosen?.id ?? null,
    customer_name: name || chosen?.name || 'Walk-in / General',
    customer_address: address || chosen?.address || null,
    customer_phone: chosen?.phone || null,
    status: 'draft',
    total_amount: cents(itemsTotal(items)),
    valid_until: v.valid_until || null,
  };
  form.setAttribute('data-busy', 'yes');
  setFormBusy(form, true);
  try {
    const stored = await dbQuotations.create(state.branchId, quotation, items, form.getAttribute('data-client-id'));
    showToast(t('quote_generated', 'Quotation {n} generated', { n: stored.quote_number }), 'success');
    await closeModal();
    afterChange();
  } catch (err) {
    showToast(`${t('quote_generate_failed', 'Failed to generate quote:')} ${err?.message ?? err}`, 'error');
  } finally {
    form.removeAttribute('data-busy');
    setFormBusy(form, false);
  }
}

function buildView(q) {
  if (!q) return '';
  const items = q.items ?? [];
  const rows = items.length
    ? items.map((i) => html`<li class="flex justify-between gap-3 py-2"><div><p class="font-semibold text-slate-900 dark:text-white">${i.item_name}</p>
        <p class="text-xs text-slate-600 dark:text-slate-300">${t('quote_units_at', '{q} units @ {p}', { q: Number(i.quantity) || 0, p: fmt.currency(i.unit_price) })}</p></div>
        <span class="font-semibold">${fmt.currency(cents((Number(i.quantity) || 0) * (Number(i.unit_price) || 0)))}</span></li>`).join('')
    : String(html`<li class="py-2 text-sm text-slate-600">${t('quote_no_items', 'No items.')}</li>`);
  const branchRole = state.role === 'branch';
  const statusButtons = branchRole ? html`
      <button type="button" class="orv-btn orv-btn-ghost" data-quote-status="sent">${t('quote_mark_sent', 'Mark Sent')}</button>
      <button type="button" class="orv-btn orv-btn-ghost" data-quote-status="accepted">${t('quote_mark_accepted', 'Mark Accepted')}</button>
      <button type="button" class="orv-btn orv-btn-ghost" data-quote-status="rejected">${t('quote_mark_rejected', 'Mark Rejected')}</button>` : '';
  const body = html`<div class="mx-auto max-w-3xl space-y-4" data-quotation-id="${q.id}">
    <div class="orv-card grid gap-3 sm:grid-cols-3">
      <div><p class="text-xs text-slate-600 dark:text-slate-300">${t('quote_to', 'To')}</p><p class="font-semibold" data-quote-customer>${q.customer_name || 'Walk-in / General'}</p>
        <p class="text-xs text-slate-600 dark:text-slate-300">${q.customer_address ?? ''}</p></div>
      <div><p class="text-xs text-slate-600 dark:text-slate-300">${t('status', 'Status')}</p><p class="font-semibold" data-quote-status-now>${t(q.status, q.status)}</p></div>
      <div><p class="text-xs text-slate-600 dark:text-slate-300">${t('total_amount', 'Total Amount')}</p><p class="font-semibold">${fmt.currency(q.total_amount)}</p></div>
    </div>
    <div class="orv-card"><h3 class="text-sm font-bold">${t('quote_line_items', 'Line Items')}</h3><ul class="divide-y divide-slate-100 dark:divide-slate-800">${raw(rows)}</ul></div>
  </div>`;
  const footer = html`${statusButtons}<button type="button" class="orv-btn orv-btn-primary" data-quote-pdf>${t('quote_pdf', 'PDF')}</button>`;
  return modalPageFrame({ title: t('quote_details', 'Quotation Details'), subtitle: q.quote_number || '', icon: 'file-signature', body: String(body), footer: String(footer) });
}

function wireView(q, page) {
  if (!q) return;
  page.querySelectorAll('[data-quote-status]').forEach((b) => b.addEventListener('click', () => updateQuotationStatus(q.id, b.getAttribute('data-quote-status'))));
  page.querySelector('[data-quote-pdf]')?.addEventListener('click', () => downloadQuotationPDF(q.id));
}

/** Sets a quotation's status (any status from any other), then shows it again as stored. */
export async function updateQuotationStatus(id, status) {
  try {
    await dbQuotations.updateStatus(id, status);
    showToast(t('quote_status_updated', 'Quote status updated'), 'success');
    afterChange();
    const again = await dbQuotations.fetchWithItems(id);
    await closeModal();
    if (again) openModal(VIEW, again);
  } catch (err) {
    showToast(t('quote_status_failed', 'Failed to update quote status'), 'error');
  }
}

/** Opens the details page with the quotation read again with its items. */
export async function openQuotation(id) {
  try {
    const q = await dbQuotations.fetchWithItems(id);
    if (!q) throw new Error(t('quote_not_found', 'Quotation not found'));
    openModal(VIEW, q);
  } catch (err) {
    showToast(`${t('inv_error', 'Error')}: ${err?.message ?? err}`, 'error');
  }
}

/** Registers the two pages; `onChange` redraws the list after a creation or status change. */
export function registerQuoteForms(onChange) {
  afterChange = onChange;
  registerModalPage(CREATE, buildCreate, { afterOpen: initQuoteModal });
  registerModalPage(VIEW, buildView, { afterOpen: wireView });
}

export const openCreateQuotation = () => openModal(CREATE, {});
