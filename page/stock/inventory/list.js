// The branch stock list: heading, four statistic cards, search, the
// low-stock filter, selection with bulk tag and delete, rows and pager.
// The frame is built once and kept while it is on screen; each load
// replaces the cards, the rows and the footer.
import { el, t, fmt, moduleOfflinePanel, refreshIcons } from '../../shell/ui/index.js';
import {
  listFrame, statCard, pager, pageCount, pageStep, primaryButton, searchBox, drawRows, searchTyped,
  tagsByRecord, tagChips, confirmBulkDelete, loadSequence, opensOnClick,
} from '../../shell/ui/list-parts.js';
import { state } from '../../shell/state.js';
import { iconElement } from '../../shell/ui/icons.js';
import { dbInventory, dbInventoryTags } from '../../data/index.js';
import { isService, isLowStock, isOutOfStock, quantityOf, alertThreshold, retailPrice, wholesalePrice } from '../../data/inventory-rules.js';
import { inventoryPageState as page, inventorySelection as selection } from './state.js';

const ROOT = '[data-view="inventory"]';
const loads = loadSequence();
let actions = {};

/** The list's frame when it is on screen. */
export function inventoryRoot() {
  return document.querySelector(`#mainContent > ${ROOT}`);
}

function todayText() {
  return new Date().toLocaleDateString(state.lang === 'sw' ? 'sw-TZ' : 'en-US', { weekday: 'long', month: 'long', day: 'numeric', year: 'numeric' });
}

function buildFrame(container) {
  const root = listFrame({
    view: 'inventory', idPrefix: 'inv',
    title: t('inventory_management', 'Inventory Management'), date: todayText(),
    action: el('div', { className: 'flex flex-wrap items-center gap-2', children: [
      toolButton('invStockAuditBtn', 'clipboard-check', t('stock_audit', 'Stock Audit'), () => actions.openStockAudit()),
      actions.mayImport?.() ? toolButton('invImportBtn', 'file-up', t('imp_csv', 'Import CSV'), () => actions.openImport()) : null,
      primaryButton({ id: 'invAddItemBtn', icon: 'plus', text: t('add_item', 'Add Item'), onClick: () => actions.openAddItem() }),
    ] }),
    stats: 4, statsGrid: 'lg:grid-cols-4',
    listTitle: t('product_list', 'Product List'),
    search: searchBox({
      id: 'invSearch', value: page.search, widthClass: 'sm:w-72',
      placeholder: t('search_products_placeholder', 'Search products by name, SKU or tag...'), label: t('inv_search_label', 'Search products'),
      onInput: (text) => handleInventorySearchInput(text),
    }),
    // The low-stock filter's note, filled by each load.
    extra: el('div', { attrs: { id: 'invFilterNote' } }),
    selection,
    bulkActions: [
      { id: 'invBulkTag', text: t('apply_tag', 'Apply Tag'), icon: 'tag', onClick: () => actions.openTagDialog(null, true) },
      { id: 'invBulkLabels', text: t('bc_labels', 'Print Labels'), icon: 'barcode', onClick: () => actions.printLabels(selectedItems()) },
      // items are deleted by the owner only (the server refuses a branch manager)
      ...(state.role === 'branch' ? [] : [{ id: 'invBulkDelete', text: t('inv_delete_selected', 'Delete'), icon: 'trash-2', tone: 'red', onClick: () => bulkDeleteSelected() }]),
    ],
  });
  container.replaceChildren(root);
  return root;
}

function toolButton(id, icon, text, onClick) {
  const button = el('button', { className: 'orv-btn orv-btn-ghost', attrs: { type: 'button', id }, children: [iconElement(icon, 'w-4 h-4'), el('span', { text })] });
  button.addEventListener('click', onClick);
  return button;
}

// The rows of the page on screen, by id: a bulk action on the selection reads them.
const shownItems = new Map();
const selectedItems = () => selection.ids().map((id) => shownItems.get(id)).filter(Boolean);

