// A branch's stock transfers (view `stock_transfers`): outgoing and
// incoming transfers with their status, and the transfer request to
// another branch of the business. A request moves no stock; the owner's
// transfer does, and the server keeps requests to the branch's own stock.
import {
  el, t, fmt, html, showToast, showLoader, hideLoader, modalPageFrame, registerModalPage, openModal, closeModal, setFormBusy, refreshIcons, showFieldError, clearFieldErrors,
} from '../../shell/ui/index.js';
import { runStore } from '../../shell/ui/dom.js';
import { state } from '../../shell/state.js';
import { dbBranches, dbInventory, dbStockTransfers } from '../../data/index.js';

const TAB_KEY = 'orv_stock_transfer_tab';
const PAGE = 'stockTransferRequest';
const STATUS = { pending: ['cs_status_pending', 'Pending', 'amber'], approved: ['cs_status_approved', 'Approved', 'blue'], completed: ['cs_status_completed', 'Completed', 'green'], rejected: ['cs_status_rejected', 'Rejected', 'red'] };
let redrawView = () => {};

const tab = () => (runStore.get(TAB_KEY) === 'incoming' ? 'incoming' : 'outgoing');

function transferRow(x, names) {
  const [key, text, tone] = STATUS[x.status] ?? STATUS.pending;
  const from = x.from_branch?.name ?? names.get(String(x.from_branch_id)) ?? t('cs_unknown', 'Unknown');
  const to = x.to_branch?.name ?? names.get(String(x.to_branch_id)) ?? t('cs_unknown', 'Unknown');
  return el('li', { className: 'flex flex-wrap items-center gap-3 py-3 text-sm', attrs: { 'data-transfer': x.id }, children: [
    el('span', { text: String(x.from_branch_id) === String(state.branchId) ? '↗' : '↙', attrs: { 'aria-hidden': 'true' } }),
    el('div', { className: 'min-w-0 flex-1', children: [
      el('p', { className: 'font-semibold', text: x.item_name || '—' }),
      el('p', { className: 'text-xs text-slate-600 dark:text-slate-300', text: `${from} → ${to}` }),
      x.notes ? el('p', { className: 'text-xs', text: x.notes }) : null,
    ] }),
    el('span', { className: 'font-semibold', text: `× ${fmt.number(Number(x.quantity) || 0)}` }),
    el('span', { className: `orv-badge orv-badge-${tone}`, text: t(key, text), attrs: { 'data-transfer-status': '' } }),
    el('span', { className: 'text-xs text-slate-600', text: fmt.dateTime(x.created_at) }),
  ] });
}

export async function renderStockTransfersModule(container) {
  showLoader(t('cs_loading_transfers', 'Loading stock transfers...'));
  let branches = []; let transfers = [];
  try {
    [branches, transfers] = await Promise.all([
      dbBranches.fetchAll(state.ownerId).catch(() => []),
      dbStockTransfers.fetchAllForBranch(state.branchId).catch(() => []),
    ]);
  } catch (err) {
    hideLoader();
    container.replaceChildren(el('p', { className: 'orv-card text-sm', text: `${t('cs_failed', 'Failed:')} ${err?.message ?? err}` }));
    return;
  }
  hideLoader();
  const names = new Map(branches.map((b) => [String(b.id), b.name]));
  const outgoing = transfers.filter((x) => String(x.from_branch_id) === String(state.branchId));
  const incoming = transfers.filter((x) => String(x.to_branch_id) === String(state.branchId));
  const shown = tab() === 'incoming' ? incoming : outgoing;
  const tabButton = (id, text) => {
    const b = el('button', { className: `orv-btn orv-btn-sm ${tab() === id ? 'orv-btn-primary' : 'orv-btn-ghost'}`, text, attrs: { type: 'button', 'data-transfer-tab': id, 'aria-pressed': String(tab() === id) } });
    b.addEventListener('click', () => { runStore.set(TAB_KEY, id); void renderStockTransfersModule(container); });
    return b;
  };
  const request = el('button', { className: 'orv-btn orv-btn-primary', text: t('cs_request_transfer', 'Request Transfer'), attrs: { type: 'button', id: 'stRequest' } });
  request.addEventListener('click', () => void openTransferModal());
  container.replaceChildren(el('section', { className: 'mx-auto max-w-4xl space-y-5', attrs: { 'data-view': 'stock_transfers' }, children: [
    el('div', { className: 'flex flex-wrap items-end justify-between gap-3', children: [el('h2', { className: 'text-2xl font-bold', text: t('cs_transfers_title', 'Stock Transfers') }), request] }),
    el('div', { className: 'flex gap-2', children: [
      tabButton('outgoing', t('cs_outgoing_n', 'Outgoing ({n})', { n: outgoing.length })), tabButton('incoming', t('cs_incoming_n', 'Incoming ({n})', { n: incoming.length })),
    ] }),
    el('ul', { className: 'orv-card divide-y divide-slate-100 dark:divide-slate-800', attrs: { id: 'stRows' }, children: shown.length ? shown.map((x) => transferRow(x, names))
      : [el('li', { className: 'py-6 text-center text-sm text-slate-600', text: tab() === 'incoming' ? t('cs_no_incoming', 'No incoming transfers') : t('cs_no_outgoing', 'No outgoing transfers') })] }),
  ] }));
  refreshIcons(container);
}

