// The stock operations dialog of one central item: dispatch to a branch,
// return to the main store, or transfer between branches. The server does
// every move and its ledger rows; the dialog shows the figures it read and
// the server's refusal when there is one. Its context is kept for the run,
// so a reload reopens it on the same tab.
import {
  html, raw, t, fmt, modalPageFrame, registerModalPage, registerRestorer, openModal, closeModal, showToast,
  showLoader, hideLoader, setFormBusy, showFieldError, clearFieldErrors,
} from '../../shell/ui/index.js';
import { runStore } from '../../shell/ui/dom.js';
import { state } from '../../shell/state.js';
import { dbCentralInventory } from '../../data/index.js';
import { catalogueCache, STOCK_OPS_KEY } from './state.js';
import { ownerBranches, branchItems } from './catalogue.js';

const PAGE = 'stockOperations';
const TABS = ['dispatch', 'return', 'transfer'];
// what redraws after a move: the central list, a branch's details page
const afterMoves = new Set();

function branchOptions(branches, quantities, label, { preselect, placeholder }) {
  return [html`<option value="">${placeholder}</option>`, ...branches.map((b) => html`<option value="${b.id}" ${raw(String(b.id) === String(preselect) ? 'selected' : '')}>${label(b, quantities[b.id] ?? 0)}</option>`)];
}

function buildPage(ctx) {
  const { itemName, currentStock, branches = [], quantities = {}, initialTab = 'dispatch', preselectBranchId = '' } = ctx ?? {};
  const tab = TABS.includes(initialTab) ? initialTab : 'dispatch';
  const tabButton = (id, text) => html`<button type="button" class="orv-btn orv-btn-sm ${tab === id ? 'orv-btn-primary' : 'orv-btn-ghost'}" data-stock-tab="${id}" aria-pressed="${String(tab === id)}">${text}</button>`;
  const notes = (id, placeholder) => html`<input id="${id}" name="notes" class="orv-input no-number-format" type="text" placeholder="${placeholder}" autocomplete="off">`;
  const qty = (id, placeholder) => html`<input id="${id}" name="qty" class="orv-input number-format" type="text" inputmode="numeric" placeholder="${placeholder}" autocomplete="off">`;
  const held = quantities[preselectBranchId];
  const forms = {
    dispatch: html`<form class="space-y-3" data-stock-form="dispatch" novalidate>
      <label class="block text-xs font-semibold" for="soDispatchBranch">${t('cs_dest_branch', 'Destination Branch')} *</label>
      <select id="soDispatchBranch" name="branch" class="orv-input">${branchOptions(branches, quantities, (b, n) => t('cs_branch_current', '{name} (Current branch stock: {n})', { name: b.name, n: fmt.number(n) }), { preselect: preselectBranchId, placeholder: t('cs_select_branch', '-- Select Branch --') })}</select>
      <label class="block text-xs font-semibold" for="soDispatchQty">${t('cs_qty_dispatch', 'Quantity to Dispatch')} *</label>
      ${qty('soDispatchQty', t('ph_eg_n', 'e.g. {n}', { n: 50 }))}
      <p class="text-xs text-slate-600 dark:text-slate-300">${t('cs_available_dispatch', 'Available to dispatch: {n}', { n: fmt.number(currentStock) })}</p>
      <label class="block text-xs font-semibold" for="soDispatchNotes">${t('cs_dispatch_notes', 'Dispatch Notes (Optional)')}</label>
      ${notes('soDispatchNotes', t('cs_dispatch_notes_ph', 'e.g. Regular weekly restock'))}
      <button type="submit" class="orv-btn orv-btn-primary" id="soDispatchSubmit">${t('cs_dispatch_stock', 'Dispatch Stock')}</button>
    </form>`,
    return: html`<form class="space-y-3" data-stock-form="return" novalidate>
      <label class="block text-xs font-semibold" for="soReturnBranch">${t('cs_source_branch', 'Source Branch')} *</label>
      <select id="soReturnBranch" name="branch" class="orv-input" data-hint="soReturnHint">${branchOptions(branches, quantities, (b, n) => t('cs_branch_in_stock', '{name} ({n} in stock)', { name: b.name, n: fmt.number(n) }), { preselect: preselectBranchId, placeholder: t('cs_select_branch', '-- Select Branch --') })}</select>
      <label class="block text-xs font-semibold" for="soReturnQty">${t('cs_qty_return', 'Quantity to Return')} *</label>
      ${qty('soReturnQty', t('ph_eg_n', 'e.g. {n}', { n: 20 }))}
      <p class="text-xs text-slate-600 dark:text-slate-300" id="soReturnHint">${held != null ? t('cs_available_branch', 'Available in selected branch: {n} units', { n: fmt.number(held) }) : t('cs_select_branch_hint', 'Select a branch to see available return quantity.')}</p>
      <label class="block text-xs font-semibold" for="soReturnNotes">${t('cs_return_reason', 'Return Reason (Optional)')}</label>
      ${notes('soReturnNotes', t('cs_return_notes_ph', 'e.g. Excess stock recall, central consolidation'))}
      <button type="submit" class="orv-btn orv-btn-primary" id="soReturnSubmit">${t('cs_return_main', 'Return to Main Store')}</button>
    </form>`,
    transfer: html`<form class="space-y-3" data-stock-form="transfer" novalidate>
      <label class="block text-xs font-semibold" for="soTransferFrom">${t('cs_source_branch', 'Source Branch')} *</label>
      <select id="soTransferFrom" name="from" class="orv-input" data-hint="soTransferHint">${branchOptions(branches, quantities, (b, n) => t('cs_branch_stock', '{name} ({n} stock)', { name: b.name, n: fmt.number(n) }), { preselect: preselectBranchId, placeholder: t('cs_from_branch', '-- From Branch --') })}</select>
      <label class="block text-xs font-semibold" for="soTransferTo">${t('cs_dest_branch', 'Destination Branch')} *</label>
      <select id="soTransferTo" name="to" class="orv-input">${branchOptions(branches, quantities, (b) => b.name, { placeholder: t('cs_to_branch', '-- To Branch --') })}</select>
      <label class="block text-xs font-semibold" for="soTransferQty">${t('cs_qty_transfer', 'Quantity to Transfer')} *</label>
      ${qty('soTransferQty', t('ph_eg_n', 'e.g. {n}', { n: 15 }))}
      <p class="text-xs text-slate-600 dark:text-slate-300" id="soTransferHint">${held != null ? t('cs_available_source', 'Available in source branch: {n} units', { n: fmt.number(held) }) : t('cs_select_source_hint', 'Select source branch to view available transfer stock.')}</p>
      <label class="block text-xs font-semibold" for="soTransferNotes">${t('cs_transfer_notes', 'Transfer Reason / Notes (Optional)')}</label>
      ${notes('soTransferNotes', t('cs_transfer_notes_ph', 'e.g. Demand rebalancing between branches'))}
      <button type="submit" class="orv-btn orv-btn-primary" id="soTransferSubmit">${t('cs_transfer_stock', 'Inter-Branch Transfer')}</button>
    </form>`,
  };
  const body = html`<div class="mx-auto max-w-xl space-y-4" id="stockOpsDialog">
    <div class="orv-card grid grid-cols-2 gap-2 text-sm">
      <p>${t('cs_product', 'Product')}: <strong>${itemName}</strong></p>
      <p>${t('cs_main_store_stock', 'Main Store Stock')}: <strong data-main-stock>${t('cs_n_units', '{n} units', { n: fmt.number(currentStock) })}</strong></p>
    </div>
    <div class="flex flex-wrap gap-2" role="group">
      ${tabButton('dispatch', t('cs_tab_dispatch', 'Dispatch Stock'))}${tabButton('return', t('cs_tab_return', 'Return Stock'))}${tabButton('transfer', t('cs_tab_transfer', 'Inter-Branch Transfer'))}
    </div>
    <div class="orv-card">${forms[tab]}</div>
  </div>`;
  return modalPageFrame({ title: t('cs_stock_operations', 'Stock Operations'), subtitle: itemName, icon: 'arrow-left-right', body: String(body) });
}

