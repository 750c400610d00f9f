// The two lists of suppliers and purchase orders: the branch view (two tabs,
// ten a page, selection and bulk delete) and the owner's monitor (the
// directory and every branch's POs with totals).
import { el, t, fmt, moduleOfflinePanel, refreshIcons } from '../../shell/ui/index.js';
import {
  statCard, pager, pageCount, pageStep, searchBox, filterRows, loadSequence, primaryButton, createSelection,
  confirmBulkDelete, opensOnClick,
} from '../../shell/ui/list-parts.js';
import { state } from '../../shell/state.js';
import { dbSuppliers, dbPurchaseOrders, supplierListCache } from '../../data/db-suppliers.js';
import { dbBranches } from '../../data/db-branches.js';
import { poSupplierName, isInactive } from './rules.js';

const PAGE_SIZE = 10;
const OWNER_WAIT_MS = 10000;
const loads = loadSequence();
const selection = createSelection();
// The active tab of each view is kept for the run.
const tabs = { branch: 'suppliers', owner: 'suppliers' };
const pages = { suppliers: 1, pos: 1 };
let rows = { suppliers: [], pos: [] };
let search = '';
let actions = {};

export const listsRoot = () => document.querySelector('#mainContent > [data-view="suppliers"]');

const badgeTone = { draft: 'slate', pending: 'amber', approved: 'blue', received: 'green', cancelled: 'red', sent: 'indigo' };
export function statusBadge(status) {
  const s = String(status || 'draft');
  return el('span', { className: `orv-badge orv-badge-${badgeTone[s] ?? 'slate'}`, text: t(`sp_status_${s}`, s), attrs: { 'data-po-status': s } });
}

function supplierCard(s, { owner = false } = {}) {
  const id = String(s.id);
  const line = (text) => el('p', { className: 'text-xs text-slate-600 dark:text-slate-300', text });
  const na = t('sp_na', 'N/A');
  const details = owner
    ? [s.contact_person || na, s.phone || na, s.email || na, s.address || na].map(line)
    : [s.contact_person, s.phone, s.email, s.address].filter(Boolean).map(line);
  const li = el('li', {
    className: 'flex cursor-pointer items-start gap-3 py-3', attrs: { 'data-supplier-id': id, 'data-search': `${s.name ?? ''} ${s.contact_person ?? ''}`, 'data-supplier-name': s.name ?? '' },
    children: [
      owner ? null : selection.checkbox(id, s.name || t('sp_unnamed_supplier', 'Unnamed Supplier')),
      el('div', { className: 'min-w-0 flex-1', children: [
        el('div', { className: 'flex flex-wrap items-center gap-2', children: [
          el('p', { className: 'font-semibold', text: s.name || (owner ? t('sp_unnamed', 'Unnamed') : t('sp_unnamed_supplier', 'Unnamed Supplier')) }),
          el('span', { className: `orv-badge ${isInactive(s) ? 'orv-badge-slate' : 'orv-badge-green'}`, text: isInactive(s) ? t('sp_inactive', 'Inactive') : t('sp_active', 'Active') }),
        ] }),
        ...details,
      ] }),
    ],
  });
  return opensOnClick(li, 'data-open', () => actions.editSupplier(id));
}

function poCard(po, { owner = false } = {}) {
  const id = String(po.id);
  const fact = (label, value) => el('p', { className: 'text-xs text-slate-600 dark:text-slate-300', children: [el('span', { className: 'font-semibold', text: `${label}: ` }), el('span', { text: value })] });
  const facts = owner
    ? [
      fact(t('sp_branch', 'Branch'), po.branch_name || t('sp_na', 'N/A')),
      fact(t('sp_supplier', 'Supplier'), poSupplierName(po, t('sp_unknown', 'Unknown'))),
      fact(t('sp_total_amount', 'Total Amount'), fmt.currency(Number(po.total_amount) || 0)),
      fact(t('sp_created', 'Created'), po.created_at ? new Date(po.created_at).toLocaleDateString() : t('sp_na', 'N/A')),
    ]
    : [
      fact(t('sp_total_amount', 'Total Amount'), fmt.currency(Number(po.total_amount) || 0)),
      fact(t('sp_supplier', 'Supplier'), po.supplier_name || t('sp_deleted_supplier', 'Deleted Supplier')),
      fact(t('sp_expected_date', 'Expected Date'), po.expected_date || t('sp_tbd', 'TBD')),
    ];
  const number = po.po_number || (owner ? t('sp_na', 'N/A') : t('sp_draft_po', 'Draft PO'));
  const li = el('li', {
    className: 'flex cursor-pointer items-start gap-3 py-3', attrs: { 'data-po-id': id, 'data-search': `${po.po_number ?? ''} ${poSupplierName(po, '')}` },
    children: [
      owner ? null : selection.checkbox(id, number),
      el('div', { className: 'min-w-0 flex-1', children: [
        el('div', { className: 'flex flex-wrap items-center gap-2', children: [el('p', { className: 'font-semibold', text: number }), statusBadge(po.status)] }),
        ...facts,
      ] }),
    ],
  });
  return opensOnClick(li, 'data-open', () => actions.openPO(id));
}

