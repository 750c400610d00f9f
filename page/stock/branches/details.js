// A branch's details page: header, six cards, the stock / low / services /
// daily-ledger tabs with a search, quick restock of items, and the footer
// with the allowlist, "Restock All" and deletion. Restocks go through the
// server, which adds to the stored figure and writes the movement together.
import {
  el, html, t, fmt, modalPageFrame, registerModalPage, registerDetailsKind, openModal, showToast,
  showLoader, hideLoader, refreshIcons, statusText,
} from '../../shell/ui/index.js';
import { state } from '../../shell/state.js';
import { dbBranches, dbInventory, dbSales } from '../../data/index.js';
import {
  detailsFigures, tabRows, isService, isLow, displayPrice, costOf, stagedQuantity, stepped, restockReference,
} from './rules.js';
import { openBranchPreferencesModal, deleteBranchRow } from './forms.js';

const PAGE = 'branchDetails';
// The open page's data: the branch, its lists, the tab, the search and the staged restocks.
const page = { branch: null, items: [], sales: [], expenses: [], tab: 'all', search: '', staged: new Map() };

const bodyRoot = () => document.querySelector('#mainContent [data-branch-details]');

function shell(branch) {
  const body = html`<div data-branch-details="${branch.id}" class="space-y-4"><p class="text-sm">${t('br_loading_details', 'Loading branch…')}</p></div>`;
  const footer = html`<button type="button" class="orv-btn orv-btn-ghost" data-bd-action="allowlist">${t('br_allowlist', 'Allowlist')}</button>
    <button type="button" class="orv-btn orv-btn-primary hidden" data-bd-action="restock-all" id="bdRestockAll"></button>
    <button type="button" class="orv-btn orv-btn-ghost text-rose-600" data-bd-action="delete">${t('br_delete', 'Delete Branch')}</button>`;
  return modalPageFrame({ title: branch.name ?? '', subtitle: statusText(branch.status || 'active'), icon: 'store', body: String(body), footer: String(footer) });
}

async function load(branch) {
  const [items, sales, expenses] = await Promise.all([
    dbInventory.fetchAll(branch.id, { page: 1, pageSize: 1000 }).then((r) => r.items).catch(() => []),
    dbSales.fetchAll(branch.id, { page: 1, pageSize: 1000 }).then((r) => r.items).catch(() => []),
    dbBranches.fetchExpenses(branch.id).catch(() => []),
  ]);
  Object.assign(page, { branch, items, sales, expenses });
}

// The branch's figures, in the branch's currency.
function money(v) {
  return fmt.currencyIn(v, page.branch?.currency);
}

function cardOf(label, value, hint, tab) {
  const b = el('button', { className: 'orv-card text-left', attrs: { type: 'button', 'data-card': label }, children: [
    el('p', { className: 'text-xs font-semibold uppercase text-slate-600 dark:text-slate-300', text: label }),
    el('p', { className: 'text-lg font-bold', text: value, attrs: { 'data-card-value': '' } }),
    el('p', { className: 'text-xs text-slate-600 dark:text-slate-300', text: hint }),
  ] });
  b.addEventListener('click', () => setBranchDetailsTab(tab));
  return b;
}

function header() {
  const b = page.branch;
  const settings = el('button', { className: 'orv-btn orv-btn-ghost text-sm', text: t('br_settings', 'Settings'), attrs: { type: 'button' } });
  settings.addEventListener('click', () => openModal('editBranch', b));
  // the branch's report files, for the branch alone
  const reports = el('button', { className: 'orv-btn orv-btn-ghost text-sm', text: t('nav_reports', 'Reports'), attrs: { type: 'button', 'data-bd-reports': '' } });
  reports.addEventListener('click', async () => {
    const { openDownloadReportsModal } = await import('../../finance/reports/downloads.js');
    openDownloadReportsModal(String(b.id));
  });
  return el('div', { className: 'orv-card flex flex-wrap items-center justify-between gap-3', children: [
    el('div', { className: 'text-sm space-y-1', children: [
      el('p', { text: b.location || t('br_no_location', 'No location') }),
      el('p', { text: `${t('br_mgr', 'Mgr: ')}${b.manager || '—'} · ${t('br_target', 'Target: ')}${money(b.target)} · ${b.currency || 'TZS'}` }),
    ] }),
    el('div', { className: 'flex flex-wrap gap-2', children: [reports, settings] }),
  ] });
}

