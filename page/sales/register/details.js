// One sale's details page, with its edit form and deletion. The receipt is
// the receipt dialog's business: it receives the sale row itself.
import {
  html, t, fmt, modalPageFrame, registerModalPage, registerDetailsKind, registerDeleteKind, registerEditPage,
  openEditModal, confirmDelete, showToast, setFormBusy, showFieldError, clearFieldErrors,
} from '../../shell/ui/index.js';
import { showView } from '../../shell/ui/navigate.js';
import { state } from '../../shell/state.js';
import { dbSales, dbInventory } from '../../data/index.js';
import { PAYMENT_METHODS } from '../../data/sale-edit.js';
import { shownCustomer, saleTitle, estimatedProfit, paymentLabel } from './rules.js';

const KIND = 'sale';
const DETAILS = `${KIND}Details`;
const EDIT = 'editSale';
let handlers = {};

/** The sale, with the sold item when it still exists (for the profit estimate). */
async function loadSaleRecord(id) {
  const sale = await dbSales.fetchOne(id);
  if (!sale) return null;
  let item = null;
  if (sale.product_id) item = await dbInventory.fetchOne(sale.product_id).catch(() => null);
  return { ...sale, _item: item };
}

function buildDetails(record) {
  const profit = estimatedProfit(record, record._item);
  const rows = [
    [t('reg_customer', 'Customer'), shownCustomer(record, t)],
    [t('reg_revenue', 'Revenue'), fmt.currency(record.amount)],
    [t('reg_est_profit', 'Est. Profit'), profit === null ? '—' : fmt.currency(profit)],
    [t('reg_items', 'Items / Description'), record.items || 'N/A'],
    [t('reg_payment', 'Payment'), paymentLabel(record.payment_method || record.payment || 'cash', t)],
    [t('reg_date_time', 'Date & Time'), fmt.dateTime(record.created_at)],
  ];
  const body = html`<div class="mx-auto max-w-2xl space-y-5" data-sale-id="${record.id}">
    <dl class="orv-card divide-y divide-slate-100 text-sm dark:divide-slate-800">
      ${rows.map(([k, v]) => html`<div class="flex justify-between gap-4 py-2"><dt class="text-slate-600 dark:text-slate-300">${k}</dt><dd class="text-right font-semibold" data-field="${k}">${v}</dd></div>`)}
    </dl>
  </div>`;
  const footer = html`<button type="button" class="orv-btn orv-btn-ghost" data-sale-action="edit">${t('edit', 'Edit')}</button>
    <button type="button" class="orv-btn orv-btn-ghost" data-sale-action="receipt">${t('reg_receipt', 'Receipt')}</button>
    ${state.role === 'branch' ? html`<button type="button" class="orv-btn orv-btn-ghost" data-sale-action="request">${t('exp_request', 'Request')}</button>` : ''}
    <button type="button" class="orv-btn orv-btn-red" data-sale-action="delete">${t('delete', 'Delete')}</button>`;
  return modalPageFrame({ title: t('reg_sale_details', 'Sale Details'), subtitle: saleTitle(record), icon: 'receipt', body: String(body), footer: String(footer) });
}

function buildEdit(sale) {
  const method = PAYMENT_METHODS.includes(sale.payment_method) ? sale.payment_method : (PAYMENT_METHODS.includes(sale.payment) ? sale.payment : 'cash');
  const field = (id, label, input) => html`<div class="space-y-1"><label for="${id}" class="text-xs font-semibold text-slate-700 dark:text-slate-200">${label}</label>${input}</div>`;
  const body = html`<form id="editSaleForm" class="mx-auto max-w-2xl" novalidate data-sale-id="${sale.id}">
    <div class="orv-card grid gap-4">
      ${field('editSaleCustomer', t('reg_customer_name', 'Customer Name'), html`<input id="editSaleCustomer" name="customer" type="text" class="orv-input no-number-format" value="${sale.customer ?? sale.customer_name ?? ''}">`)}
      ${field('editSaleItems', t('reg_items', 'Items / Description'), html`<input id="editSaleItems" name="items" type="text" class="orv-input no-number-format" value="${sale.items ?? ''}">`)}
      ${field('editSaleAmount', `${t('reg_amount_in', 'Amount ({symbol})', { symbol: String(fmt.getSymbol?.() || '').trim() || 'TSh' })} *`, html`<input id="editSaleAmount" name="amount" type="text" inputmode="decimal" class="orv-input number-format" value="${fmt.number(sale.amount)}">`)}
      ${field('editSalePayment', t('payment_method', 'Payment Method'), html`<select id="editSalePayment" name="payment" class="orv-input">${PAYMENT_METHODS.map((m) => html`<option value="${m}" ${m === method ? 'selected' : ''}>${paymentLabel(m, t)}</option>`)}</select>`)}
    </div>
  </form>`;
  const footer = html`<button type="button" class="orv-btn orv-btn-ghost" data-modal-close>${t('cancel', 'Cancel')}</button>
    <button type="submit" form="editSaleForm" class="orv-btn orv-btn-primary">${t('reg_update_sale', 'Update Sale')}</button>`;
  return modalPageFrame({ title: t('reg_edit_sale', 'Edit Sale'), subtitle: saleTitle(sale), icon: 'pencil', body: String(body), footer: String(footer) });
}