function tabButton(id, text, active, onClick) {
  const b = el('button', { className: `orv-btn orv-btn-sm ${active ? 'orv-btn-primary' : 'orv-btn-ghost'}`, text, attrs: { type: 'button', role: 'tab', id, 'aria-selected': active ? 'true' : 'false' } });
  b.addEventListener('click', onClick);
  return b;
}

// ---- branch view -------------------------------------------------------------

function drawBranch(root) {
  const tab = tabs.branch;
  const list = rows[tab];
  const total = pageCount(list.length, PAGE_SIZE);
  pages[tab] = Math.min(pages[tab], total);
  const from = (pages[tab] - 1) * PAGE_SIZE;
  const shown = list.slice(from, from + PAGE_SIZE);
  const ul = el('ul', { className: 'divide-y divide-slate-100 dark:divide-slate-800', attrs: { id: 'supplierRows', 'aria-label': tab === 'suppliers' ? t('sp_directory', 'Supplier Directory') : t('sp_tab_pos', 'Purchase Orders') } });
  if (shown.length) ul.replaceChildren(...shown.map((r) => (tab === 'suppliers' ? supplierCard(r) : poCard(r))));
  else ul.replaceChildren(el('li', { className: 'py-10 text-center text-sm text-slate-600 dark:text-slate-300', text: tab === 'suppliers' ? t('sp_none_suppliers', 'No suppliers found') : t('sp_none_pos', 'No purchase orders found') }));
  const bar = selection.bar({ rows: ul, idPrefix: 'suppliers', actions: [{ id: 'suppliersDeleteSelected', text: t('sp_delete_selected', 'Delete Selected'), icon: 'trash-2', tone: 'red', onClick: () => bulkDeleteSelectedSuppliers() }] });
  bar.querySelector('label').textContent = t('sp_select_all', 'Select All');
  const box = searchBox({
    id: 'suppliersSearch', value: search,
    placeholder: tab === 'suppliers' ? t('sp_search_suppliers', 'Search suppliers...') : t('sp_search_pos', 'Search POs by reference...'),
    label: tab === 'suppliers' ? t('sp_search_suppliers', 'Search suppliers...') : t('sp_search_pos', 'Search POs by reference...'),
    onInput: (text) => { search = text; filterRows(ul, text); selection.update(); },
  });
  root.querySelector('#suppliersBody').replaceChildren(el('div', { className: 'orv-card space-y-4', children: [
    el('div', { className: 'flex flex-wrap items-center justify-between gap-3', children: [
      el('div', { children: [
        el('h3', { className: 'text-lg font-bold', text: tab === 'suppliers' ? t('sp_directory', 'Supplier Directory') : t('sp_tab_pos', 'Purchase Orders') }),
        el('p', { className: 'text-xs text-slate-600 dark:text-slate-300', text: t('sp_page_of', 'Page {p} of {q}', { p: pages[tab], q: total }) }),
      ] }),
      box,
    ] }),
    bar, ul,
    el('div', { className: 'flex flex-wrap items-center justify-between gap-3 border-t border-slate-100 pt-3 dark:border-slate-800', children: [
      el('p', { className: 'text-sm text-slate-600 dark:text-slate-300', text: t('sp_showing', 'Showing {n} of {t}', { n: shown.length, t: list.length }) }),
      pager({ page: pages[tab], pages: total, onPage: (n) => { pages[tab] = n; drawBranch(root); } }),
    ] }),
  ] }));
  filterRows(ul, search);
  selection.update();
  refreshIcons(root);
}