// A main-store item's return to the main store, or transfer to another
// branch, through the stock operations page, with this branch chosen.
async function openMove(item, tab) {
  const ops = await import('../central/stock-ops.js');
  ops.registerStockOpsPage(() => void refreshBranchDetails());
  return ops.openStockOpsModal({ centralItemId: item.central_item_id, itemName: item.name }, tab, String(page.branch.id));
}

function itemRow(item) {
  const id = String(item.id);
  const service = isService(item);
  const qty = Number(item.quantity) || 0;
  const badge = service ? ['orv-badge-blue', t('inv_service', 'Service')]
    : qty <= 0 ? ['orv-badge-red', t('br_out_of_stock', 'Out of Stock')]
      : isLow(item) ? ['orv-badge-amber', t('br_low_stock', 'Low Stock')] : ['orv-badge-green', t('br_in_stock', 'In Stock')];
  const wholesale = Number(item.wholesale_price) || 0;
  const cells = [
    el('div', { className: 'min-w-0 flex-1', children: [
      el('p', { className: 'font-semibold', text: item.name ?? '' }),
      el('p', { className: 'text-xs text-slate-600 dark:text-slate-300', text: `${item.category || t('req_general', 'General')} · SKU: ${item.sku ?? '—'}` }),
    ] }),
    el('span', { className: `orv-badge ${badge[0]}`, text: badge[1] }),
    el('span', { className: 'w-24 text-right text-sm', text: service ? '—' : t('req_n_units', '{n} units', { n: fmt.number(qty) }), attrs: { 'data-qty': '' } }),
    el('span', { className: 'w-32 text-right text-sm', text: `${fmt.number(displayPrice(item))}${wholesale > 0 ? ` / ${fmt.number(wholesale)}` : ''}` }),
    el('span', { className: 'w-28 text-right text-sm', text: service ? '—' : fmt.number(qty * costOf(item)) }),
  ];
  if (!service) {
    const input = el('input', { className: 'orv-input w-16 no-number-format', attrs: { type: 'text', inputmode: 'numeric', 'aria-label': t('br_restock_qty', 'Restock quantity'), 'data-restock-input': id } });
    input.value = String(page.staged.get(id) ?? 1);
    input.addEventListener('input', () => onBranchItemQuickRestockInput(id, input.value));
    const step = (delta, text) => {
      const b = el('button', { className: 'orv-btn orv-btn-ghost px-2', text, attrs: { type: 'button', 'aria-label': text === '+' ? t('br_more', 'One more') : t('br_less', 'One less') } });
      b.addEventListener('click', () => adjustBranchItemQuickRestock(id, delta));
      return b;
    };
    const apply = el('button', { className: 'orv-btn orv-btn-primary px-2 text-xs', text: t('br_apply', 'Apply'), attrs: { type: 'button', 'data-restock-apply': id } });
    apply.addEventListener('click', () => void applyBranchItemQuickRestock(id));
    cells.push(el('div', { className: 'flex items-center gap-1', children: [step(-1, '−'), input, step(1, '+'), apply] }));
    if (item.central_item_id) {
      const move = (tab, text) => {
        const b = el('button', { className: 'orv-btn orv-btn-ghost px-2 text-xs', text, attrs: { type: 'button', [`data-bd-${tab}`]: id } });
        b.addEventListener('click', () => void openMove(item, tab));
        return b;
      };
      cells.push(el('div', { className: 'flex items-center gap-1', children: [move('return', t('br_return', 'Return')), move('transfer', t('br_transfer', 'Transfer'))] }));
    }
  }
  return el('li', { className: 'flex flex-wrap items-center gap-3 py-2', attrs: { 'data-item-id': id }, children: cells });
}

