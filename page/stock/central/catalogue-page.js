// The central catalogue page: every item of the tab as a card, ten a page,
// with its own search and filter (opened from the list's shortcut cards
// with "low", "healthy" or "performing" already chosen), and its own
// selection with "Clear" and delete.
import { el, html, raw, t, fmt, modalPageFrame, registerModalPage, openModal, refreshIcons } from '../../shell/ui/index.js';
import { pageCount, createSelection, confirmBulkDelete } from '../../shell/ui/list-parts.js';
import { dbCentralInventory } from '../../data/index.js';
import { catalogueCache } from './state.js';
import { isServiceItem, passesFilter, retailOf, wholesaleOf, thresholdOf } from '../../data/central-stock-rules.js';
import { loadCatalogue } from './catalogue.js';

const PAGE = 'centralCatalogue';
const view = { filter: 'all', search: '', page: 1, pageSize: 10, services: false };
let actions = {};
const picked = createSelection();

function deleteSelected() {
  return confirmBulkDelete({
    selection: picked,
    remove: (ids) => dbCentralInventory.bulkDelete(ids),
    done: (n) => t('cs_bulk_deleted', 'Successfully deleted {n} inventory item(s)!', { n }),
    failed: () => t('cs_bulk_delete_failed', 'Failed to delete selected items:'),
    onDeleted: () => { catalogueCache.forget(); actions.afterDelete?.(); void drawCards(true); },
  });
}

// The selection bar above the cards, shown while something is selected.
function selectionBarFor(list) {
  const bar = picked.bar({ rows: list, idPrefix: 'cc', actions: [
    { id: 'ccClearSelection', text: t('cs_clear', 'Clear'), onClick: () => { picked.clear(); void drawCards(); } },
    { id: 'ccBulkDelete', text: t('delete', 'Delete'), icon: 'trash-2', tone: 'red', onClick: () => void deleteSelected() },
  ] });
  bar.setAttribute('id', 'ccSelectionBar');
  return bar;
}

function statusOf(i) {
  const main = Number(i.main_store_stock) || 0;
  if (main === 0 && i.globalQty === 0) return ['cs_out_of_stock', 'Out of Stock', 'red'];
  if (main <= thresholdOf(i) || i.globalQty <= thresholdOf(i)) return ['cs_low_stock', 'Low Stock', 'amber'];
  return ['cs_in_stock', 'In Stock', 'green'];
}

function card(i) {
  const [key, text, tone] = statusOf(i);
  const button = (label, attrs, onClick) => {
    const b = el('button', { className: 'orv-btn orv-btn-sm orv-btn-ghost', text: label, attrs: { type: 'button', ...attrs } });
    b.addEventListener('click', onClick);
    return b;
  };
  const figures = view.services
    ? [`${t('cs_branches', 'Branches')}: ${fmt.number(i.branchCount)}`, `${t('cs_cost', 'Cost')}: ${fmt.currency(Number(i.cost_price) || 0)}`,
      `${t('cs_fee', 'Fee')}: ${fmt.currency(retailOf(i))}`, `${t('cs_partner_rate', 'Partner Rate')}: ${fmt.currency(wholesaleOf(i))}`]
    : [`${t('cs_main_store_stock', 'Main Store Stock')}: ${fmt.number(Number(i.main_store_stock) || 0)}`, `${t('cs_branches', 'Branches')}: ${fmt.number(i.branchCount)}`,
      `${t('cs_global_qty', 'Global Qty')}: ${fmt.number(i.globalQty)}`, `${t('cs_cost', 'Cost')}: ${fmt.currency(Number(i.cost_price) || 0)}`,
      `${t('cs_retail', 'Retail Price')}: ${retailOf(i) ? fmt.currency(retailOf(i)) : 'TSh 0'}`,
      `${t('cs_wholesale', 'Wholesale Price')}: ${Number(i.wholesale_price) > 0 ? fmt.currency(Number(i.wholesale_price)) : t('cs_not_set', 'Not Set')}`];
  return el('li', { className: 'orv-card space-y-2', attrs: { 'data-catalogue-item': i.id }, children: [
    el('div', { className: 'flex items-start justify-between gap-2', children: [
      picked.checkbox(i.id, t('cs_select_item', 'Select {name}', { name: i.name })),
      el('div', { className: 'min-w-0 flex-1', children: [el('p', { className: 'font-semibold', text: i.name }), el('p', { className: 'text-xs text-slate-600 dark:text-slate-300', text: i.category || (view.services ? t('cs_service', 'Service') : 'General') })] }),
      view.services ? null : el('span', { className: `orv-badge orv-badge-${tone}`, text: t(key, text) }),
    ] }),
    el('ul', { className: 'grid grid-cols-2 gap-1 text-xs', children: figures.map((f) => el('li', { text: f })) }),
    el('div', { className: 'flex flex-wrap gap-1', children: [
      button(t('edit', 'Edit'), {}, () => actions.openEdit(String(i.id))),
      view.services ? null : button(t('cs_dispatch', 'Dispatch'), {}, () => actions.openStockOps(i, 'dispatch')),
      button(t('delete', 'Delete'), {}, async () => { await actions.remove(String(i.id), i.name); void drawCards(true); }),
    ] }),
  ] });
}

