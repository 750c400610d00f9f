// The central catalogue (view `central_inventory`): products or services,
// the figures of the main store and the branches, a filter and search over
// the enriched catalogue, ten rows a page with their stock actions, and the
// selection with bulk restock and delete.
import { el, t, fmt, moduleOfflinePanel, refreshIcons, showToast, confirmModal } from '../../shell/ui/index.js';
import { runStore } from '../../shell/ui/dom.js';
import { listFrame, statCard, pager, pageCount, primaryButton, searchBox, drawRows } from '../../shell/ui/list-parts.js';
import { state } from '../../shell/state.js';
import { dbCentralInventory } from '../../data/index.js';
import { isServiceItem, passesFilter, productFigures, retailOf, wholesaleOf } from '../../data/central-stock-rules.js';
import { centralInventoryPageState as page, centralSelection as selection, catalogueCache, TAB_KEY } from './state.js';
import { loadCatalogue } from './catalogue.js';

const ROOT = '[data-view="central_inventory"]';
let actions = {};
let loadNo = 0;

const activeTab = () => (runStore.get(TAB_KEY) === 'services' ? 'services' : 'inventory');
export const centralRoot = () => document.querySelector(`#mainContent > ${ROOT}`);

function todayText() {
  return new Date().toLocaleDateString(state.lang === 'sw' ? 'sw-TZ' : 'en-US', { weekday: 'long', month: 'long', day: 'numeric', year: 'numeric' });
}

function filterSelect(services) {
  const options = services
    ? [['all', t('cs_all_services', 'All Services')], ['assigned', t('cs_assigned', 'Assigned to Branches')], ['unassigned', t('cs_unassigned', 'Unassigned Offerings')]]
    : [['all', t('cs_all_status', 'All Stock Status')], ['low_stock', t('cs_low_global', 'Low Global Stock')], ['out_of_stock', t('cs_out_global', 'Out of Global Stock')],
      ['in_stock', t('cs_in_stock', 'In Stock')], ['performing', t('cs_performing', 'Top Performing')]];
  const select = el('select', { className: 'orv-input w-auto', attrs: { id: 'csFilter', 'aria-label': t('cs_filter_label', 'Stock status') } });
  for (const [value, text] of options) {
    const o = el('option', { text, attrs: { value } });
    o.selected = page.filter === value;
    select.append(o);
  }
  select.addEventListener('change', () => { page.filter = select.value; page.page = 1; void drawList(); });
  return select;
}

function tabButtons() {
  const tab = activeTab();
  const make = (id, text) => {
    const b = el('button', { className: `orv-btn orv-btn-sm ${tab === id ? 'orv-btn-primary' : 'orv-btn-ghost'}`, text, attrs: { type: 'button', 'aria-pressed': String(tab === id), 'data-central-tab': id } });
    b.addEventListener('click', () => setInventoryActiveTab(id));
    return b;
  };
  return el('div', { className: 'flex flex-wrap items-center gap-2', children: [
    make('inventory', t('cs_tab_products', 'Inventory Products')), make('services', t('cs_tab_services', 'Services')),
  ] });
}

function headerActions(services) {
  const wrap = el('div', { className: 'flex flex-wrap gap-2' });
  if (services) {
    wrap.append(primaryButton({ id: 'csAddService', icon: 'plus', text: t('cs_add_service', 'Add Service'), onClick: () => actions.openAdd('service') }));
    return wrap;
  }
  const ghost = (id, icon, text, onClick) => {
    const b = el('button', { className: 'orv-btn orv-btn-ghost', text, attrs: { id, type: 'button' } });
    b.addEventListener('click', onClick);
    return b;
  };
  wrap.append(
    ghost('csRestockBtn', 'package-plus', t('cs_restock_stock', 'Restock Stock'), () => actions.openRestock([])),
    ghost('csDispatchHubBtn', 'truck', t('cs_central_dispatch', 'Central Dispatch'), () => actions.openDispatchHub()),
    ghost('csImportBtn', 'file-up', t('cs_import', 'Import'), () => actions.openImport()),
    primaryButton({ id: 'csAddItem', icon: 'plus', text: t('cs_purchase_add', 'Purchase & Add Stock'), onClick: () => actions.openAdd('product') }),
  );
  return wrap;
}