function ledger(f) {
  const n = f.todaySales.length;
  const m = f.todayExpenses.length;
  const head = el('p', { className: 'font-semibold', text: t('br_ledger_title', "Today's Transactions & Ledger ({n} sales, {m} expenses)", { n, m }) });
  if (!n && !m) return [head, el('p', { className: 'text-sm', text: t('br_ledger_empty', 'No operational sales or expenses recorded for this branch today.') })];
  const sum = (rows) => rows.reduce((s, r) => s + (Number(r.amount) || 0), 0);
  return [
    head,
    el('p', { className: 'text-sm font-semibold', text: `${t('br_sales_n', 'Sales ({n})', { n })} · ${money(sum(f.todaySales))}` }),
    ...f.todaySales.map((s) => el('div', { className: 'flex justify-between text-sm', children: [
      el('span', { text: `${s.items || s.item_name || t('br_sale_tx', 'Sale Transaction')} — ${s.customer || s.customer_name || t('req_walk_in', 'Walk-in')} • ${s.payment_method || s.payment || t('req_cash', 'Cash')}` }),
      el('span', { text: money(s.amount) }),
    ] })),
    el('p', { className: 'text-sm font-semibold', text: `${t('br_expenses_n', 'Expenses ({m})', { m })} · ${money(sum(f.todayExpenses))}` }),
    ...f.todayExpenses.map((x) => el('div', { className: 'flex justify-between text-sm', children: [
      el('span', { text: `${x.description || x.category || t('br_expense', 'Expense')} — ${x.category || t('req_general', 'General')}` }),
      el('span', { text: money(x.amount) }),
    ] })),
  ];
}

