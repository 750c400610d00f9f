// The owner's stock ledger (view `stock_movements`): the latest movements
// with filters and totals, and the reconciliation of each central item
// (net dispatched against sold plus held in branches).
import { el, t, fmt, refreshIcons, html, modalPageFrame, registerModalPage, openModal } from '../../shell/ui/index.js';
import { runStore } from '../../shell/ui/dom.js';
import { statCard } from '../../shell/ui/list-parts.js';
import { state } from '../../shell/state.js';
import { dbBranches, dbCentralInventory, dbStockMovements, dbInventory } from '../../data/index.js';
import { enrichCentralItems, reconcileItem, ledgerTotals, retailOf } from '../../data/central-stock-rules.js';

const TAB_KEY = 'orv_stock_movement_tab';
const FILTER_KEY = 'orv_stock_movement_filters';
const RECON_PAGE = 'stockReconciliation';
let data = { branches: [], items: [], movements: [] };
let loadNo = 0;

const TYPES = [
  ['', 'cs_all_types', 'All Movement Types'], ['purchase', 'cs_type_purchase', 'Purchase (Main Store)'],
  ['dispatch', 'cs_type_dispatch', 'Dispatch (Main -> Branch)'], ['return_to_main', 'cs_type_return_main', 'Return (Branch -> Main)'],
  ['sale', 'cs_type_sale', 'Branch Sale'], ['transfer', 'cs_type_transfer', 'Branch Transfer'],
  ['adjustment', 'cs_type_adjustment', 'Stock Adjustment'], ['return', 'cs_type_return', 'Stock Return'],
];
const BADGES = {
  purchase: ['cs_badge_purchase', 'Purchase'], dispatch: ['cs_badge_dispatch', 'Dispatch'], return_to_main: ['cs_badge_return_main', 'Return to Main'],
  return: ['cs_badge_return_main', 'Return to Main'], sale: ['cs_badge_sale', 'Sale'], transfer: ['cs_badge_transfer', 'Transfer'], adjustment: ['cs_badge_adjustment', 'Adjustment'],
};

// Notes the server writes itself are stored in English; the ones it writes
// are shown in the reader's language, a note a user typed as typed.
const SYSTEM_NOTES = {
  'Opening main store stock': 'note_opening_main',
  'Opening stock': 'note_opening',
  'Opening stock of a new item': 'note_opening_new',
  'Sale deleted: stock restored': 'note_sale_deleted',
};
const shownNote = (note) => (SYSTEM_NOTES[note] ? t(SYSTEM_NOTES[note], note) : note);

function filters() {
  try { return { branch: '', type: '', search: '', ...JSON.parse(runStore.get(FILTER_KEY) || '{}') }; } catch { return { branch: '', type: '', search: '' }; }
}
const tab = () => (runStore.get(TAB_KEY) === 'reconciliation' ? 'reconciliation' : 'ledger');

function location(m) {
  if (m.branch_name) return m.branch_name;
  return m.movement_type === 'purchase' ? t('cs_main_central', 'Main Store (Central)') : t('cs_central_store', 'Central Store');
}

function badge(type) {
  const known = BADGES[type];
  return el('span', { className: 'orv-badge orv-badge-blue', text: known ? t(known[0], known[1]) : String(type ?? ''), attrs: { 'data-movement-type': type } });
}

// Column headings of a grid list: the figures ("324 / 66") mean nothing
// without them. `cells` are [text, grid classes].
function headingsRow(cols, cells) {
  return el('div', { className: `hidden sm:grid ${cols} gap-2 pb-1 text-xs font-semibold uppercase text-slate-600 dark:text-slate-300`, attrs: { 'data-column-headings': '' },
    children: cells.map(([text, extra = '']) => el('span', { className: extra, text })) });
}

