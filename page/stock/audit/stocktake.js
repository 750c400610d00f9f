// The digital stock take: every item of the branch with its system count,
// a box for the counted number and the variance as it is typed. Submitting
// sends the counted rows to the owner as a "stock_take" request; the stock
// itself is not changed here.
import {
  el, t, fmt, html, showToast, modalPageFrame, registerModalPage, openModal, closeModal, refreshIcons,
} from '../../shell/ui/index.js';
import { state } from '../../shell/state.js';
import { dbRequests, isWaitingToSend } from '../../data/db-requests.js';
import { allBranchItems } from './sheets.js';
import { stockTakeEntries, stockTakeRequest, countOf, signed } from './stocktake-rules.js';

const PAGE = 'stockTake';
let take = null; // { branchId, items, counts: Map(id → text), busy }

const page = () => document.querySelector(`#mainContent > .orv-modal-page[data-modal-type="${PAGE}"]`);

function buildPage() {
  const body = html`<div class="mx-auto max-w-4xl space-y-4" id="stockTakeRoot">
    <p class="text-sm text-slate-600 dark:text-slate-300">${t('st_sub', 'Enter physical counts for each item. Discrepancies will be reported to the owner.')}</p>
    <div class="flex flex-wrap items-center justify-between gap-3">
      <h3 class="text-base font-bold" id="stockTakeCount"></h3>
      <input id="stockTakeSearch" type="search" class="orv-input no-number-format sm:w-72" placeholder="${t('search', 'Search')}" aria-label="${t('st_search_label', 'Search items')}">
    </div>
    <ul id="stockTakeRows" class="divide-y divide-slate-100 dark:divide-slate-800" aria-label="${t('items_count', 'Items')}"><li class="py-6 text-center text-sm">${t('st_loading', 'Loading items...')}</li></ul>
  </div>`;
  const footer = html`<button type="button" class="orv-btn orv-btn-ghost" id="stockTakeCancel">${t('cancel_stock_take', 'Cancel Stock Take')}</button>
    <button type="button" class="orv-btn orv-btn-primary" id="stockTakeSubmit">${t('st_submit', 'Submit Stock Take Report')}</button>`;
  return modalPageFrame({ title: t('st_title', 'Physical Stock Count & Variance Audit'), icon: 'clipboard-check', body: String(body), footer: String(footer) });
}

function varianceCell(id) {
  return page()?.querySelector(`[data-variance="${CSS.escape(String(id))}"]`);
}

/** Shows the variance of one row from its box: "—" until the box holds a whole number. */
export function updateStockTakeVariance(itemId, systemQty) {
  const cell = varianceCell(itemId);
  if (!cell) return;
  const physical = countOf(take?.counts.get(String(itemId)));
  if (physical === null || Number.isNaN(physical)) {
    cell.textContent = '—';
    cell.className = 'w-16 text-right font-mono text-sm text-slate-500';
    return;
  }
  const variance = physical - Math.round(Number(systemQty) || 0);
  cell.textContent = signed(variance);
  const tone = variance === 0 ? 'text-slate-700 dark:text-slate-200' : variance > 0 ? 'text-emerald-700 dark:text-emerald-300' : 'text-red-700 dark:text-red-300';
  cell.className = `w-16 text-right font-mono text-sm font-bold ${tone}`;
}

function rowOf(item) {
  const id = String(item.id);
  const system = Math.round(Number(item.quantity) || 0);
  const inputId = `stockTakeQty-${id}`;
  const input = el('input', { className: 'orv-input no-number-format w-24', attrs: {
    id: inputId, type: 'number', min: '0', step: '1', inputmode: 'numeric', 'data-count': id,
  } });
  input.value = take.counts.get(id) ?? '';
  input.addEventListener('input', () => {
    take.counts.set(id, input.value);
    updateStockTakeVariance(id, system);
  });
  const li = el('li', { className: 'flex flex-wrap items-center gap-3 py-3', attrs: { 'data-item-id': id, 'data-search': `${item.name} ${item.category ?? ''}`.toLowerCase() }, children: [
    el('div', { className: 'min-w-0 flex-1', children: [
      el('p', { className: 'font-semibold', text: item.name }),
      el('p', { className: 'text-xs text-slate-600 dark:text-slate-300', text: `${item.category || 'General'}${item.sku ? ` · ${item.sku}` : ''}` }),
    ] }),
    el('div', { className: 'text-center text-xs', children: [el('p', { text: t('st_system', 'System Count') }), el('p', { className: 'text-base font-bold', text: fmt.number(system) })] }),
    el('div', { className: 'text-center text-xs', children: [el('label', { text: t('st_physical', 'Physical Count'), attrs: { for: inputId } }), input] }),
    el('div', { className: 'text-center text-xs', children: [el('p', { text: t('st_variance', 'Variance') }), el('p', { attrs: { 'data-variance': id } })] }),
  ] });
  return li;
}