/** Redraws cards, tabs and rows from the page's data. */
export function renderBranchDetailsTable() {
  const root = bodyRoot();
  if (!root || !page.branch) return;
  const f = detailsFigures(page);
  const tabs = [
    ['all', t('br_tab_all', 'All Stock ({n})', { n: f.itemCount })],
    ['low', t('br_tab_low', 'Low Stock ({n})', { n: f.low })],
    ['services', t('br_tab_services', 'Services ({n})', { n: f.services })],
    ['daily', t('br_tab_daily', 'Daily Ledger ({n})', { n: f.todaySales.length + f.todayExpenses.length })],
  ].map(([id, text]) => {
    const b = el('button', { className: `orv-btn ${page.tab === id ? 'orv-btn-primary' : 'orv-btn-ghost'} text-sm`, text, attrs: { type: 'button', 'data-tab': id, 'aria-pressed': String(page.tab === id) } });
    b.addEventListener('click', () => setBranchDetailsTab(id));
    return b;
  });
  const search = el('input', { className: 'orv-input sm:w-72 no-number-format', attrs: { type: 'search', id: 'bdSearch', placeholder: t('br_search', 'Search branch items / SKU...'), 'aria-label': t('br_search', 'Search branch items / SKU...') } });
  search.value = page.search;
  search.addEventListener('input', () => onBranchDetailsSearch(search.value));
  let list;
  let headings = null;
  if (page.tab === 'daily') {
    list = el('div', { className: 'orv-card space-y-2', children: ledger(f) });
  } else {
    const rows = tabRows(page.items, page.tab, page.search);
    // the headings of the row columns: "324 / 66" is a retail and a wholesale price
    headings = el('div', { className: 'hidden sm:flex items-center gap-3 px-4 pt-3 text-xs font-semibold uppercase text-slate-600 dark:text-slate-300', attrs: { 'data-column-headings': '' }, children: [
      el('span', { className: 'min-w-0 flex-1', text: t('br_col_item', 'Item') }),
      el('span', { className: 'w-20', text: t('br_col_status', 'Status') }),
      el('span', { className: 'w-24 text-right', text: t('br_col_qty', 'Quantity') }),
      el('span', { className: 'w-32 text-right', text: t('br_col_prices', 'Retail / Wholesale') }),
      el('span', { className: 'w-28 text-right', text: t('br_col_cost', 'Stock Cost') }),
      el('span', { className: 'w-44', text: t('br_col_restock', 'Quick Restock') }),
    ] });
    list = el('ul', { className: 'orv-card divide-y divide-slate-100 dark:divide-slate-800', attrs: { id: 'bdRows' }, children: rows.length ? rows.map(itemRow)
      : [el('li', { className: 'py-3 text-sm', text: page.search ? t('br_no_match', 'No items matching "{q}"', { q: page.search }) : t('br_no_items', 'No inventory items assigned in this category.') })] });
  }
  const cards = el('div', { className: 'grid gap-3 sm:grid-cols-2 lg:grid-cols-3', children: [
    cardOf(t('br_assigned_stock', 'Assigned Stock'), t('br_items_units', '{n} Items ({u} Units)', { n: f.itemCount, u: fmt.number(f.units) }), '', 'all'),
    cardOf(t('br_valuation', 'Stock Cost Valuation'), money(f.valuation), `${t('br_est_sales', 'Est. Sales: ')}${money(f.estSales)}`, 'all'),
    cardOf(t('br_units_sold', 'Units Sold'), `${fmt.number(f.unitsSold)} (${t('br_txns', '{n} txns', { n: f.txns })})`, `${t('br_total_revenue', 'Total Revenue: ')}${money(f.revenue)}`, 'daily'),
    cardOf(t('br_services', 'Services Offered'), t('br_active_services', '{n} Active Services', { n: f.services }), f.services ? t('br_services_on', 'Service catalog active') : t('br_services_off', 'No services configured'), 'services'),
    cardOf(t('br_low_alerts', 'Low Stock Alerts'), t('br_items_low', '{n} Items Low', { n: f.low }), f.low ? t('br_replenish', 'Replenishment needed') : t('br_healthy', 'All stock levels healthy'), 'low'),
    cardOf(t('br_today_ops', 'Today Operations'), money(f.salesToday), `${t('br_exp', 'Exp: ')}${money(f.expensesToday)} · ${t('br_profit', 'Profit: ')}${money(f.profitToday)}`, 'daily'),
  ] });
  root.replaceChildren(header(), cards, el('div', { className: 'flex flex-wrap items-center justify-between gap-2', children: [
    el('div', { className: 'flex flex-wrap gap-2', children: tabs }), search,
  ] }), ...(headings ? [headings] : []), list);
  updateBranchRestockAllVisibility();
  refreshIcons(root);
}

export function setBranchDetailsTab(tab) {
  page.tab = ['all', 'low', 'services', 'daily'].includes(tab) ? tab : 'all';
  renderBranchDetailsTable();
}

export function onBranchDetailsSearch(text) {
  page.search = String(text ?? '');
  renderBranchDetailsTable();
  const box = document.getElementById('bdSearch');
  if (box) { box.focus(); box.setSelectionRange(box.value.length, box.value.length); }
}

export function onBranchItemQuickRestockInput(id, value) {
  const q = stagedQuantity(value);
  if (q === null) page.staged.delete(String(id)); else page.staged.set(String(id), q);
  updateBranchRestockAllVisibility();
}

export function adjustBranchItemQuickRestock(id, delta) {
  const input = document.querySelector(`[data-restock-input="${CSS.escape(String(id))}"]`);
  const next = stepped(input?.value ?? page.staged.get(String(id)), delta);
  if (input) input.value = String(next);
  page.staged.set(String(id), next);
  updateBranchRestockAllVisibility();
}

export function updateBranchRestockAllVisibility() {
  const button = document.getElementById('bdRestockAll');
  if (!button) return;
  button.textContent = t('br_restock_all', 'Restock All ({n})', { n: page.staged.size });
  button.classList.toggle('hidden', page.staged.size <= 1);
}

