// The restock request: the branch asks the owner for more of an item. The
// stock itself changes only when the owner acts on the request.
import {
  html, t, fmt, modalPageFrame, registerModalPage, openModal, closeModal, showToast, showFieldError, clearFieldErrors, setFormBusy,
} from '../../shell/ui/index.js';
import { state } from '../../shell/state.js';
import { dbInventory, dbSales, dbRequests } from '../../data/index.js';
import { isWaitingToSend } from '../../data/db-requests.js';
import { quantityOf, alertThreshold } from '../../data/inventory-rules.js';
import { restockSuggestion, restockRequestRow } from './rules.js';

const PAGE = 'restockRequest';

function buildPage({ item, suggested }) {
  const box = (label, value, caption = '') => html`<div class="orv-card"><p class="text-xs font-semibold uppercase text-slate-600 dark:text-slate-300">${label}</p>
    <p class="mt-1 text-xl font-bold">${fmt.number(value)} ${t('inv_units', 'units')}</p>${caption ? html`<p class="text-xs text-slate-600 dark:text-slate-300">${caption}</p>` : ''}</div>`;
  const body = html`<form id="restockForm" class="mx-auto max-w-2xl space-y-5" novalidate data-item-id="${item.id}" data-suggested="${suggested}">
    <p class="text-sm">${t('inv_item_to_restock', 'Item to Restock:')} <strong>${item.name}</strong></p>
    <div class="grid gap-3 sm:grid-cols-3">
      ${box(t('inv_current_stock_level', 'Current Stock Level'), quantityOf(item))}
      ${box(t('inv_suggested_qty', 'Suggested Reorder Qty'), suggested, t('inv_suggestion_basis', 'Based on recent sales velocity'))}
      ${box(t('inv_min_threshold', 'Min Threshold'), alertThreshold(item))}
    </div>
    <div class="orv-card space-y-4">
      <div class="space-y-1"><label for="restockQty" class="text-xs font-semibold">${t('inv_qty_requested', 'Quantity Requested *')}</label>
        <input id="restockQty" name="quantity" type="number" min="1" step="1" class="orv-input no-number-format" value="${suggested}"></div>
      <div class="space-y-1"><label for="restockReason" class="text-xs font-semibold">${t('inv_reason_notes', 'Reason / Notes *')}</label>
        <textarea id="restockReason" name="reason" rows="3" class="orv-input" placeholder="${t('inv_reason_placeholder', 'e.g. Running very low, peak season demand...')}"></textarea></div>
    </div>
  </form>`;
  const footer = html`<button type="button" class="orv-btn orv-btn-ghost" data-modal-close>${t('cancel', 'Cancel')}</button>
    <button type="submit" form="restockForm" class="orv-btn orv-btn-primary">${t('request_restock', 'Request Restock')}</button>`;
  return modalPageFrame({ title: t('inv_restock_title', 'Request Stock Replenishment'), subtitle: item.name, icon: 'package-plus', body: String(body), footer: String(footer) });
}

/** Opens the restock request for an item, with a suggested quantity from its recent sales. */
export async function openRestockRequestView(id) {
  let item;
  try {
    item = await dbInventory.fetchOne(id);
  } catch { item = null; }
  if (!item) {
    showToast(t('inv_item_not_found', 'Item not found'), 'warning');
    return false;
  }
  const sales = await dbSales.fetchAll(state.branchId, { page: 1, pageSize: 100 }).then((r) => r.items).catch(() => []);
  return openModal(PAGE, { id: item.id, item, suggested: restockSuggestion(item, sales) });
}

/** Sends the restock request of the open form. */
export async function submitRestockRequest(event) {
  event?.preventDefault?.();
  const form = document.getElementById('restockForm');
  if (!form) return;
  clearFieldErrors(form);
  const quantity = Number(form.quantity.value);
  const reason = form.reason.value.trim();
  if (!Number.isFinite(quantity) || quantity <= 0) {
    showToast(t('inv_enter_valid_qty', 'Enter a valid quantity'), 'warning');
    showFieldError('restockQty', t('inv_enter_valid_qty', 'Enter a valid quantity'));
    return;
  }
  if (!reason) {
    showToast(t('inv_reason_required', 'Please provide a reason'), 'warning');
    showFieldError('restockReason', t('inv_reason_required', 'Please provide a reason'));
    return;
  }
  setFormBusy(form, true);
  try {
    const item = await dbInventory.fetchOne(form.getAttribute('data-item-id'));
    if (!item) throw new Error(t('inv_item_not_found', 'Item not found'));
    const suggested = Number(form.getAttribute('data-suggested')) || null;
    const sent = await dbRequests.add(restockRequestRow(item, { quantity, reason, suggested }, t));
    if (isWaitingToSend(sent)) showToast(t('req_saved_offline', 'No connection: the request is saved on this device and sent to the owner when you are back online.'), 'info');
    else showToast(t('restock_submitted', 'Restock request sent to the owner.'), 'success');
    await closeModal();
  } catch (err) {
    setFormBusy(form, false);
    showToast(`${t('inv_failed', 'Failed:')} ${err?.message ?? err}`, 'error');
  }
}

let wired = false;
export function registerRestockPage() {
  registerModalPage(PAGE, buildPage);
  if (wired) return;
  wired = true;
  document.addEventListener('submit', (e) => { if (e.target?.id === 'restockForm') void submitRestockRequest(e); });
}