function rowOf(item, tags) {
  const service = isService(item);
  const id = String(item.id);
  const check = selection.checkbox(id, t('inv_select_item', 'Select {name}', { name: item.name }));

  const open = el('button', { className: 'text-left font-semibold text-slate-900 hover:text-indigo-600 dark:text-white', text: item.name, attrs: { type: 'button', 'data-open-item': id } });
  const meta = el('div', { className: 'flex flex-wrap items-center gap-2 text-xs text-slate-600 dark:text-slate-300', children: [
    service ? el('span', { className: 'orv-badge orv-badge-blue', text: t('inv_service', 'Service') }) : el('span', { text: item.category || 'General' }),
    item.sku ? el('span', { className: 'font-mono', text: item.sku }) : null,
    ...tagChips(tags),
    el('span', { text: fmt.dateTime(item.created_at) }),
    item.sync_status === 'PENDING' ? el('span', { className: 'orv-badge orv-badge-amber', text: t('inv_pending_sync', 'Waiting to sync') }) : null,
  ] });

  const stock = el('div', { className: 'text-sm' });
  if (service) {
    stock.append(el('p', { className: 'font-semibold', text: t('inv_service_offering', 'Service Offering') }),
      el('p', { className: 'text-xs text-slate-600 dark:text-slate-300', text: t('inv_unlimited_billing', 'Unlimited (Always available to bill)') }));
  } else {
    const line = el('p', { className: 'font-semibold', text: `${fmt.number(quantityOf(item))} ${t('inv_units', 'units')}` });
    line.append(el('span', { className: 'ml-1 text-xs font-normal text-slate-600 dark:text-slate-300', text: t('inv_min_level', '(min: {n})', { n: alertThreshold(item) }) }));
    stock.append(line);
    if (isOutOfStock(item)) stock.append(el('span', { className: 'orv-badge orv-badge-red', text: t('out_of_stock', 'Out of Stock') }));
    else if (isLowStock(item)) stock.append(el('span', { className: 'orv-badge orv-badge-amber', text: t('inv_low_stock_alert', 'Low Stock Alert') }));
  }

  const prices = el('div', { className: 'text-right text-xs text-slate-600 dark:text-slate-300', children: [
    el('p', { text: `${service ? t('inv_partner_fee', 'Partner Fee:') : 'JML:'} ${fmt.currency(wholesalePrice(item))}` }),
    el('p', { className: 'text-sm font-semibold text-slate-900 dark:text-white', text: `${service ? t('inv_standard_fee', 'Standard Fee:') : 'RTL:'} ${fmt.currency(retailPrice(item))}` }),
  ] });
  const tail = el('div', { className: 'flex items-center gap-3', children: [prices] });
  if (!service) {
    const restock = el('button', { className: 'orv-btn orv-btn-sm orv-btn-ghost', text: t('inv_restock_plus', 'Restock +'), attrs: { type: 'button', 'data-restock': id, 'aria-label': t('inv_restock_named', 'Restock + {name}', { name: item.name }) } });
    restock.addEventListener('click', (e) => { e.stopPropagation(); actions.openRestock(id); });
    tail.append(restock);
  }

  const li = el('li', {
    className: 'flex cursor-pointer flex-wrap items-center gap-3 py-3 hover:bg-slate-50 dark:hover:bg-slate-800/40',
    attrs: { 'data-item-id': id, 'data-search': `${item.name} ${item.category ?? ''} ${item.sku ?? ''}` },
    children: [check, el('div', { className: 'min-w-0 flex-1 space-y-1', children: [open, meta] }), stock, tail],
  });
  return opensOnClick(li, 'data-open-item', () => actions.openDetails(id));
}

function drawStats(root, { count, low, value, shown }) {
  const stats = root.querySelector('#invStats');
  stats.replaceChildren(
    statCard({ label: t('total_skus', 'Total SKUs'), value: fmt.number(count), icon: 'package', tone: 'indigo' }),
    statCard({ label: t('inv_total_value', 'Total Stock Value'), value: fmt.number(value), title: fmt.currency(value), icon: 'wallet', tone: 'green' }),
    statCard({ label: t('inv_items_on_page', 'Items on Page'), value: fmt.number(shown), icon: 'list', tone: 'slate' }),
    statCard({
      id: 'invLowStockCard', label: t('inv_total_low_stock', 'Total Low Stock'), value: fmt.number(low), icon: 'triangle-alert', tone: 'amber',
      hint: page.filterLowStock ? t('inv_low_filter_on', 'Showing low stock only') : t('inv_low_filter_hint', 'Click to show low stock only'),
      onClick: () => toggleLowStockFilter(), pressed: page.filterLowStock,
    }),
  );
  const note = root.querySelector('#invFilterNote');
  note.replaceChildren();
  if (page.filterLowStock) {
    const off = el('button', { className: 'orv-btn orv-btn-sm orv-btn-ghost', text: t('inv_show_all', 'Show all items'), attrs: { type: 'button' } });
    off.addEventListener('click', () => toggleLowStockFilter());
    note.append(el('div', { className: 'flex items-center gap-2', children: [el('span', { className: 'orv-badge orv-badge-amber', text: t('inv_low_filter_on', 'Showing low stock only') }), off] }));
  }
}