function buildFrame(container) {
  const services = activeTab() === 'services';
  const root = listFrame({
    view: 'central_inventory', idPrefix: 'cs',
    title: services ? t('cs_title_services', 'Services & Offerings') : t('cs_title', 'Main Store Inventory'), date: todayText(),
    action: headerActions(services), stats: 4, statsGrid: 'lg:grid-cols-4',
    listTitle: services ? t('cs_service_catalog', 'Services Catalog') : t('cs_catalog', 'Central Inventory Catalog'),
    search: el('div', { className: 'flex flex-wrap items-center gap-2', children: [
      filterSelect(services),
      searchBox({
        id: 'csSearch', value: page.search, widthClass: 'sm:w-72',
        placeholder: services ? t('cs_search_services', 'Search service offerings...') : t('cs_search', 'Search main store...'),
        label: t('cs_search_label', 'Search the catalogue'),
        onInput: (text) => { page.search = text; page.page = 1; void drawList(); },
      }),
    ] }),
    extra: el('div', { className: 'space-y-3', children: [tabButtons(), el('div', { className: 'flex flex-wrap items-center gap-2', attrs: { id: 'csShortcuts' } })] }),
    selection,
    bulkActions: [
      ...(services ? [] : [{ id: 'csBulkRestock', text: t('cs_restock_selected', 'Restock Selected'), icon: 'package-plus', onClick: () => actions.openRestock(selection.ids()) }]),
      { id: 'csBulkDelete', text: t('cs_delete_selected', 'Delete Selected'), icon: 'trash-2', tone: 'red', onClick: () => void deleteSelectedCentralItems() },
    ],
  });
  container.replaceChildren(root);
  return root;
}

function button(text, attrs, onClick, tone = 'orv-btn-ghost') {
  const b = el('button', { className: `orv-btn orv-btn-sm ${tone}`, text, attrs: { type: 'button', ...attrs } });
  b.addEventListener('click', (e) => { e.stopPropagation(); onClick(); });
  return b;
}

function rowOf(item) {
  const id = String(item.id);
  const service = isServiceItem(item);
  const check = selection.checkbox(id, t('cs_select_item', 'Select {name}', { name: item.name }));
  const title = el('div', { className: 'min-w-0 flex-1 space-y-1', children: [
    el('p', { className: 'font-semibold text-slate-900 dark:text-white', text: item.name, attrs: { 'data-item-name': '' } }),
    el('div', { className: 'flex flex-wrap gap-2 text-xs text-slate-600 dark:text-slate-300', children: [
      el('span', { text: item.category || (service ? t('cs_service', 'Service') : 'General') }),
      item.sku ? el('span', { className: 'font-mono', text: `${service ? t('cs_code', 'Code:') : 'SKU:'} ${item.sku}` }) : null,
      item.supplier_name ? el('span', { className: 'orv-badge orv-badge-blue', text: item.supplier_name }) : null,
      item.sync_status === 'PENDING' ? el('span', { className: 'orv-badge orv-badge-amber', text: t('inv_pending_sync', 'Waiting to sync') }) : null,
    ] }),
  ] });
  const figures = service
    ? el('div', { className: 'text-sm', children: [
      el('p', { text: `${t('cs_direct_cost', 'Direct Cost')}: ${fmt.currency(Number(item.cost_price) || 0)}` }),
      el('p', { className: 'font-semibold', text: `${fmt.currency(retailOf(item))} / ${fmt.currency(wholesaleOf(item))}` }),
    ] })
    : el('div', { className: 'text-sm', children: [
      el('p', { className: 'font-semibold', text: `${fmt.number(Number(item.main_store_stock) || 0)} / ${fmt.number(item.globalQty)}`, attrs: { 'data-stock': '', title: t('cs_stock_hq_global', 'Stock (HQ / Global)') } }),
      el('p', { className: 'text-xs text-slate-600 dark:text-slate-300', text: `R: ${fmt.currency(retailOf(item))}${wholesaleOf(item) > 0 ? ` · W: ${fmt.currency(wholesaleOf(item))}` : ''}` }),
    ] });
  const tail = el('div', { className: 'flex flex-wrap items-center gap-1' });
  if (!service) {
    tail.append(
      button(t('cs_restock', 'Restock'), { 'data-restock': id }, () => actions.openRestock([id])),
      button(t('cs_dispatch', 'Dispatch'), { 'data-dispatch': id }, () => actions.openStockOps(item, 'dispatch')),
    );
  }
  tail.append(
    button(t('edit', 'Edit'), { 'data-edit': id }, () => actions.openEdit(id)),
    button(t('delete', 'Delete'), { 'data-delete': id, 'aria-label': t('cs_delete_item', 'Delete {name}', { name: item.name }) }, () => void deleteSingleCentralItem(id, item.name), 'orv-btn-red'),
  );
  return el('li', {
    className: 'flex flex-wrap items-center gap-3 py-3',
    attrs: { 'data-item-id': id, 'data-search': `${item.name} ${item.sku ?? ''} ${item.category ?? ''} ${item.supplier_name ?? ''}` },
    children: [check, title, figures, tail],
  });
}

