// The branch stock list: heading, four statistic cards, search, the
// low-stock filter, selection with bulk tag and delete, rows and pager.
// The frame is built once and kept while it is on screen; each load
// replaces the cards, the rows and the footer.
import {
  el, t, fmt, debounce, showToast, confirmModal, moduleOfflinePanel, refreshIcons,
} from '../../shell/ui/index.js';
import { iconElement } from '../../shell/ui/icons.js';
import { statCard, statPlaceholder, pager, pageCount, selectionBar } from '../../shell/ui/list-parts.js';
import { state } from '../../shell/state.js';
import { dbInventory, dbInventoryTags } from '../../data/index.js';
import { isService, isLowStock, isOutOfStock, quantityOf, alertThreshold, retailPrice, wholesalePrice } from '../../data/inventory-rules.js';
import { inventoryPageState as page, inventorySelection as selection } from './state.js';

const ROOT = '[data-view="inventory"]';
let loadToken = 0;
let actions = {};

/** The list's frame when it is on screen. */
export function inventoryRoot() {
  return document.querySelector(`#mainContent > ${ROOT}`);
}

function todayText() {
  return new Date().toLocaleDateString(state.lang === 'sw' ? 'sw-TZ' : 'en-US', { weekday: 'long', month: 'long', day: 'numeric', year: 'numeric' });
}

function buildFrame(container) {
  const addBtn = el('button', { className: 'orv-btn orv-btn-primary', attrs: { type: 'button', id: 'invAddItemBtn' } });
  addBtn.append(iconElement('plus', 'w-4 h-4'), el('span', { text: t('add_item', 'Add Item') }));
  addBtn.addEventListener('click', () => actions.openAddItem());

  const search = el('input', {
    className: 'orv-input no-number-format pl-9',
    attrs: { type: 'search', id: 'invSearch', autocomplete: 'off', placeholder: t('search_products_placeholder', 'Search products by name, SKU or tag...'), 'aria-label': t('inv_search_label', 'Search products') },
  });
  search.value = page.search;
  search.addEventListener('input', () => handleInventorySearchInput(search.value));
  const searchIcon = el('span', { className: 'pointer-events-none absolute left-3 top-1/2 -translate-y-1/2 text-slate-500' });
  searchIcon.append(iconElement('search', 'w-4 h-4'));

  const bar = selectionBar({
    idPrefix: 'inv',
    onToggleAll: (checked) => toggleSelectAllInventory(checked),
    actions: [
      { id: 'invBulkTag', text: t('apply_tag', 'Apply Tag'), icon: 'tag', onClick: () => actions.openTagDialog(null, true) },
      { id: 'invBulkDelete', text: t('inv_delete_selected', 'Delete'), icon: 'trash-2', tone: 'red', onClick: () => bulkDeleteSelected() },
    ],
  });

  const root = el('section', {
    className: 'mx-auto max-w-6xl space-y-5',
    attrs: { 'data-view': 'inventory', 'aria-labelledby': 'invHeading' },
    children: [
      el('div', {
        className: 'flex flex-wrap items-end justify-between gap-3',
        children: [
          el('div', { children: [
            el('h2', { className: 'text-2xl font-bold text-slate-900 dark:text-white', text: t('inventory_management', 'Inventory Management'), attrs: { id: 'invHeading' } }),
            el('p', { className: 'text-sm text-slate-600 dark:text-slate-300', text: todayText() }),
          ] }),
          addBtn,
        ],
      }),
      el('div', { className: 'grid grid-cols-2 gap-3 lg:grid-cols-4', attrs: { id: 'invStats' }, children: [1, 2, 3, 4].map(statPlaceholder) }),
      el('div', {
        className: 'orv-card space-y-4',
        children: [
          el('div', { className: 'flex flex-wrap items-center justify-between gap-3', children: [
            el('div', { children: [
              el('h3', { className: 'text-lg font-bold text-slate-900 dark:text-white', text: t('product_list', 'Product List') }),
              el('p', { className: 'text-xs text-slate-600 dark:text-slate-300', attrs: { id: 'invPageLabel', 'aria-live': 'polite' } }),
            ] }),
            el('div', { className: 'relative w-full sm:w-72', children: [searchIcon, search] }),
          ] }),
          el('div', { attrs: { id: 'invFilterNote' } }),
          bar.bar,
          el('ul', { className: 'divide-y divide-slate-100 dark:divide-slate-800', attrs: { id: 'invRows', 'aria-label': t('product_list', 'Product List') } }),
          el('div', { className: 'flex flex-wrap items-center justify-between gap-3 border-t border-slate-100 pt-3 dark:border-slate-800', attrs: { id: 'invFooter' } }),
        ],
      }),
    ],
  });
  root.updateSelection = bar.update;
  container.replaceChildren(root);
  return root;
}

function tagChips(tags) {
  return (tags ?? []).map((tg) => el('span', { className: 'orv-badge orv-badge-blue', text: `#${tg.tag}` }));
}

