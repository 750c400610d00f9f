// The sales register: today's five figures, the branch's sales page by page
// with search, selection, bulk tag and bulk delete. The frame is drawn when
// the view is shown; each load replaces the figures, rows and footer.
import {
  el, t, fmt, debounce, showToast, confirmModal, moduleOfflinePanel, refreshIcons,
} from '../../shell/ui/index.js';
import { iconElement } from '../../shell/ui/icons.js';
import { statCard, statPlaceholder, pager, pageCount, selectionBar } from '../../shell/ui/list-parts.js';
import { state } from '../../shell/state.js';
import { dbSales, dbSaleTags } from '../../data/index.js';
import { initials, customerOf, saleTitle, isServiceSale, saleUnits, priceTypeBadge, targetPercent, searchTextOf } from './rules.js';
import { salesPageState as page, salesSelection as selection } from './state.js';

const ROOT = '[data-view="sales"]';
let loadToken = 0;
let actions = {};

export function registerRoot() {
  return document.querySelector(`#mainContent > ${ROOT}`);
}

function todayText() {
  return new Date().toLocaleDateString(state.lang === 'sw' ? 'sw-TZ' : 'en-US', { weekday: 'short', month: 'short', day: 'numeric', year: 'numeric' });
}

function buildFrame(container) {
  const newSale = el('button', { className: 'orv-btn orv-btn-primary', attrs: { type: 'button', id: 'regNewSaleBtn' } });
  newSale.append(iconElement('plus', 'w-4 h-4'), el('span', { text: t('new_sale', 'New Sale') }));
  newSale.addEventListener('click', () => actions.openSaleForm());

  const search = el('input', {
    className: 'orv-input no-number-format pl-9',
    attrs: { type: 'search', id: 'regSearch', autocomplete: 'off', placeholder: t('search_sales', 'Search sales by product, customer, or tags...'), 'aria-label': t('reg_search_label', 'Search sales') },
  });
  search.value = page.search;
  search.addEventListener('input', () => handleSalesSearchInput(search.value));
  const searchIcon = el('span', { className: 'pointer-events-none absolute left-3 top-1/2 -translate-y-1/2 text-slate-500' });
  searchIcon.append(iconElement('search', 'w-4 h-4'));

  const bar = selectionBar({
    idPrefix: 'reg',
    onToggleAll: (checked) => toggleSelectAllSales(checked),
    actions: [
      { id: 'regBulkTag', text: t('reg_tag_selected', 'Tag'), icon: 'tag', onClick: () => actions.openTagDialog() },
      { id: 'regBulkDelete', text: t('reg_delete_selected', 'Delete'), icon: 'trash-2', tone: 'red', title: t('reg_bulk_delete_hint', 'Delete checked sales'), onClick: () => bulkDeleteSelectedSales() },
    ],
  });

  const root = el('section', {
    className: 'mx-auto max-w-6xl space-y-5',
    attrs: { 'data-view': 'sales', 'aria-labelledby': 'regHeading' },
    children: [
      el('div', { className: 'flex flex-wrap items-end justify-between gap-3', children: [
        el('div', { children: [
          el('h2', { className: 'text-2xl font-bold text-slate-900 dark:text-white', text: t('sales_register', 'Sales Register'), attrs: { id: 'regHeading' } }),
          el('p', { className: 'text-sm text-slate-600 dark:text-slate-300', text: todayText() }),
        ] }),
        newSale,
      ] }),
      el('div', { className: 'grid grid-cols-2 gap-3 lg:grid-cols-3 2xl:grid-cols-5', attrs: { id: 'regStats' }, children: [1, 2, 3, 4, 5].map(statPlaceholder) }),
      el('div', { className: 'orv-card space-y-4', children: [
        el('div', { className: 'flex flex-wrap items-center justify-between gap-3', children: [
          el('div', { children: [
            el('h3', { className: 'text-lg font-bold text-slate-900 dark:text-white', text: t('sales_history', 'Transaction Records') }),
            el('p', { className: 'text-xs text-slate-600 dark:text-slate-300', text: t('live_pos_records', 'Recent customer checkout orders') }),
            el('p', { className: 'text-xs text-slate-600 dark:text-slate-300', attrs: { id: 'regPageLabel', 'aria-live': 'polite' } }),
          ] }),
          el('div', { className: 'relative w-full sm:w-80', children: [searchIcon, search] }),
        ] }),
        bar.bar,
        el('ul', { className: 'divide-y divide-slate-100 dark:divide-slate-800', attrs: { id: 'regRows', 'aria-label': t('sales_history', 'Transaction Records') } }),
        el('div', { className: 'flex flex-wrap items-center justify-between gap-3 border-t border-slate-100 pt-3 dark:border-slate-800', attrs: { id: 'regFooter' } }),
      ] }),
    ],
  });
  root.updateSelection = bar.update;
  container.replaceChildren(root);
  return root;
}

function symbol() {
  return String(fmt.getSymbol?.() || '').trim() || 'TSh';
}