function buildPage({ others = [], items = [] } = {}) {
  const itemControl = items.length
    ? html`<select id="stItem" name="item_name" class="orv-input">${items.map((i) => html`<option value="${i.name}">${t('cs_item_in_stock', '{name} ({n} in stock)', { name: i.name, n: fmt.number(Number(i.quantity) || 0) })}</option>`)}</select>`
    : html`<input id="stItem" name="item_name" class="orv-input no-number-format" type="text" placeholder="${t('cs_enter_item', 'Enter item name')}">`;
  const body = html`<form id="stockTransferForm" class="mx-auto max-w-xl space-y-3 orv-card" novalidate>
    <label class="block text-xs font-semibold" for="stTo">${t('cs_dest_branch', 'Destination Branch')} *</label>
    <select id="stTo" name="to_branch_id" class="orv-input">${others.map((b) => html`<option value="${b.id}">${b.name}</option>`)}</select>
    <label class="block text-xs font-semibold" for="stItem">${t('cs_item', 'Item')} *</label>${itemControl}
    <label class="block text-xs font-semibold" for="stQty">${t('cs_quantity', 'Quantity')} *</label>
    <input id="stQty" name="quantity" class="orv-input" type="number" min="1" step="1" placeholder="${t('ph_eg_n', 'e.g. {n}', { n: 10 })}">
    <label class="block text-xs font-semibold" for="stNotes">${t('cs_notes', 'Notes')}</label>
    <input id="stNotes" name="notes" class="orv-input no-number-format" type="text" placeholder="${t('cs_reason_ph', 'Reason for transfer...')}">
  </form>`;
  const footer = html`<button type="button" class="orv-btn orv-btn-ghost" data-modal-close>${t('cancel', 'Cancel')}</button>
    <button type="submit" form="stockTransferForm" class="orv-btn orv-btn-primary" id="stSubmit">${t('cs_request_transfer', 'Request Transfer')}</button>`;
  return modalPageFrame({ title: t('cs_request_transfer_title', 'Request Stock Transfer'), icon: 'arrow-left-right', body: String(body), footer: String(footer) });
}

export async function openTransferModal() {
  const branches = await dbBranches.fetchAll(state.ownerId).catch(() => []);
  const others = branches.filter((b) => String(b.id) !== String(state.branchId)).map((b) => ({ id: b.id, name: b.name }));
  if (!others.length) { showToast(t('cs_no_other_branches', 'No other branches available for transfer'), 'info'); return false; }
  const items = (await dbInventory.fetchAll(state.branchId, { page: 1, pageSize: 500 }).catch(() => ({ items: [] }))).items
    .map((i) => ({ name: i.name, quantity: i.quantity }));
  return openModal(PAGE, { others, items });
}

export async function submitStockTransfer(form) {
  const values = Object.fromEntries(new FormData(form).entries());
  const quantity = Number(values.quantity);
  const item = String(values.item_name ?? '').trim();
  clearFieldErrors(form);
  if (!values.to_branch_id || !item || !Number.isInteger(quantity) || quantity < 1) {
    const text = t('cs_all_required', 'All fields are required');
    const field = !values.to_branch_id ? form.elements.to_branch_id : !item ? form.elements.item_name : form.elements.quantity;
    showToast(text, 'warning');
    showFieldError(field, text);
    return;
  }
  setFormBusy(form, true);
  try {
    await dbStockTransfers.create({
      from_branch_id: state.branchId, to_branch_id: values.to_branch_id, item_name: item, quantity,
      notes: String(values.notes ?? '').trim() || null, status: 'pending',
    });
    showToast(t('cs_transfer_submitted', 'Transfer request submitted!'), 'success');
    await closeModal();
    redrawView();
  } catch (err) {
    setFormBusy(form, false);
    showToast(`${t('cs_failed', 'Failed:')} ${err?.message ?? err}`, 'error');
  }
}

let wired = false;
export function registerTransferPages(onChanged) {
  redrawView = onChanged;
  registerModalPage(PAGE, buildPage);
  if (wired) return;
  wired = true;
  document.addEventListener('submit', (e) => {
    if (e.target?.id !== 'stockTransferForm') return;
    e.preventDefault();
    void submitStockTransfer(e.target);
  });
}