function rowOf(item, tags) {
  const service = isService(item);
  const id = String(item.id);
  const check = el('input', {
    className: 'h-4 w-4 shrink-0 rounded border-slate-300',
    attrs: { type: 'checkbox', 'data-select': id, 'aria-label': t('inv_select_item', 'Select {name}', { name: item.name }) },
  });
  check.checked = selection.has(id);
  check.addEventListener('change', () => toggleInventorySelection(id, check.checked));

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
    const restock = el('button', { className: 'orv-btn orv-btn-sm orv-btn-ghost', text: t('inv_restock_plus', 'Restock +'), attrs: { type: 'button', 'data-restock': id, 'aria-label': t('inv_restock_item', 'Request restock of {name}', { name: item.name }) } });
    restock.addEventListener('click', (e) => { e.stopPropagation(); actions.openRestock(id); });
    tail.append(restock);
  }

  const li = el('li', {
    className: 'flex cursor-pointer flex-wrap items-center gap-3 py-3 hover:bg-slate-50 dark:hover:bg-slate-800/40',
    attrs: { 'data-item-id': id, 'data-search': `${item.name} ${item.category ?? ''} ${item.sku ?? ''}` },
    children: [check, el('div', { className: 'min-w-0 flex-1 space-y-1', children: [open, meta] }), stock, tail],
  });
  li.addEventListener('click', (e) => {
    if (e.target.closest('input,button:not([data-open-item])')) return;
    actions.openDetails(id);
  });
  return li;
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

function drawRows(root, items, tagsByItem) {
  const list = root.querySelector('#invRows');
  if (!items.length) {
    list.replaceChildren(el('li', { className: 'py-10 text-center text-sm text-slate-600 dark:text-slate-300', text: t('inv_empty_page', 'No products history found for this page') }));
  } else {
    list.replaceChildren(...items.map((item) => rowOf(item, tagsByItem.get(String(item.id)))));
  }
  applySearchFilter(root);
  updateInventoryBulkActionBar();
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

/** Ids of the rows on screen (the search may hide some of the page). */
function shownIds(root) {
  return [...root.querySelectorAll('#invRows li:not([hidden]) [data-select]')].map((box) => box.getAttribute('data-select'));
}

/** Hides rows of the page that do not contain the search text (name, category, SKU). */
function applySearchFilter(root) {
  const q = page.search.trim().toLowerCase();
  root.querySelectorAll('#invRows [data-item-id]').forEach((li) => {
    li.hidden = !!q && !li.getAttribute('data-search').toLowerCase().includes(q);
  });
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
  const token = ++loadToken;
  selection.clear();
  const branchId = state.branchId;
  try {
    const [list, low, value, tags] = await Promise.all([
      dbInventory.fetchAll(branchId, { page: page.page, pageSize: page.pageSize, lowStockOnly: page.filterLowStock, search: page.search }),
      dbInventory.fetchLowStockCount(branchId),
      dbInventory.fetchTotalValue(branchId),
      dbInventoryTags.fetchAll(branchId).catch(() => []),
    ]);
    if (token !== loadToken || !root.isConnected) return;
    page.totalCount = list.count;
    const pages = page.filterLowStock ? 1 : pageCount(list.count, page.pageSize);
    if (!page.filterLowStock && page.page > pages) {
      page.page = pages;
      return loadInventoryList(container, handlers);
    }
    const tagsByItem = new Map();
    for (const tg of tags) {
      const key = String(tg.inventory_id);
      if (!tagsByItem.has(key)) tagsByItem.set(key, []);
      tagsByItem.get(key).push(tg);
    }
    drawStats(root, { count: list.count, low, value, shown: list.items.length });
    drawRows(root, list.items, tagsByItem);
    drawFooter(root, list.items.length, pages);
    refreshIcons(root);
  } catch (err) {
    console.error('[Inventory] load failed', err);
    if (token !== loadToken) return;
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
  const pages = pageCount(page.totalCount, page.pageSize);
  const next = page.page + Number(delta);
  if (next < 1 || next > pages) return;
  goToPage(next);
}

export function handleInventorySearchInput(text) {
  page.search = String(text ?? '');
  const root = inventoryRoot();
  if (root) { applySearchFilter(root); updateInventoryBulkActionBar(); }
  debounce('inventory-search', () => { page.page = 1; reload(); }, 300);
}

function toggleLowStockFilter() {
  page.filterLowStock = !page.filterLowStock;
  page.page = 1;
  reload();
}

export function toggleInventorySelection(id, checked) {
  const key = String(id);
  const on = checked ?? !selection.has(key);
  if (on) selection.add(key); else selection.delete(key);
  updateInventoryBulkActionBar();
}

export function toggleSelectAllInventory(checked) {
  // Rows the search hides on screen are left as they are.
  inventoryRoot()?.querySelectorAll('#invRows li:not([hidden]) [data-select]').forEach((box) => {
    const id = box.getAttribute('data-select');
    if (checked) selection.add(id); else selection.delete(id);
    box.checked = !!checked;
  });
  updateInventoryBulkActionBar();
}

export function updateInventoryBulkActionBar() {
  const root = inventoryRoot();
  if (!root?.updateSelection) return;
  const shown = shownIds(root);
  root.updateSelection(selection.size, shown.length, shown.filter((id) => selection.has(id)).length);
}

async function bulkDeleteSelected() {
  const ids = [...selection];
  if (!ids.length) return;
  const yes = await confirmModal(t('inv_confirm_deletion', 'Confirm Deletion'), t('inv_confirm_bulk_delete', 'Are you sure you want to delete the selected items?'),
    t('inv_yes_delete', 'Yes, Delete'), t('cancel', 'Cancel'));
  if (!yes) return;
  try {
    await dbInventory.bulkDelete(ids);
    selection.clear();
    showToast(t('inv_deleted_n', 'Deleted {n} items', { n: ids.length }), 'success');
    reload();
  } catch (err) {
    showToast(`${t('inv_delete_failed', 'Failed to delete items:')} ${err?.message ?? err}`, 'error');
  }
}

export { reload as reloadInventoryList };