function remember(ctx) {
  runStore.set(STOCK_OPS_KEY, JSON.stringify({
    centralItemId: ctx.centralItemId, itemName: ctx.itemName, currentStock: ctx.currentStock,
    initialTab: ctx.initialTab, preselectBranchId: ctx.preselectBranchId ?? null,
  }));
}

/** Reads the branches and what each holds of the item, then opens the dialog on `tab`. */
export async function openStockOpsModal(item, tab = 'dispatch', preselectBranchId = null) {
  try {
    const centralItemId = String(item.centralItemId ?? item.id);
    const [branches, fresh] = await Promise.all([ownerBranches(), dbCentralInventory.fetchOne(centralItemId)]);
    const quantities = {};
    await Promise.all(branches.map(async (b) => {
      const rows = await branchItems(b.id);
      const mine = rows.filter((r) => String(r.central_item_id ?? '') === centralItemId || String(r.id) === centralItemId);
      quantities[b.id] = mine.reduce((s, r) => s + (Number(r.quantity) || 0), 0);
    }));
    const ctx = {
      centralItemId, itemName: fresh?.name ?? item.itemName ?? item.name, currentStock: Number(fresh?.main_store_stock ?? item.currentStock ?? item.main_store_stock) || 0,
      initialTab: TABS.includes(tab) ? tab : 'dispatch', preselectBranchId, branches: branches.map((b) => ({ id: b.id, name: b.name })), quantities,
    };
    remember(ctx);
    openModal(PAGE, ctx, state._currentModalType === PAGE);
    return true;
  } catch (err) {
    showToast(`${t('cs_stock_load_failed', 'Failed to load stock data:')} ${err?.message ?? err}`, 'error');
    return false;
  }
}