async function drawCards(fresh = false) {
  const list = document.getElementById('ccCards');
  if (!list) return;
  const items = await loadCatalogue({ fresh });
  const needle = view.search.trim().toLowerCase();
  let rows = items.filter((i) => isServiceItem(i) === view.services)
    .filter((i) => (view.services ? (view.filter === 'assigned' ? i.branchCount > 0 : view.filter === 'unassigned' ? i.branchCount === 0 : true) : passesFilter(i, view.filter)))
    .filter((i) => !needle || [i.name, i.sku, i.category, i.supplier_name].some((v) => String(v ?? '').toLowerCase().includes(needle)));
  if (view.filter === 'performing') rows = rows.sort((a, b) => retailOf(b) * (b.globalQty || Number(b.main_store_stock) || 0) - retailOf(a) * (a.globalQty || Number(a.main_store_stock) || 0));
  const pages = pageCount(rows.length, view.pageSize);
  view.page = Math.min(Math.max(1, view.page), pages);
  const shown = rows.slice((view.page - 1) * view.pageSize, view.page * view.pageSize);
  list.replaceChildren(...(shown.length ? shown.map(card) : [el('li', { className: 'py-6 text-center text-sm text-slate-600', text: view.services
    ? t('cs_no_services_search', 'No service offerings found matching search or filter') : t('cs_no_items_search', 'No items found matching search or filter') })]));
  document.getElementById('ccShowing').textContent = t('cs_showing_inventory', 'Showing {n} of {total} inventory items', { n: shown.length, total: rows.length });
  document.getElementById('ccPage').textContent = t('inv_page_of', 'Page {p} of {n}', { p: view.page, n: pages });
  picked.update();
  refreshIcons(list);
}

function buildPage(data) {
  if (data && typeof data === 'object') {
    view.filter = data.filter ?? view.filter;
    view.services = !!data.services;
  }
  const options = view.services
    ? [['all', t('cs_all_services', 'All Services')], ['assigned', t('cs_assigned', 'Assigned to Branches')], ['unassigned', t('cs_unassigned', 'Unassigned Offerings')]]
    : [['all', t('cs_all_status', 'All Stock Status')], ['in_stock', t('cs_in_stock', 'In Stock')], ['low_stock', t('cs_low_stock', 'Low Stock')],
      ['out_of_stock', t('cs_out_of_stock', 'Out of Stock')], ['performing', t('cs_performing', 'Top Performing')]];
  const body = html`<div class="mx-auto max-w-5xl space-y-4" id="centralCataloguePage">
    <div class="flex flex-wrap gap-2">
      <input id="ccSearch" class="orv-input sm:w-72 no-number-format" type="search" placeholder="${t('cs_search', 'Search main store...')}" aria-label="${t('cs_search_label', 'Search the catalogue')}">
      <select id="ccFilter" class="orv-input w-auto" aria-label="${t('cs_filter_label', 'Stock status')}">${options.map(([v, text]) => html`<option value="${v}" ${raw(v === view.filter ? 'selected' : '')}>${text}</option>`)}</select>
    </div>
    <ul id="ccCards" class="grid gap-3 sm:grid-cols-2"></ul>
    <div class="flex flex-wrap items-center justify-between gap-2 text-sm">
      <p id="ccShowing"></p>
      <div class="flex items-center gap-2"><button type="button" class="orv-btn orv-btn-sm orv-btn-ghost" data-cc-page="-1">‹</button><span id="ccPage"></span><button type="button" class="orv-btn orv-btn-sm orv-btn-ghost" data-cc-page="1">›</button></div>
    </div>
  </div>`;
  return modalPageFrame({
    title: view.services ? t('cs_services_catalog_title', 'Services & Offerings Catalog') : t('cs_inventory_items', 'Inventory Items'),
    icon: 'boxes', body: String(body), closeText: t('cs_exit', 'Exit'),
  });
}

let wired = false;
export function registerCataloguePage(handlers) {
  actions = handlers;
  registerModalPage(PAGE, buildPage, {
    afterOpen: () => {
      picked.clear();
      const list = document.getElementById('ccCards');
      if (list && !document.getElementById('ccSelectionBar')) list.before(selectionBarFor(list));
      void drawCards();
    },
  });
  if (wired) return;
  wired = true;
  document.addEventListener('input', (e) => { if (e.target?.id === 'ccSearch') { view.search = e.target.value; view.page = 1; void drawCards(); } });
  document.addEventListener('change', (e) => { if (e.target?.id === 'ccFilter') { view.filter = e.target.value; view.page = 1; void drawCards(); } });
  document.addEventListener('click', (e) => {
    const b = e.target?.closest?.('#centralCataloguePage [data-cc-page]');
    if (b) { view.page += Number(b.dataset.ccPage); void drawCards(); }
  });
}

/** Opens the catalogue page of the tab with a filter ("low", "healthy", "performing" or a list filter). */
export function showCentralInventoryModal(filter = 'all', services = false) {
  const map = { healthy: 'in_stock', low: 'low_stock', out: 'out_of_stock' };
  Object.assign(view, { filter: map[filter] ?? filter ?? 'all', search: '', page: 1, services: !!services });
  return openModal(PAGE, { filter: view.filter, services: view.services });
}