async function restockOne(id, quantity, prefix, notes) {
  const item = await dbInventory.restock(id, quantity, { referenceNo: restockReference(prefix), notes });
  page.items = page.items.map((i) => (String(i.id) === String(id) ? { ...i, ...item } : i));
  page.staged.delete(String(id));
  return item;
}

export async function applyBranchItemQuickRestock(id) {
  const input = document.querySelector(`[data-restock-input="${CSS.escape(String(id))}"]`);
  const text = String(input?.value ?? '').trim();
  const parsed = Number.parseInt(text, 10);
  const quantity = Number.isFinite(parsed) ? parsed : 1;
  if (quantity <= 0) { showToast(t('br_restock_invalid', 'Please enter a valid restock quantity.'), 'warning'); return; }
  const item = page.items.find((i) => String(i.id) === String(id));
  showLoader(t('br_restocking', 'Restocking {name} (+{q} units)...', { name: item?.name ?? '', q: quantity }));
  try {
    const stored = await restockOne(id, quantity, 'BRANCH-RESTOCK-', `Quick restocked ${quantity} units via Branch Details modal`);
    renderBranchDetailsTable();
    showToast(t('br_restocked', 'Restocked {name}! Added +{q} units (Total: {n}).', { name: stored?.name ?? item?.name ?? '', q: quantity, n: fmt.number(stored?.quantity) }), 'success');
  } catch (err) {
    showToast(`${t('br_restock_failed', 'Failed to restock item:')} ${err?.message ?? err}`, 'error');
  } finally {
    hideLoader();
  }
}

export async function applyBranchDetailsRestockAll() {
  const staged = [...page.staged.entries()].filter(([, q]) => q > 0);
  if (!staged.length) { showToast(t('br_none_staged', 'No items staged for restock.'), 'warning'); return; }
  showLoader(t('br_batch_restocking', 'Batch restocking {n} items...', { n: staged.length }));
  let units = 0;
  try {
    for (const [id, q] of staged) {
      await restockOne(id, q, 'BATCH-RESTOCK-', `Batch restocked ${q} units via Branch Details Restock All`);
      units += q;
    }
    page.staged.clear();
    renderBranchDetailsTable();
    showToast(t('br_batch_done', 'Batch restocked {n} items (+{u} units total)!', { n: staged.length, u: units }), 'success');
  } catch (err) {
    renderBranchDetailsTable();
    showToast(`${t('br_batch_failed', 'Failed to restock items:')} ${err?.message ?? err}`, 'error');
  } finally {
    hideLoader();
  }
}

/** Draws the open page again with fresh data (a change on another device). */
export async function refreshBranchDetails() {
  if (!bodyRoot() || !page.branch) return false;
  await load(page.branch);
  renderBranchDetailsTable();
  return true;
}

// The server's copy first: the page is reopened after the branch's settings
// were saved, and must show the new name and target.
async function fetchBranch(id) {
  const known = (Array.isArray(state.branches) ? state.branches : []).find((b) => String(b.id) === String(id));
  const fresh = await dbBranches.fetchOne(id).catch(() => null);
  return fresh ? { ...known, ...fresh } : known ?? null;
}

let wired = false;
export function registerBranchDetails() {
  registerModalPage(PAGE, shell, {
    afterOpen: async (branch) => {
      Object.assign(page, { branch, items: [], sales: [], expenses: [], tab: 'all', search: '' });
      page.staged.clear();
      await load(branch);
      renderBranchDetailsTable();
    },
  });
  registerDetailsKind('branch', { fetch: fetchBranch });
  if (wired) return;
  wired = true;
  document.addEventListener('click', (e) => {
    const action = e.target?.closest?.('[data-bd-action]')?.getAttribute('data-bd-action');
    if (!action || !page.branch) return;
    if (action === 'allowlist') void openBranchPreferencesModal(page.branch);
    else if (action === 'restock-all') void applyBranchDetailsRestockAll();
    else if (action === 'delete') void deleteBranchRow(page.branch.id, page.branch.name);
  });
}