async function submit(form) {
  const ctx = state._currentModalData;
  const kind = form.dataset.stockForm;
  const qty = Math.trunc(fmt.parseNumber(String(form.elements.qty.value ?? '')) || 0);
  const notes = String(form.elements.notes.value ?? '').trim();
  let run; let loader; let done;
  // The note goes to the first field at fault: the branch left unchosen, else the quantity.
  const refuse = (field, text) => { showToast(text, 'warning'); showFieldError(field, text); };
  const pick = (...names) => names.map((n) => form.elements[n]).find((f) => !f.value) || form.elements.qty;
  clearFieldErrors(form);
  if (kind === 'dispatch') {
    const branch = form.elements.branch.value;
    if (!branch || qty <= 0) { refuse(pick('branch'), t('cs_dispatch_invalid', 'Please select a branch and enter a valid quantity.')); return; }
    run = () => dbCentralInventory.dispatchStock(ctx.centralItemId, branch, qty, notes);
    loader = t('cs_dispatching', 'Dispatching stock to branch...');
    done = t('cs_dispatched', 'Stock dispatched successfully!');
  } else if (kind === 'return') {
    const branch = form.elements.branch.value;
    if (!branch || qty <= 0) { refuse(pick('branch'), t('cs_return_invalid', 'Please select a branch and enter a valid return quantity.')); return; }
    run = () => dbCentralInventory.returnStockToMain(branch, ctx.centralItemId, qty, notes);
    loader = t('cs_returning', 'Returning stock to Main Store...');
    done = t('cs_returned', 'Stock returned to Main Store successfully!');
  } else {
    const from = form.elements.from.value;
    const to = form.elements.to.value;
    if (!from || !to || from === to || qty <= 0) {
      const field = !from || !to ? pick('from', 'to') : from === to ? form.elements.to : form.elements.qty;
      refuse(field, t('cs_transfer_invalid', 'Please select valid distinct source and destination branches.'));
      return;
    }
    run = () => dbCentralInventory.transferBranchStock(from, to, ctx.centralItemId, qty, notes);
    loader = t('cs_transferring', 'Transferring stock between branches...');
    done = t('cs_transferred', 'Stock transferred to branch successfully!');
  }
  setFormBusy(form, true);
  showLoader(loader);
  try {
    await run();
    catalogueCache.forget();
    hideLoader();
    showToast(done, 'success');
    await closeModal();
    for (const fn of afterMoves) fn();
  } catch (err) {
    hideLoader();
    setFormBusy(form, false);
    showToast(err?.message ?? String(err), 'error');
  }
}

function showHint(select) {
  const ctx = state._currentModalData;
  const hint = document.getElementById(select.dataset.hint);
  if (!hint || !ctx) return;
  const n = ctx.quantities?.[select.value];
  hint.textContent = !select.value ? '' : select.id === 'soReturnBranch'
    ? t('cs_available_branch', 'Available in selected branch: {n} units', { n: fmt.number(n ?? 0) })
    : t('cs_available_source', 'Available in source branch: {n} units', { n: fmt.number(n ?? 0) });
}

let wired = false;
/** `onMoved` runs after a successful move (the central list, a branch's page redraws). */
export function registerStockOpsPage(onMoved) {
  if (typeof onMoved === 'function') afterMoves.add(onMoved);
  registerModalPage(PAGE, buildPage);
  registerRestorer(async () => {
    let saved = null;
    try { saved = JSON.parse(runStore.get(STOCK_OPS_KEY) || 'null'); } catch { saved = null; }
    if (!saved?.centralItemId || state.role !== 'owner') return false;
    return openStockOpsModal({ centralItemId: saved.centralItemId, itemName: saved.itemName, currentStock: saved.currentStock }, saved.initialTab, saved.preselectBranchId);
  });
  if (wired) return;
  wired = true;
  document.addEventListener('submit', (e) => {
    if (!e.target?.matches?.('#stockOpsDialog form[data-stock-form]')) return;
    e.preventDefault();
    void submit(e.target);
  });
  document.addEventListener('click', (e) => {
    const b = e.target?.closest?.('#stockOpsDialog [data-stock-tab]');
    if (!b) return;
    const ctx = state._currentModalData;
    if (!ctx) return;
    const next = { ...ctx, initialTab: b.dataset.stockTab };
    remember(next);
    openModal(PAGE, next, true);
  });
  document.addEventListener('change', (e) => {
    if (e.target?.matches?.('#stockOpsDialog select[data-hint]')) showHint(e.target);
  });
}