function drawStats(root, items, services) {
  const stats = root.querySelector('#csStats');
  if (services) {
    const list = items.filter(isServiceItem);
    const fees = list.reduce((s, i) => s + retailOf(i), 0);
    stats.replaceChildren(
      statCard({ label: t('cs_active_services', 'Active Services'), value: fmt.number(list.length), hint: t('cs_offerings', 'Offerings'), icon: 'wrench' }),
      statCard({ label: t('cs_average_fee', 'Average Fee'), value: fmt.number(list.length ? Math.round(fees / list.length) : 0), hint: t('cs_standard_rate', 'Standard Rate'), icon: 'wallet', tone: 'green' }),
      statCard({ label: t('cs_branch_availability', 'Branch Availability'), value: fmt.number(list.reduce((s, i) => s + i.branchCount, 0)), hint: t('cs_assigned', 'Assigned to Branches'), icon: 'store', tone: 'slate' }),
      statCard({ label: t('cs_categories', 'Categories'), value: fmt.number(new Set(list.map((i) => String(i.category || 'general').trim().toLowerCase())).size), hint: t('cs_segments', 'Segments'), icon: 'tags', tone: 'amber' }),
    );
    return;
  }
  const f = productFigures(items);
  const money = fmt.getSymbol().trim();
  stats.replaceChildren(
    statCard({ label: t('cs_stock_cost', 'Main Store Stock Cost'), value: fmt.number(f.cost), hint: money, icon: 'package' }),
    statCard({ label: t('cs_expected_return', 'Expected Sales Return'), value: fmt.number(f.expected), hint: money, icon: 'trending-up', tone: 'green' }),
    statCard({ label: t('cs_potential_profit', 'Potential Gross Profit'), value: fmt.number(f.profit), hint: money, icon: 'wallet', tone: 'amber' }),
    statCard({ label: t('cs_global_return', 'Total Global Expected Return'), value: fmt.number(f.globalReturn), hint: money, icon: 'globe', tone: 'slate' }),
  );
}

function drawShortcuts(root, items, services) {
  const box = root.querySelector('#csShortcuts');
  const open = el('button', { className: 'orv-btn orv-btn-sm orv-btn-ghost', attrs: { type: 'button', id: 'csOpenCatalogue' },
    text: services ? t('cs_see_services', 'Click to See Services Catalog') : t('cs_see_catalogue', 'Click to See Central Inventory') });
  open.addEventListener('click', () => actions.openCatalogue('all', services));
  box.replaceChildren(open);
  if (services) return;
  const products = tabItems(items, false);
  const t5 = (i) => (Number(i.min_threshold) || 5);
  const counts = {
    low: products.filter((i) => (Number(i.main_store_stock) || 0) <= t5(i) || i.globalQty <= t5(i)).length,
    healthy: products.filter((i) => (Number(i.main_store_stock) || 0) > t5(i) || i.globalQty > t5(i)).length,
    performing: products.filter((i) => passesFilter(i, 'performing')).length,
  };
  for (const [key, label, tone] of [['low', t('cs_low_stock', 'Low Stock'), 'amber'], ['healthy', t('cs_healthy', 'Healthy'), 'green'], ['performing', t('cs_performing_short', 'Performing'), 'blue']]) {
    const b = el('button', { className: 'orv-btn orv-btn-sm orv-btn-ghost', attrs: { type: 'button', 'data-shortcut': key }, children: [
      el('span', { text: `${label} ` }), el('span', { className: `orv-badge orv-badge-${tone}`, text: fmt.number(counts[key]) }),
    ] });
    b.addEventListener('click', () => actions.openCatalogue(key, false));
    box.append(b);
  }
}

function tabItems(items, services) {
  return items.filter((i) => isServiceItem(i) === services);
}

function visible(items, services) {
  const needle = page.search.trim().toLowerCase();
  return tabItems(items, services)
    .filter((i) => {
      if (services) {
        if (page.filter === 'assigned') return i.branchCount > 0;
        if (page.filter === 'unassigned') return i.branchCount === 0;
        return true;
      }
      return passesFilter(i, page.filter);
    })
    .filter((i) => !needle || [i.name, i.sku, i.category, i.supplier_name].some((v) => String(v ?? '').toLowerCase().includes(needle)));
}