function drawFooter(root, shown, pages) {
  const footer = root.querySelector('#invFooter');
  const text = page.filterLowStock
    ? t('inv_showing_low', 'Showing {n} low stock items', { n: shown })
    : t('inv_showing', 'Showing {n} of {total} products', { n: shown, total: page.totalCount });
  footer.replaceChildren(el('p', { className: 'text-sm text-slate-600 dark:text-slate-300', text, attrs: { id: 'invShowing' } }));
  if (!page.filterLowStock) footer.append(pager({ page: page.page, pages, onPage: (n) => goToPage(n), label: t('inv_pages', 'Product pages') }));
  root.querySelector('#invPageLabel').textContent = t('inv_page_of', 'Page {p} of {n}', { p: page.page, n: pages });
}

/** Draws the view afresh (texts in the current language) and loads the current page. */
export function drawInventoryView(container, handlers) {
  actions = handlers;
  buildFrame(container);
  return loadInventoryList(container, handlers);
}

/** Loads the current page into the frame on screen (drawing it when missing). */
export async function loadInventoryList(container, handlers) {
  actions = handlers;
  const root = inventoryRoot() && container.contains(inventoryRoot()) ? inventoryRoot() : buildFrame(container);
  const isLatest = loads.begin();
  selection.clear();
  const branchId = state.branchId;
  try {
    const [list, low, value, tags] = await Promise.all([
      dbInventory.fetchAll(branchId, { page: page.page, pageSize: page.pageSize, lowStockOnly: page.filterLowStock, search: page.search }),
      dbInventory.fetchLowStockCount(branchId),
      dbInventory.fetchTotalValue(branchId),
      dbInventoryTags.fetchAll(branchId).catch(() => []),
    ]);
    if (!isLatest() || !root.isConnected) return;
    page.totalCount = list.count;
    const pages = page.filterLowStock ? 1 : pageCount(list.count, page.pageSize);
    if (!page.filterLowStock && page.page > pages) {
      page.page = pages;
      return loadInventoryList(container, handlers);
    }
    const tagsByItem = tagsByRecord(tags, 'inventory_id');
    shownItems.clear();
    for (const item of list.items) shownItems.set(String(item.id), item);
    drawStats(root, { count: list.count, low, value, shown: list.items.length });
    drawRows(root.querySelector('#invRows'), list.items, {
      rowOf: (item) => rowOf(item, tagsByItem.get(String(item.id))), emptyText: t('inv_empty_page', 'No products history found for this page'),
      search: page.search, selection,
    });
    drawFooter(root, list.items.length, pages);
    refreshIcons(root);
  } catch (err) {
    console.error('[Inventory] load failed', err);
    if (!isLatest()) return;
    container.replaceChildren(moduleOfflinePanel({
      viewId: 'inventory', title: 'Branch Inventory', entityName: 'Inventory & Stock Information',
      retryAction: () => void loadInventoryList(container, handlers),
    }));
  }
}

function reload() {
  const root = inventoryRoot();
  if (root) void loadInventoryList(root.parentElement, actions);
}

function goToPage(n) {
  page.page = n;
  reload();
}

/** Moves the page by ±1 within 1 … pages; a move outside does nothing. */
export function changeInventoryPage(delta) {
  const next = pageStep(page.page, delta, pageCount(page.totalCount, page.pageSize));
  if (next !== null) goToPage(next);
}

/** Filters the rows on screen (name, category, SKU) at once, and asks the server for matches after a pause. */
export function handleInventorySearchInput(text) {
  searchTyped(page, text, { rows: inventoryRoot()?.querySelector('#invRows'), selection, debounceKey: 'inventory-search', reload: () => reload() });
}

function toggleLowStockFilter() {
  page.filterLowStock = !page.filterLowStock;
  page.page = 1;
  reload();
}

export const toggleInventorySelection = (id, checked) => selection.toggle(id, checked);
export const toggleSelectAllInventory = (checked) => selection.toggleAll(checked);
export const updateInventoryBulkActionBar = () => selection.update();

function bulkDeleteSelected() {
  return confirmBulkDelete({
    selection,
    remove: (ids) => dbInventory.bulkDelete(ids),
    done: (n) => t('inv_deleted_n', 'Deleted {n} items', { n }),
    failed: () => t('inv_delete_failed', 'Failed to delete items:'),
    onDeleted: () => reload(),
  });
}

export { reload as reloadInventoryList };