function movementRow(m) {
  return el('li', { className: 'grid gap-2 py-3 text-sm sm:grid-cols-6 sm:items-center', attrs: { 'data-movement': m.id }, children: [
    el('div', { className: 'sm:col-span-2', children: [
      el('p', { className: 'font-semibold', text: m.item_name || '—' }),
      el('p', { className: 'text-xs text-slate-600 dark:text-slate-300', text: `${fmt.dateTime(m.created_at)} · ${location(m)}` }),
    ] }),
    el('div', { children: [badge(m.movement_type)] }),
    el('p', { text: t('cs_n_units', '{n} units', { n: fmt.number(Number(m.quantity) || 0) }), attrs: { 'data-movement-qty': '' } }),
    el('p', { text: `${fmt.currency(Number(m.total_cost) || 0)} / ${fmt.currency(Number(m.total_selling) || 0)}`, attrs: { title: t('cs_cost_selling', 'Cost / Selling') } }),
    el('p', { className: 'text-xs text-slate-600 dark:text-slate-300', text: shownNote(m.notes) || '—' }),
  ] });
}

/** Applies the branch, type and search filters to the ledger on screen. */
export function filterStockMovementsTable(branch, type, search) {
  const f = { ...filters(), ...(branch != null ? { branch } : {}), ...(type != null ? { type } : {}), ...(search != null ? { search } : {}) };
  runStore.set(FILTER_KEY, JSON.stringify(f));
  const list = document.getElementById('smRows');
  if (!list) return;
  const needle = f.search.trim().toLowerCase();
  const rows = data.movements.filter((m) => (!f.branch || String(m.branch_id) === f.branch) && (!f.type || m.movement_type === f.type)
    && (!needle || [m.item_name, m.reference_no, m.notes].some((v) => String(v ?? '').toLowerCase().includes(needle))));
  list.replaceChildren(...(rows.length ? rows.map(movementRow) : [el('li', { className: 'py-6 text-center text-sm text-slate-600', text: t('cs_no_movements', 'No stock movements found matching filter') })]));
}

function ledgerTab() {
  const f = filters();
  const branch = el('select', { className: 'orv-input w-auto', attrs: { id: 'smBranch', 'aria-label': t('cs_location', 'Location') } });
  branch.append(el('option', { text: t('cs_all_locations', 'All Locations / Branches'), attrs: { value: '' } }));
  for (const b of data.branches) { const o = el('option', { text: b.name, attrs: { value: b.id } }); o.selected = String(b.id) === f.branch; branch.append(o); }
  const type = el('select', { className: 'orv-input w-auto', attrs: { id: 'smType', 'aria-label': t('cs_movement_type', 'Movement type') } });
  for (const [value, key, text] of TYPES) { const o = el('option', { text: t(key, text), attrs: { value } }); o.selected = value === f.type; type.append(o); }
  const search = el('input', { className: 'orv-input sm:w-64 no-number-format', attrs: { id: 'smSearch', type: 'search', placeholder: t('cs_search_short', 'Search...') } });
  search.value = f.search;
  branch.addEventListener('change', () => filterStockMovementsTable(branch.value, null, null));
  type.addEventListener('change', () => filterStockMovementsTable(null, type.value, null));
  search.addEventListener('input', () => filterStockMovementsTable(null, null, search.value));
  return el('div', { className: 'orv-card space-y-3', children: [
    el('div', { className: 'flex flex-wrap items-center justify-between gap-2', children: [
      el('div', { children: [el('h3', { className: 'text-lg font-bold', text: t('cs_ledger_title', 'Stock Movement Ledger') }), el('p', { className: 'text-xs text-slate-600', text: t('cs_audit_trail', 'Audit Trail') })] }),
      el('div', { className: 'flex flex-wrap gap-2', children: [search, branch, type] }),
    ] }),
    headingsRow('sm:grid-cols-6', [[t('cs_col_item', 'Item / Date / Location'), 'sm:col-span-2'], [t('cs_col_type', 'Type')],
      [t('cs_col_qty', 'Quantity')], [t('cs_cost_selling', 'Cost / Selling')], [t('cs_col_notes', 'Notes')]]),
    el('ul', { className: 'divide-y divide-slate-100 dark:divide-slate-800', attrs: { id: 'smRows', 'aria-label': t('cs_ledger_title', 'Stock Movement Ledger') } }),
  ] });
}