function drawFigures(root, summary, profit) {
  const target = Number(state.branchProfile?.target) || 0;
  const pct = targetPercent(summary.today_total, target);
  const cur = symbol();
  const money = (v) => `${cur} ${fmt.number(v)}`;
  root.querySelector('#regStats').replaceChildren(
    statCard({ label: t('todays_sales', "Today's Sales"), value: money(summary.today_total), hint: t('reg_n_orders', '{n} orders', { n: summary.transaction_count }), icon: 'banknote', tone: 'green' }),
    statCard({ label: t('transactions', 'Transactions'), value: fmt.number(summary.transaction_count), hint: t('pos_checkout', 'POS Live'), icon: 'receipt', tone: 'indigo' }),
    statCard({ label: t('reg_target', 'Target'), value: money(target), hint: t('reg_pct_achieved', '{p}% achieved', { p: pct }), icon: 'target', tone: 'amber' }),
    statCard({ label: t('avg_sale', 'Avg Order'), value: money(summary.avg_sale), hint: t('reg_per_checkout', 'per checkout'), icon: 'calculator', tone: 'slate' }),
    statCard({ label: t('profit_margin', 'Gross Profit'), value: money(profit.gross_profit), hint: t('reg_net_earnings', 'Net earnings'), icon: 'trending-up', tone: 'rose' }),
  );
}

function rowOf(sale, tags) {
  const id = String(sale.id);
  const check = el('input', { className: 'h-4 w-4 shrink-0 rounded border-slate-300', attrs: { type: 'checkbox', 'data-select': id, 'aria-label': t('reg_select_sale', 'Select sale {title}', { title: saleTitle(sale) }) } });
  check.checked = selection.has(id);
  check.addEventListener('change', () => toggleSaleSelection(id, check.checked));
  const price = priceTypeBadge(sale.price_type);
  const title = el('button', { className: 'text-left font-semibold text-slate-900 hover:text-indigo-600 dark:text-white', text: saleTitle(sale), attrs: { type: 'button', 'data-open-sale': id } });
  const meta = el('div', { className: 'flex flex-wrap items-center gap-2 text-xs text-slate-600 dark:text-slate-300', children: [
    el('span', { text: `x${fmt.number(saleUnits(sale))}` }),
    isServiceSale(sale) ? el('span', { className: 'orv-badge orv-badge-blue', text: t('inv_service', 'Service') }) : null,
    el('span', { className: 'orv-badge orv-badge-slate', text: price.code, attrs: { title: price.hint } }),
    el('span', { text: customerOf(sale) || t('inv_walk_in', 'Walk-in Customer') }),
    el('span', { text: fmt.dateTime(sale.created_at) }),
    ...(tags ?? []).map((tg) => el('span', { className: 'orv-badge orv-badge-blue', text: `#${tg.tag}` })),
    sale.sync_status === 'LOCAL_PENDING' ? el('span', { className: 'orv-badge orv-badge-amber', text: t('inv_pending_sync', 'Waiting to sync') }) : null,
  ] });
  const li = el('li', {
    className: 'flex cursor-pointer items-center gap-3 py-3 hover:bg-slate-50 dark:hover:bg-slate-800/40',
    attrs: { 'data-sale-id': id, 'data-search': searchTextOf(sale, tags ?? []) },
    children: [
      check,
      el('span', { className: 'flex h-9 w-9 shrink-0 items-center justify-center rounded-full bg-indigo-100 text-xs font-bold text-indigo-700 dark:bg-indigo-500/20 dark:text-indigo-200', text: initials(customerOf(sale)), attrs: { 'aria-hidden': 'true' } }),
      el('div', { className: 'min-w-0 flex-1 space-y-1', children: [title, meta] }),
      el('span', { className: 'font-semibold text-slate-900 dark:text-white', text: fmt.currency(sale.amount), attrs: { 'data-amount': '' } }),
    ],
  });
  li.addEventListener('click', (e) => {
    if (e.target.closest('input,button:not([data-open-sale])')) return;
    actions.openDetails(id);
  });
  return li;
}

/** Ids of the rows on screen (the search may hide some of the page). */
function shownIds(root) {
  return [...root.querySelectorAll('#regRows li:not([hidden]) [data-select]')].map((box) => box.getAttribute('data-select'));
}

function applySearchFilter(root) {
  const q = page.search.trim().toLowerCase();
  root.querySelectorAll('#regRows [data-sale-id]').forEach((li) => { li.hidden = !!q && !li.getAttribute('data-search').includes(q); });
}

function drawRows(root, items, tagsBySale) {
  const list = root.querySelector('#regRows');
  if (!items.length) list.replaceChildren(el('li', { className: 'py-10 text-center text-sm text-slate-600 dark:text-slate-300', text: t('reg_empty_page', 'No sales history found for this page') }));
  else list.replaceChildren(...items.map((s) => rowOf(s, tagsBySale.get(String(s.id)))));
  applySearchFilter(root);
  updateBulkActionBar();
}

