// Product returns of a branch (view `returns`): the figures, the list of the
// branch's returns with their decisions, filing a return (linked to one of
// the latest sales or not) and withdrawing a pending one. The branch only
// files: the owner decides in the approval queue, and the server puts
// restocked units back when it approves.
import {
  el, html, raw, t, fmt, showToast, confirmModal, refreshIcons, modalPageFrame, registerModalPage, openModal, closeModal,
  renderPremiumSelect, setFormBusy, showFieldError, clearFieldErrors,
} from '../shell/ui/index.js';
import { drawsInMainArea } from '../shell/ui/navigate.js';
import { loadSequence } from '../shell/ui/list-parts.js';
import { state } from '../shell/state.js';
import { dbReturns, dbSales, dbInventory } from '../data/index.js';
import { registerViewRefresh } from '../shell/realtime/registry.js';
import { REASONS, returnFigures, statusStyle, catalogMap, itemTypeOf, returnFromForm } from './returns/rules.js';

const ROOT = '[data-view="returns"]';
const FORM = 'newProductReturn';
const loads = loadSequence();
const symbol = () => String(fmt.getSymbol?.() || '').trim() || 'TSh';
const branchId = () => state.branchId ?? state.branchProfile?.id ?? null;

// Item name -> item type of the branch, built when the form opens.
let _returnsCatalogMap = new Map();

const STATUS_TONE = {
  pending: 'bg-amber-100 text-amber-800 dark:bg-amber-900/40 dark:text-amber-200',
  approved: 'bg-emerald-100 text-emerald-800 dark:bg-emerald-900/40 dark:text-emerald-200',
  rejected: 'bg-rose-100 text-rose-800 dark:bg-rose-900/40 dark:text-rose-200',
};

function figure(label, value, badge = null) {
  return el('div', { className: 'orv-card', attrs: { 'data-stat': label }, children: [
    el('p', { className: 'text-xs font-semibold uppercase tracking-wide text-slate-600 dark:text-slate-300', text: label }),
    el('p', { className: 'mt-1 flex items-center gap-2 text-lg font-bold text-slate-900 dark:text-white', children: [
      badge ? el('span', { className: 'orv-badge orv-badge-slate text-xs', text: badge }) : null,
      el('span', { text: value, attrs: { 'data-stat-value': '' } }),
    ] }),
  ] });
}

function returnRow(r) {
  const style = statusStyle(r.status);
  const id = String(r.id);
  const cancel = style === 'pending' && r.status === 'pending'
    ? el('button', { className: 'orv-btn orv-btn-ghost text-sm text-rose-600', text: t('ret_cancel', 'Cancel'),
      attrs: { type: 'button', 'data-cancel-return': id } })
    : null;
  cancel?.addEventListener('click', () => void deleteReturn(id));
  return el('li', { className: 'flex flex-wrap items-start justify-between gap-3 py-3', attrs: { 'data-return-id': id, 'data-status': String(r.status ?? '') }, children: [
    el('div', { className: 'min-w-0 space-y-0.5', children: [
      el('p', { className: 'font-semibold text-slate-900 dark:text-white', text: r.item_name || '' }),
      el('p', { className: 'text-xs text-slate-600 dark:text-slate-300',
        text: t('ret_qty_reason', 'Qty: {qty} • Reason: {reason}', { qty: String(r.quantity ?? ''), reason: String(r.reason ?? '') }) }),
      el('p', { className: 'text-xs text-slate-600 dark:text-slate-300', children: [
        el('span', { text: r.restock ? t('will_restock', 'Will restock') : t('no_restock', 'No restock') }),
        el('span', { text: ` · ${fmt.dateTime(r.created_at)}` }),
      ] }),
    ] }),
    el('div', { className: 'flex items-center gap-2', children: [
      el('span', { className: 'font-semibold text-slate-900 dark:text-white', text: fmt.currency(Number(r.return_amount) || 0), attrs: { 'data-refund': '' } }),
      el('span', { className: `rounded-full px-2 py-0.5 text-xs font-semibold ${STATUS_TONE[style]}`, attrs: { 'data-return-status': '' },
        text: t(`ret_status_${style}`, style) }),
      cancel,
    ] }),
  ] });
}