export async function renderSuppliersModule(container, handlers = actions) {
  actions = handlers;
  selection.clear();
  const tab = tabs.branch;
  const action = tab === 'suppliers'
    ? primaryButton({ id: 'suppliersAddBtn', icon: 'plus', text: t('sp_add_supplier', 'Add Supplier'), onClick: () => actions.addSupplier() })
    : primaryButton({ id: 'suppliersNewPoBtn', icon: 'file-plus', text: t('sp_new_po', 'New PO'), onClick: () => actions.newPO() });
  const root = el('section', { className: 'mx-auto max-w-6xl space-y-5', attrs: { 'data-view': 'suppliers', 'data-role': 'branch' }, children: [
    el('div', { className: 'flex flex-wrap items-end justify-between gap-3', children: [
      el('h2', { className: 'text-2xl font-bold text-slate-900 dark:text-white', text: t('sp_title', 'Suppliers & POs') }),
      action,
    ] }),
    el('div', { className: 'flex gap-2', attrs: { role: 'tablist' }, children: [
      tabButton('suppliersTabSuppliers', t('sp_tab_suppliers', 'Suppliers'), tab === 'suppliers', () => switchSuppliersTab('suppliers')),
      tabButton('suppliersTabPos', t('sp_tab_pos', 'Purchase Orders'), tab === 'pos', () => switchSuppliersTab('pos')),
    ] }),
    el('div', { attrs: { id: 'suppliersBody' }, children: [el('p', { className: 'py-10 text-center text-sm text-slate-600 dark:text-slate-300', text: t('sp_loading', 'Loading suppliers & POs…') })] }),
  ] });
  container.replaceChildren(root);
  refreshIcons(root);
  const isLatest = loads.begin();
  try {
    const list = tab === 'suppliers' ? await dbSuppliers.fetchAll(state.ownerId) : await dbPurchaseOrders.fetchAll(state.branchId);
    if (!isLatest()) return;
    rows = { ...rows, [tab]: list };
    drawBranch(root);
  } catch (err) {
    if (!isLatest()) return;
    root.querySelector('#suppliersBody').replaceChildren(el('p', { className: 'orv-card text-sm text-red-600', text: `${t('sp_error', 'Error: ')}${err?.message ?? err}` }));
  }
}

export function switchSuppliersTab(tab) {
  const owner = listsRoot()?.getAttribute('data-role') === 'owner';
  tabs[owner ? 'owner' : 'branch'] = tab === 'pos' ? 'pos' : 'suppliers';
  search = '';
  return actions.redraw();
}

export function changeSuppliersPage(delta) {
  const root = listsRoot();
  const tab = tabs.branch;
  const next = pageStep(pages[tab], delta, pageCount(rows[tab].length, PAGE_SIZE));
  if (root && next !== null) { pages[tab] = next; drawBranch(root); }
}

export const toggleSupplierSelection = (id) => selection.toggle(id);
export const toggleSelectAllSuppliers = (checked) => selection.toggleAll(checked);
export const updateSupplierBulkActionBar = () => selection.update();

export function bulkDeleteSelectedSuppliers() {
  const suppliers = tabs.branch === 'suppliers';
  return confirmBulkDelete({
    selection,
    remove: (ids) => Promise.all(ids.map((id) => (suppliers ? dbSuppliers.delete(id) : dbPurchaseOrders.delete(id)))).finally(() => { if (suppliers) supplierListCache.forget(); }),
    done: (n) => (suppliers ? t('sp_deleted_suppliers', 'Deleted {n} suppliers', { n }) : t('sp_deleted_pos', 'Deleted {n} purchase orders', { n })),
    failed: () => t('sp_error', 'Error: ').trim(),
    onDeleted: () => actions.redraw(),
  });
}

// ---- owner view ----------------------------------------------------------------

async function ownerData() {
  let branches = Array.isArray(state.branches) && state.branches.length ? state.branches : [];
  const read = (async () => {
    if (!branches.length) branches = await dbBranches.fetchAll(state.ownerId).catch(() => []);
    const [suppliers, perBranch] = await Promise.all([
      dbSuppliers.fetchAll(state.ownerId),
      Promise.all(branches.map((b) => dbPurchaseOrders.fetchAll(b.id).then((list) => list.map((po) => ({ ...po, branch_name: b.name })), () => []))),
    ]);
    const pos = perBranch.flat().sort((a, b) => String(b.created_at ?? '').localeCompare(String(a.created_at ?? '')));
    return { suppliers, pos };
  })();
  let timer;
  const late = new Promise((resolve) => { timer = setTimeout(() => resolve({ suppliers: [], pos: [] }), OWNER_WAIT_MS); });
  try { return await Promise.race([read, late]); } finally { clearTimeout(timer); }
}