function drawFooter(root, shown, pages) {
  root.querySelector('#regFooter').replaceChildren(
    el('p', { className: 'text-sm text-slate-600 dark:text-slate-300', text: t('reg_showing', 'Showing {n} of {total} sales', { n: shown, total: page.totalCount }), attrs: { id: 'regShowing' } }),
    pager({ page: page.page, pages, onPage: (n) => goToPage(n), label: t('reg_pages', 'Sales pages') }),
  );
  root.querySelector('#regPageLabel').textContent = t('inv_page_of', 'Page {p} of {n}', { p: page.page, n: pages });
}

/** Draws the register afresh (texts in the current language) and loads it. */
export function drawRegister(container, handlers) {
  actions = handlers;
  buildFrame(container);
  return loadRegister(container, handlers);
}

/** Loads figures and the current page into the frame on screen. */
export async function loadRegister(container, handlers = actions) {
  actions = handlers;
  const root = registerRoot() && container.contains(registerRoot()) ? registerRoot() : buildFrame(container);
  const token = ++loadToken;
  selection.clear();
  const branchId = state.branchId;
  // The figures first: they are drawn as soon as they are known.
  const figures = Promise.all([dbSales.fetchSummary(branchId), dbSales.fetchProfit(branchId)]);
  figures.then(([summary, profit]) => { if (token === loadToken && root.isConnected) drawFigures(root, summary, profit); }).catch(() => {});
  try {
    const [list, tags] = await Promise.all([
      dbSales.fetchAll(branchId, { page: page.page, pageSize: page.pageSize, search: page.search }),
      dbSaleTags.fetchAll(branchId).catch(() => []),
      figures.catch(() => null),
    ]);
    if (token !== loadToken || !root.isConnected) return;
    page.totalCount = list.count;
    const pages = pageCount(list.count, page.pageSize);
    if (page.page > pages) {
      page.page = pages;
      return loadRegister(container, handlers);
    }
    const tagsBySale = new Map();
    for (const tg of tags) {
      const key = String(tg.sale_id);
      if (!tagsBySale.has(key)) tagsBySale.set(key, []);
      tagsBySale.get(key).push(tg);
    }
    drawRows(root, list.items, tagsBySale);
    drawFooter(root, list.items.length, pages);
    refreshIcons(root);
  } catch (err) {
    console.error('[Sales] load failed', err);
    if (token !== loadToken) return;
    container.replaceChildren(moduleOfflinePanel({
      viewId: 'sales', title: 'Sales & POS Records', entityName: 'Sales & Transaction Records',
      retryAction: () => void loadRegister(container, handlers),
    }));
  }
}

export function reloadRegister() {
  const root = registerRoot();
  if (root) return loadRegister(root.parentElement, actions);
  return null;
}

function goToPage(n) {
  page.page = n;
  void reloadRegister();
}

/** Moves the page by ±1 within 1 … pages; a move outside does nothing. */
export function changeSalesPage(delta) {
  const next = page.page + Number(delta);
  if (next < 1 || next > pageCount(page.totalCount, page.pageSize)) return;
  goToPage(next);
}

/** Filters the rows on screen at once, and asks the server for matches after a pause. */
export function handleSalesSearchInput(text) {
  page.search = String(text ?? '');
  const root = registerRoot();
  if (root) { applySearchFilter(root); updateBulkActionBar(); }
  debounce('sales-search', () => { page.page = 1; void reloadRegister(); }, 300);
}

export function toggleSaleSelection(id, checked) {
  const key = String(id);
  const on = checked ?? !selection.has(key);
  if (on) selection.add(key); else selection.delete(key);
  updateBulkActionBar();
}

export function toggleSelectAllSales(checked) {
  // Rows the search hides on screen are left as they are.
  registerRoot()?.querySelectorAll('#regRows li:not([hidden]) [data-select]').forEach((box) => {
    const id = box.getAttribute('data-select');
    if (checked) selection.add(id); else selection.delete(id);
    box.checked = !!checked;
  });
  updateBulkActionBar();
}

export function updateBulkActionBar() {
  const root = registerRoot();
  if (!root?.updateSelection) return;
  const shown = shownIds(root);
  root.updateSelection(selection.size, shown.length, shown.filter((id) => selection.has(id)).length);
}

export async function bulkDeleteSelectedSales() {
  const ids = [...selection];
  if (!ids.length) return;
  const yes = await confirmModal(t('inv_confirm_deletion', 'Confirm Deletion'), t('inv_confirm_bulk_delete', 'Are you sure you want to delete the selected items?'),
    t('inv_yes_delete', 'Yes, Delete'), t('cancel', 'Cancel'));
  if (!yes) return;
  try {
    await dbSales.bulkDelete(ids);
    selection.clear();
    showToast(t('reg_deleted_n', 'Successfully deleted {n} sales', { n: ids.length }), 'success');
    void reloadRegister();
  } catch (err) {
    showToast(`${t('reg_delete_failed', 'Failed to delete sales:')} ${err?.message ?? err}`, 'error');
  }
}