/** Submits the edit form: customer, items, amount and payment only; stock is not touched. */
export async function handleEditSale(event, id) {
  event?.preventDefault?.();
  const form = document.getElementById('editSaleForm');
  if (!form) return;
  clearFieldErrors(form);
  const amount = fmt.parseNumber(form.amount.value);
  if (form.amount.value.trim() === '' || !Number.isFinite(amount) || amount < 0) {
    showToast(t('reg_valid_amount', 'Enter a valid amount'), 'warning');
    showFieldError('editSaleAmount', t('reg_valid_amount', 'Enter a valid amount'));
    return;
  }
  setFormBusy(form, true);
  try {
    await dbSales.update(id ?? form.getAttribute('data-sale-id'), {
      customer: form.customer.value, items: form.items.value, amount, payment: form.payment.value,
    });
    showToast(t('reg_sale_updated', 'Sale updated successfully'), 'success');
    showView('sales');
  } catch (err) {
    setFormBusy(form, false);
    showToast(`${t('reg_update_failed', 'Failed to update sale:')} ${err?.message ?? err}`, 'error');
  }
}

function recordOnScreen(button) {
  const page = button.closest('.orv-modal-page');
  const id = page?.querySelector('[data-sale-id]')?.getAttribute('data-sale-id');
  return { id, record: String(state._currentModalData?.id) === String(id) ? state._currentModalData : null };
}

async function onAction(action, button) {
  const { id, record } = recordOnScreen(button);
  if (!id) return;
  if (action === 'edit') await openEditModal(EDIT, id);
  else if (action === 'receipt') {
    const { _item: _ignored, ...sale } = record ?? (await dbSales.fetchOne(id)) ?? {};
    handlers.openReceipt(sale);
  } else if (action === 'delete') await confirmDelete(KIND, id, t('inv_this_item', 'this item'));
  else if (action === 'request') {
    // a question to the owner about this sale (a correction, a refund ...)
    const sale = record ?? (await dbSales.fetchOne(id)) ?? {};
    const requests = await import('../../stock/requests/branch-view.js');
    requests.registerBranchRequestPages();
    requests.openRequestModal('general', id, t('reg_request_summary', 'Sale: {title} - {amount}', { title: saleTitle(sale), amount: fmt.currency(sale.amount) }));
  }
}

let wired = false;
export function registerSalePages(h) {
  handlers = h;
  registerDetailsKind(KIND, { fetch: loadSaleRecord });
  registerModalPage(DETAILS, buildDetails);
  registerEditPage(EDIT, (id) => dbSales.fetchOne(id));
  registerModalPage(EDIT, buildEdit);
  registerDeleteKind(KIND, { remove: (id) => dbSales.delete(id), done: t('reg_sale_deleted', 'Sale deleted'), view: 'sales' });
  if (wired) return;
  wired = true;
  document.addEventListener('click', (e) => {
    const button = e.target.closest?.('[data-sale-action]');
    if (button?.closest(`.orv-modal-page[data-modal-type="${DETAILS}"]`)) void onAction(button.getAttribute('data-sale-action'), button);
  });
  document.addEventListener('submit', (e) => { if (e.target?.id === 'editSaleForm') void handleEditSale(e); });
}