function drawOwner(root) {
  const tab = tabs.owner;
  const totalValue = rows.pos.reduce((s, po) => s + (Number(po.total_amount) || 0), 0);
  const symbol = String(fmt.getSymbol?.() || '').trim() || 'TSh';
  root.querySelector('#suppliersStats').replaceChildren(
    statCard({ label: t('sp_stat_suppliers', 'Suppliers'), value: fmt.number(rows.suppliers.length), icon: 'truck', tone: 'indigo', id: 'spStatSuppliers' }),
    statCard({ label: t('sp_stat_total_pos', 'Total POs'), value: fmt.number(rows.pos.length), icon: 'file-text', tone: 'blue', id: 'spStatPos' }),
    statCard({ label: t('sp_stat_pending', 'Pending'), value: fmt.number(rows.pos.filter((p) => p.status === 'pending').length), icon: 'clock', tone: 'amber', id: 'spStatPending' }),
    statCard({ label: t('sp_stat_total_value', 'Total Value'), value: fmt.number(totalValue), hint: symbol, icon: 'wallet', tone: 'green', id: 'spStatValue' }),
  );
  root.querySelector('#suppliersTabs').replaceChildren(
    tabButton('suppliersTabSuppliers', t('sp_tab_suppliers_n', 'Suppliers ({n})', { n: rows.suppliers.length }), tab === 'suppliers', () => switchSuppliersTab('suppliers')),
    tabButton('suppliersTabPos', t('sp_tab_pos_n', 'Purchase Orders ({n})', { n: rows.pos.length }), tab === 'pos', () => switchSuppliersTab('pos')),
  );
  const ul = el('ul', { className: 'divide-y divide-slate-100 dark:divide-slate-800', attrs: { id: 'supplierRows' } });
  const list = rows[tab];
  if (list.length) ul.replaceChildren(...list.map((r) => (tab === 'suppliers' ? supplierCard(r, { owner: true }) : poCard(r, { owner: true }))));
  else if (tab === 'suppliers') {
    const first = el('button', { className: 'orv-btn orv-btn-ghost', text: t('sp_first_supplier', '+ Add your first supplier'), attrs: { type: 'button', id: 'suppliersAddFirst' } });
    first.addEventListener('click', () => actions.addSupplier());
    ul.replaceChildren(el('li', { className: 'py-10 text-center', children: [first] }));
  } else ul.replaceChildren(el('li', { className: 'py-10 text-center text-sm text-slate-600 dark:text-slate-300', text: t('sp_none_pos', 'No purchase orders found') }));
  root.querySelector('#suppliersBody').replaceChildren(el('div', { className: 'orv-card', children: [ul] }));
  filterRows(ul, search);
  const add = root.querySelector('#suppliersAddBtn');
  if (add) add.hidden = tab !== 'suppliers';
  refreshIcons(root);
}

export async function renderOwnerSuppliersModule(container, handlers = actions) {
  actions = handlers;
  container.replaceChildren(el('div', { className: 'py-10 text-center text-sm text-slate-600 dark:text-slate-300', text: t('sp_loading_owner', 'Loading suppliers & purchase orders…') }));
  const isLatest = loads.begin();
  try {
    const data = await ownerData();
    if (!isLatest()) return;
    rows = data;
    const root = el('section', { className: 'mx-auto max-w-6xl space-y-5', attrs: { 'data-view': 'suppliers', 'data-role': 'owner' }, children: [
      el('div', { className: 'flex flex-wrap items-end justify-between gap-3', children: [
        el('div', { children: [
          el('h2', { className: 'text-2xl font-bold text-slate-900 dark:text-white', text: t('sp_owner_title', 'Suppliers & POs Monitor') }),
          el('p', { className: 'text-sm text-slate-600 dark:text-slate-300', text: t('sp_owner_sub', 'Manage suppliers and track purchase orders') }),
        ] }),
        el('div', { className: 'flex flex-wrap items-center gap-2', children: [
          searchBox({ id: 'suppliersSearch', value: search, placeholder: t('sp_search_owner', 'Search suppliers or POs...'), label: t('sp_search_owner', 'Search suppliers or POs...'),
            onInput: (text) => { search = text; filterRows(root.querySelector('#supplierRows'), text); } }),
          primaryButton({ id: 'suppliersAddBtn', icon: 'plus', text: t('sp_add_supplier', 'Add Supplier'), onClick: () => actions.addSupplier() }),
        ] }),
      ] }),
      el('div', { className: 'grid grid-cols-2 gap-3 lg:grid-cols-4', attrs: { id: 'suppliersStats' } }),
      el('div', { className: 'flex gap-2', attrs: { role: 'tablist', id: 'suppliersTabs' } }),
      el('div', { attrs: { id: 'suppliersBody' } }),
    ] });
    container.replaceChildren(root);
    drawOwner(root);
  } catch (err) {
    console.error('[Suppliers] owner view failed', err);
    if (!isLatest()) return;
    container.replaceChildren(moduleOfflinePanel({
      viewId: 'suppliers', title: t('sp_offline_title', 'Suppliers & Purchase Orders'), entityName: 'Supplier & Purchase Order Data',
      retryAction: () => void renderOwnerSuppliersModule(container, handlers),
    }));
  }
}