function drawRows() {
  const root = page();
  if (!root || !take) return;
  root.querySelector('#stockTakeCount').textContent = t('st_counted_n', 'Items Counted ({n})', { n: take.items.length });
  const list = root.querySelector('#stockTakeRows');
  list.replaceChildren(...take.items.map(rowOf));
  if (!take.items.length) list.append(el('li', { className: 'py-6 text-center text-sm', text: t('st_no_items', 'No stock items found.') }));
  for (const item of take.items) updateStockTakeVariance(item.id, item.quantity);
  refreshIcons(root);
}

function filterRows(text) {
  const term = String(text ?? '').trim().toLowerCase();
  page()?.querySelectorAll('#stockTakeRows > li[data-item-id]').forEach((li) => { li.hidden = !!term && !li.dataset.search.includes(term); });
}

/** Draws the stock take of the open page (loads the branch's items). */
export async function renderStockTakeView(branchId = state.branchId) {
  take = { branchId, items: [], counts: new Map(), busy: false };
  const mine = take;
  try {
    mine.items = await allBranchItems(branchId);
  } catch (err) {
    const list = page()?.querySelector('#stockTakeRows');
    list?.replaceChildren(el('li', { className: 'py-6 text-center text-sm text-red-700', text: t('st_failed', 'Failed: {error}', { error: err?.message ?? err }) }));
    return;
  }
  if (take !== mine) return;
  drawRows();
}

/** Sends the counted rows to the owner. */
export async function submitStockTake() {
  if (!take || take.busy) return false;
  let entries;
  try {
    entries = stockTakeEntries(take.items, take.counts);
  } catch (err) {
    showToast(err.key === 'bad'
      ? t('st_whole_number', 'Enter whole numbers only ({name})', { name: err.item?.name ?? '' })
      : t('st_enter_one', 'Enter at least one physical count'), 'warning');
    return false;
  }
  const button = page()?.querySelector('#stockTakeSubmit');
  take.busy = true;
  if (button) { button.disabled = true; button.setAttribute('aria-busy', 'true'); }
  try {
    const row = stockTakeRequest(entries, {
      branchId: take.branchId, ownerId: state.ownerId ?? null, t, locale: state.lang === 'sw' ? 'sw-TZ' : 'en-US',
    });
    const sent = await dbRequests.add(row);
    if (isWaitingToSend(sent)) showToast(t('req_saved_offline', 'No connection: the request is saved on this device and sent to the owner when you are back online.'), 'info');
    else showToast(t('stock_take_submitted', 'Stock take report submitted to owner for review.'), 'success');
    take = null;
    await closeModal();
    return true;
  } catch (err) {
    // The counts stay on screen for another try.
    showToast(t('st_failed', 'Failed: {error}', { error: err?.message ?? err }), 'error');
    if (take) take.busy = false;
    if (button) { button.disabled = false; button.removeAttribute('aria-busy'); }
    return false;
  }
}

let wired = false;
export function registerStockTakePage() {
  registerModalPage(PAGE, buildPage, { afterOpen: (data) => void renderStockTakeView(data?.branchId ?? state.branchId) });
  if (wired) return;
  wired = true;
  document.addEventListener('click', (e) => {
    if (e.target?.closest?.('#stockTakeSubmit')) void submitStockTake();
    else if (e.target?.closest?.('#stockTakeCancel')) { take = null; void closeModal(); }
  });
  document.addEventListener('input', (e) => { if (e.target?.id === 'stockTakeSearch') filterRows(e.target.value); });
}

export function openStockTake(branchId = state.branchId) {
  return openModal(PAGE, { branchId });
}