function reconRow(item) {
  const r = reconcileItem(item, data.movements);
  return el('li', { className: 'grid gap-2 py-3 text-sm sm:grid-cols-5 sm:items-center', attrs: { 'data-recon-item': item.id }, children: [
    el('div', { className: 'sm:col-span-2', children: [
      el('p', { className: 'font-semibold', text: item.name }),
      el('p', { className: 'text-xs text-slate-600 dark:text-slate-300', text: `${item.category || 'General'} · SKU: ${item.sku || '—'}` }),
    ] }),
    el('p', { text: `${fmt.number(Number(item.main_store_stock) || 0)} / ${fmt.number(r.held)}`, attrs: { title: t('cs_main_branch', 'Main / Branch') } }),
    el('p', { text: `${fmt.number(r.dispatched)} / ${fmt.number(r.sold)}`, attrs: { title: t('cs_dispatched_sold', 'Dispatched / Sold') } }),
    el('div', { className: 'flex items-center gap-2', children: [
      el('span', { className: `orv-badge ${r.balanced ? 'orv-badge-green' : 'orv-badge-amber'}`, text: r.balanced ? t('cs_balanced', 'Balanced') : t('cs_adjustment', 'Adjustment'), attrs: { 'data-recon-status': '' } }),
      el('span', { className: 'text-xs', text: fmt.currency(r.salesValue), attrs: { title: t('cs_sales_value', 'Sales Value') } }),
    ] }),
  ] });
}

function reconciliationTab() {
  const products = data.items.filter((i) => String(i.item_type ?? 'product') !== 'service');
  const details = el('button', { className: 'orv-btn orv-btn-sm orv-btn-ghost', text: t('cs_detailed_breakdown', 'Detailed Breakdown'), attrs: { type: 'button', id: 'smBreakdown' } });
  details.addEventListener('click', () => showStockReconciliationModal());
  return el('div', { className: 'orv-card space-y-3', children: [
    el('div', { className: 'flex items-center justify-between gap-2', children: [el('h3', { className: 'text-lg font-bold', text: t('cs_recon_title', 'Central vs Branch Stock Reconciliation') }), details] }),
    headingsRow('sm:grid-cols-5', [[t('cs_col_item_only', 'Item'), 'sm:col-span-2'], [t('cs_main_branch', 'Main / Branch')],
      [t('cs_dispatched_sold', 'Dispatched / Sold')], [t('cs_col_status_value', 'Status / Sales Value')]]),
    el('ul', { className: 'divide-y divide-slate-100 dark:divide-slate-800', attrs: { id: 'smRecon' }, children: products.length ? products.map(reconRow)
      : [el('li', { className: 'py-6 text-center text-sm text-slate-600', text: t('cs_no_recon', 'No items found for reconciliation') })] }),
  ] });
}

function buildReconPage() {
  const rows = data.items.filter((i) => String(i.item_type ?? 'product') !== 'service').map((item) => {
    const r = reconcileItem(item, data.movements);
    return html`<li class="orv-card space-y-1 text-sm" data-recon-detail="${item.id}">
      <p class="font-semibold">${item.name} <span class="orv-badge ${r.balanced ? 'orv-badge-green' : 'orv-badge-amber'}">${r.balanced ? t('cs_balanced', 'Balanced') : t('cs_adjustment', 'Adjustment')}</span></p>
      <p class="text-xs">${t('cs_cost_price_line', 'Cost: {c} | Price: {p}', { c: fmt.currency(Number(item.cost_price) || 0), p: fmt.currency(retailOf(item)) })}</p>
      <p>${t('cs_main_qty', 'Main Store Qty')}: ${fmt.number(Number(item.main_store_stock) || 0)} · ${t('cs_dispatched_qty', 'Dispatched Qty')}: ${fmt.number(r.dispatched)} · ${t('cs_sold_qty', 'Sold Qty')}: ${fmt.number(r.sold)} · ${t('cs_branch_stock_label', 'Branch Stock')}: ${fmt.number(r.held)}</p>
      <p>${t('cs_actual_sales', 'Actual Sales')}: ${fmt.currency(r.salesValue)} · ${t('cs_remaining_sales', 'Remaining Exp. Sales')}: ${fmt.currency(r.remainingValue)} · ${t('cs_gross_earned', 'Gross Profit Earned')}: ${fmt.currency(r.grossProfit)}</p>
    </li>`;
  });
  const body = rows.length ? html`<ul class="mx-auto max-w-3xl space-y-3">${rows}</ul>` : html`<p class="text-center text-sm">${t('cs_no_recon_items', 'No reconciliation items found')}</p>`;
  return modalPageFrame({ title: t('cs_recon_details', 'Click to See Reconciliation Details'), icon: 'scale', body: String(body) });
}