/** Draws the view: figures and the list of the branch's returns, newest first. */
export async function renderReturnsModule(container = document.querySelector(ROOT)?.parentElement ?? document.getElementById('mainContent')) {
  if (!container) return;
  const isLatest = loads.begin();
  if (!container.querySelector(ROOT)) {
    container.replaceChildren(el('section', { attrs: { 'data-view': 'returns' }, children: [
      el('p', { className: 'text-sm text-slate-600 dark:text-slate-300', text: t('ret_loading', 'Loading returns...') }),
    ] }));
  }
  try {
    const rows = await dbReturns.fetchAll(branchId()).catch(() => []);
    if (!isLatest()) return;
    const figures = returnFigures(rows);
    const add = el('button', { className: 'orv-btn orv-btn-primary', text: t('btn_new_return', 'New Return'), attrs: { type: 'button', id: 'newReturnBtn' } });
    add.addEventListener('click', () => void openReturnModal());
    const list = rows.length
      ? el('ul', { className: 'divide-y divide-slate-200 dark:divide-slate-700', attrs: { id: 'returnsList' }, children: rows.map(returnRow) })
      : el('div', { className: 'py-8 text-center', attrs: { id: 'returnsList' }, children: [
        el('p', { className: 'font-semibold text-slate-700 dark:text-slate-200', text: t('no_returns_yet', 'No returns yet') }),
        el('p', { className: 'text-sm text-slate-600 dark:text-slate-300', text: t('ret_none_sub', 'Submit product returns using the button above') }),
      ] });
    container.replaceChildren(el('section', { className: 'space-y-4', attrs: { 'data-view': 'returns' }, children: [
      el('div', { className: 'flex flex-wrap items-center justify-between gap-3', children: [
        el('h1', { className: 'text-2xl font-bold text-slate-900 dark:text-white', text: `↩ ${t('product_returns_title', 'Product Returns')}` }),
        add,
      ] }),
      el('div', { className: 'grid gap-3 sm:grid-cols-3', children: [
        figure(t('total_returns', 'Total Returns'), String(figures.total)),
        figure(t('pending_returns', 'Pending'), String(figures.pending)),
        figure(t('total_refunded', 'Total Refunded'), fmt.number(figures.refunded), symbol()),
      ] }),
      el('div', { className: 'orv-card', children: [
        el('h2', { className: 'mb-2 font-semibold text-slate-900 dark:text-white', text: t('return_records', 'Return Records') }),
        list,
      ] }),
    ] }));
    refreshIcons(container);
  } catch (err) {
    if (!isLatest()) return;
    container.replaceChildren(el('section', { attrs: { 'data-view': 'returns' }, children: [
      el('p', { className: 'text-rose-600', text: `Failed: ${err?.message ?? err}` }),
    ] }));
  }
}

// ---- filing ----------------------------------------------------------------

function itemField(items) {
  if (!items.length) {
    return html`<input id="retItem" name="item" type="text" class="orv-input no-number-format" autocomplete="off" required placeholder="${t('ret_enter_item', 'Enter item name')}">`;
  }
  const seen = new Set();
  const options = [];
  for (const i of items) {
    const name = String(i?.name ?? '').trim();
    if (!name || seen.has(name)) continue;
    seen.add(name);
    options.push({ value: name, label: itemTypeOf(_returnsCatalogMap, name) === 'service' ? `${name} ${t('ret_service_suffix', '(Service)')}` : name });
  }
  return raw(renderPremiumSelect({ id: 'retItem', name: 'item', options, placeholder: t('ret_select_item', 'Select item or service...'),
    searchable: true, onChange: () => onReturnItemChange() }));
}

function saleField(sales) {
  if (!sales.length) return '';
  return html`<div class="space-y-1"><label for="retSale" class="text-xs font-semibold text-slate-700 dark:text-slate-200">${t('ret_link_sale', 'Link to Sale (optional)')}</label>
    <select id="retSale" name="sale" class="orv-input"><option value="">${t('ret_no_linked_sale', 'No linked sale')}</option>
      ${sales.map((s) => html`<option value="${s.id}">${fmt.dateTime(s.created_at)} — ${fmt.currency(Number(s.amount) || 0)}</option>`)}</select></div>`;
}

function buildForm({ sales = [], items = [] } = {}) {
  const body = html`<form id="newReturnForm" class="mx-auto max-w-2xl space-y-4" novalidate>
    <div class="orv-card grid gap-4">
      <div class="space-y-1"><label for="retItem" id="retItemLabel" class="text-xs font-semibold text-slate-700 dark:text-slate-200">${t('return_item_name', 'Item or Service Name')} *</label>
        ${itemField(items)}</div>
      ${saleField(sales)}
      <div class="grid gap-4 sm:grid-cols-2">
        <div class="space-y-1"><label for="retQty" class="text-xs font-semibold text-slate-700 dark:text-slate-200">${t('return_quantity', 'Quantity')}</label>
          <input id="retQty" name="quantity" type="number" step="1" class="orv-input no-number-format" value="1"></div>
        <div class="space-y-1"><label for="retRefund" class="text-xs font-semibold text-slate-700 dark:text-slate-200">${t('refund_amount', 'Refund Amount')} *</label>
          <input id="retRefund" name="refund" type="text" inputmode="decimal" class="orv-input number-format" autocomplete="off" placeholder="0.00"></div>
      </div>
      <div class="space-y-1"><label for="retReason" class="text-xs font-semibold text-slate-700 dark:text-slate-200">${t('return_reason', 'Return Reason')}</label>
        <select id="retReason" name="reason" class="orv-input">${REASONS.map(([code, key, label]) => html`<option value="${code}">${t(key, label)}</option>`)}</select></div>
      <label class="flex items-center gap-2 text-sm text-slate-800 dark:text-slate-100"><input id="retRestock" name="restock" type="checkbox" checked>
        <span>${t('return_restock_checkbox', 'Return item to inventory (restock)')}</span></label>
      <p id="retServiceNote" class="hidden text-xs text-amber-700 dark:text-amber-300">${t('ret_service_note', 'Services are intangible and will not be restocked into inventory.')}</p>
    </div>
  </form>`;
  const footer = html`<button type="button" class="orv-btn orv-btn-ghost" data-modal-close>${t('cancel', 'Cancel')}</button>
    <button type="submit" form="newReturnForm" id="retSubmit" class="orv-btn orv-btn-primary">${t('ret_submit', 'Submit Return')}</button>`;
  return modalPageFrame({ title: t('new_product_return_modal', 'New Return / Reversal'), icon: 'undo', body: String(body), footer: String(footer) });
}