/** Draws the rows of the current filter, search and page into the frame on screen. */
export async function drawList({ fresh = false } = {}) {
  const root = centralRoot();
  if (!root) return;
  const services = activeTab() === 'services';
  const mine = ++loadNo;
  let items;
  try {
    items = await loadCatalogue({ fresh });
  } catch (err) {
    console.error('[CentralInventory] load failed', err);
    if (mine !== loadNo) return;
    root.parentElement?.replaceChildren(moduleOfflinePanel({
      viewId: 'central_inventory', title: 'Central Inventory', entityName: 'Central Inventory Catalog',
      retryAction: () => void drawCentralInventoryView(document.getElementById('mainContent'), actions),
    }));
    return;
  }
  if (mine !== loadNo || !root.isConnected) return;
  drawStats(root, items, services);
  drawShortcuts(root, items, services);
  let rows = visible(items, services);
  if (page.filter === 'performing') rows = rows.slice().sort((a, b) => retailOf(b) * (b.globalQty || Number(b.main_store_stock) || 0) - retailOf(a) * (a.globalQty || Number(a.main_store_stock) || 0));
  const pages = pageCount(rows.length, page.pageSize);
  page.page = Math.min(Math.max(1, page.page), pages);
  const shown = rows.slice((page.page - 1) * page.pageSize, page.page * page.pageSize);
  drawRows(root.querySelector('#csRows'), shown, {
    rowOf, selection, search: '',
    emptyText: services ? t('cs_no_services', 'No service offerings found matching the selected filter') : t('cs_no_items', 'No inventory items found matching the selected filter'),
  });
  const footer = root.querySelector('#csFooter');
  footer.replaceChildren(
    el('p', { className: 'text-sm text-slate-600 dark:text-slate-300', attrs: { id: 'csShowing' },
      text: services ? t('cs_showing_services', 'Showing {n} of {total} service items', { n: shown.length, total: tabItems(items, true).length })
        : t('cs_showing', 'Showing {n} of {total} catalog items', { n: shown.length, total: tabItems(items, false).length }) }),
    pager({ page: page.page, pages, onPage: (n) => { page.page = n; void drawList(); }, label: t('cs_pages', 'Catalogue pages') }),
  );
  root.querySelector('#csPageLabel').textContent = t('inv_page_of', 'Page {p} of {n}', { p: page.page, n: pages });
  refreshIcons(root);
}

/** Draws the view afresh and loads the catalogue again. */
export function drawCentralInventoryView(container, handlers) {
  actions = handlers;
  selection.clear();
  buildFrame(container);
  return drawList({ fresh: true });
}

/** Switches between products and services: search, filter, page and selection start again. */
export function setInventoryActiveTab(tab) {
  runStore.set(TAB_KEY, tab === 'services' ? 'services' : 'inventory');
  Object.assign(page, { page: 1, filter: 'all', search: '' });
  selection.clear();
  const main = document.getElementById('mainContent');
  if (main) { buildFrame(main); void drawList(); }
}

export function filterCentralInventoryList(statusFilter, search) {
  const map = { healthy: 'in_stock', low: 'low_stock', out: 'out_of_stock' };
  if (statusFilter != null) page.filter = map[statusFilter] ?? statusFilter;
  if (search != null) page.search = String(search);
  page.page = 1;
  return drawList();
}

async function afterDelete(n, text) {
  catalogueCache.forget();
  selection.clear();
  showToast(text, 'success');
  await drawList({ fresh: true });
  return n;
}

export async function deleteSelectedCentralItems() {
  const ids = selection.ids();
  if (!ids.length) { showToast(t('cs_none_selected', 'No items selected'), 'info'); return; }
  const n = ids.length;
  const yes = await confirmModal(
    t('cs_bulk_delete_title', 'Delete {n} Selected Inventory Item(s)?', { n }),
    t('cs_bulk_delete_text', 'Are you sure you want to permanently delete {n} selected catalog item(s)? This will remove them from Central Inventory and all linked branch stock records.', { n }),
    t('cs_bulk_delete_yes', 'Yes, Delete {n} Items', { n }), t('cancel', 'Cancel'));
  if (!yes) return;
  try {
    await dbCentralInventory.bulkDelete(ids);
    await afterDelete(n, t('cs_bulk_deleted', 'Successfully deleted {n} inventory item(s)!', { n }));
  } catch (err) {
    showToast(`${t('cs_bulk_delete_failed', 'Failed to delete selected items:')} ${err?.message ?? err}`, 'error');
  }
}

export async function deleteSingleCentralItem(id, name) {
  const yes = await confirmModal(
    t('cs_delete_title', 'Delete Item "{name}"?', { name }),
    t('cs_delete_text', 'Are you sure you want to delete "{name}"? This will remove it from Central Inventory and all linked branch stock lists.', { name }),
    t('cs_delete_yes', 'Yes, Delete Item'), t('cancel', 'Cancel'));
  if (!yes) return;
  try {
    await dbCentralInventory.delete(id);
    await afterDelete(1, t('cs_deleted', 'Deleted "{name}" successfully!', { name }));
  } catch (err) {
    showToast(`${t('cs_delete_failed', 'Failed to delete item:')} ${err?.message ?? err}`, 'error');
  }
}