export function showStockReconciliationModal() {
  return openModal(RECON_PAGE, {});
}

export function setStockMovementTab(next) {
  runStore.set(TAB_KEY, next === 'reconciliation' ? 'reconciliation' : 'ledger');
  drawBody();
}

function drawBody() {
  const area = document.getElementById('smBody');
  if (!area) return;
  for (const b of document.querySelectorAll('[data-ledger-tab]')) {
    const on = b.dataset.ledgerTab === tab();
    b.className = `orv-btn orv-btn-sm ${on ? 'orv-btn-primary' : 'orv-btn-ghost'}`;
    b.setAttribute('aria-pressed', String(on));
  }
  if (tab() === 'ledger') {
    area.replaceChildren(ledgerTab());
    filterStockMovementsTable(null, null, null);
  } else {
    area.replaceChildren(reconciliationTab());
  }
  refreshIcons(area);
}

export async function renderStockMovementsModule(container) {
  const mine = ++loadNo;
  const tabButton = (id, text) => {
    const b = el('button', { className: 'orv-btn orv-btn-sm', text, attrs: { type: 'button', 'data-ledger-tab': id } });
    b.addEventListener('click', () => setStockMovementTab(id));
    return b;
  };
  const totals = el('div', { className: 'grid grid-cols-2 gap-3 lg:grid-cols-4', attrs: { id: 'smTotals' } });
  const body = el('div', { attrs: { id: 'smBody' } });
  container.replaceChildren(el('section', { className: 'mx-auto max-w-6xl space-y-5', attrs: { 'data-view': 'stock_movements' }, children: [
    el('div', { children: [
      el('h2', { className: 'text-2xl font-bold', text: t('cs_ledger_heading', 'Stock Audit Ledger & Reconciliation') }),
      el('p', { className: 'text-sm text-slate-600 dark:text-slate-300', text: t('cs_ledger_sub', 'Traceable movement history, expected returns, and stock reconciliation') }),
    ] }),
    el('div', { className: 'flex gap-2', children: [tabButton('ledger', t('cs_tab_ledger', 'Movement Ledger')), tabButton('reconciliation', t('cs_tab_recon', 'Reconciliation'))] }),
    totals, body,
  ] }));
  try {
    const branches = await dbBranches.fetchAll(state.ownerId);
    const items = await dbCentralInventory.fetchAll(state.ownerId);
    const movements = await dbStockMovements.fetchAll(state.ownerId, { limit: 300 });
    const held = (await Promise.all(branches.map((b) => dbInventory.fetchAll(b.id, { page: 1, pageSize: 10000 }).then((r) => r.items).catch(() => [])))).flat();
    if (mine !== loadNo) return;
    data = { branches, items: enrichCentralItems(items, held), movements };
    const sums = ledgerTotals(movements);
    totals.replaceChildren(
      statCard({ label: t('cs_total_purchased', 'Total Purchased Qty'), value: fmt.number(sums.purchased), hint: t('inv_units', 'units'), icon: 'package' }),
      statCard({ label: t('cs_total_dispatched', 'Total Dispatched Qty'), value: fmt.number(sums.dispatched), hint: t('inv_units', 'units'), icon: 'truck', tone: 'slate' }),
      statCard({ label: t('cs_total_sold', 'Total Sold Qty'), value: fmt.number(sums.sold), hint: t('inv_units', 'units'), icon: 'shopping-cart', tone: 'green' }),
      statCard({ label: t('cs_recorded_revenue', 'Recorded Sales Revenue'), value: fmt.number(sums.revenue), hint: fmt.getSymbol().trim(), icon: 'wallet', tone: 'amber' }),
    );
    drawBody();
  } catch (err) {
    console.error('[StockLedger] load failed', err);
    if (mine !== loadNo) return;
    body.replaceChildren(el('p', { className: 'orv-card text-sm text-rose-700', text: `${t('cs_ledger_failed', 'Failed loading audit ledger:')} ${err?.message ?? err}` }));
  }
}

export function registerLedgerPages() {
  registerModalPage(RECON_PAGE, buildReconPage);
}

export const ledgerOnScreen = () => !!document.querySelector('#mainContent > [data-view="stock_movements"]');