/** Reads the branch's latest sales and its items, then opens the form. */
export async function openReturnModal() {
  const id = branchId();
  const [sales, items] = await Promise.all([
    dbSales.fetchAll(id, { page: 1, pageSize: 20 }).then((r) => r?.items ?? []).catch(() => []),
    dbInventory.fetchAll(id, { page: 1, pageSize: 500 }).then((r) => r?.items ?? []).catch(() => []),
  ]);
  _returnsCatalogMap = catalogMap(items);
  openModal(FORM, { sales, items });
}

/** A service cannot go back on a shelf: the box is unticked and locked while one is chosen. */
export function onReturnItemChange() {
  const name = document.getElementById('retItem')?.value ?? '';
  const box = document.getElementById('retRestock');
  const note = document.getElementById('retServiceNote');
  if (!box) return;
  const service = itemTypeOf(_returnsCatalogMap, name) === 'service';
  box.checked = !service;
  box.disabled = service;
  note?.classList.toggle('hidden', !service);
}

/** Files the return from the form: sent, or kept and queued when the server cannot be reached. */
export async function submitProductReturn(event) {
  event?.preventDefault?.();
  const form = document.getElementById('newReturnForm');
  if (!form) return;
  clearFieldErrors(form);
  let record;
  try {
    record = returnFromForm({
      item: document.getElementById('retItem')?.value,
      quantity: document.getElementById('retQty')?.value,
      refund: document.getElementById('retRefund')?.value,
      reason: document.getElementById('retReason')?.value,
      restock: document.getElementById('retRestock')?.checked,
      saleId: document.getElementById('retSale')?.value || null,
      branchId: branchId(),
    }, _returnsCatalogMap, fmt.parseNumber);
  } catch (err) {
    const text = t(err.key ?? 'ret_required', err.message);
    showToast(text, 'warning');
    showFieldError('retRefund', text);
    return;
  }
  setFormBusy(form, true);
  try {
    const row = await dbReturns.create(record);
    showToast(row?.sync_status === 'PENDING'
      ? t('ret_saved_offline', 'Return saved offline; it will be sent when you are back online.')
      : t('ret_submitted', 'Return submitted for approval!'), row?.sync_status === 'PENDING' ? 'info' : 'success');
  } catch (err) {
    setFormBusy(form, false);
    showToast(`${t('ret_failed', 'Failed:')} ${err?.message ?? err}`, 'error');
    return;
  }
  await closeModal();
  await redraw();
}

/** Withdraws a pending return after asking. */
export async function deleteReturn(id) {
  const ok = await confirmModal(t('ret_cancel_title', 'Cancel Return'), t('ret_cancel_q', 'Cancel this return request?'),
    t('ret_cancel_title', 'Cancel Return'), t('ret_keep', 'Keep'));
  if (!ok) return;
  try {
    await dbReturns.delete(id);
    showToast(t('ret_cancelled', 'Return cancelled'), 'info');
  } catch (err) {
    showToast(`${t('ret_failed', 'Failed:')} ${err?.message ?? err}`, 'error');
  }
  await redraw();
}

/** Redraws the list when it is on screen. */
export function redraw() {
  return document.querySelector(ROOT) ? renderReturnsModule() : null;
}

let wired = false;
function wire() {
  registerModalPage(FORM, buildForm);
  if (wired) return;
  wired = true;
  document.addEventListener('submit', (e) => {
    if (e.target?.id === 'newReturnForm') void submitProductReturn(e);
  });
}
wire();
// A return filed on another device, or decided by the owner, redraws the list.
registerViewRefresh('branch', 'product_returns', 'returns', redraw);

/** Draws the view into the main area. */
export function render(container) {
  return renderReturnsModule(container);
}

export const renderReturnsModuleInMain = drawsInMainArea(render);

Object.assign(window, { renderReturnsModule: renderReturnsModuleInMain, openReturnModal, onReturnItemChange, submitProductReturn, deleteReturn });
