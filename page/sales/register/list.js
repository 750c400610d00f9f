// The sales register: today's five figures, the branch's sales page by page
// with search, selection, bulk tag and bulk delete. The frame is drawn when
// the view is shown; each load replaces the figures, rows and footer.
import { el, t, fmt, moduleOfflinePanel, refreshIcons } from '../../shell/ui/index.js';
import { iconElement } from '../../shell/ui/icons.js';
import {
  listFrame, statCard, pager, pageCount, pageStep, primaryButton, searchBox, drawRows, searchTyped,
  tagsByRecord, tagChips, confirmBulkDelete, loadSequence, opensOnClick,
} from '../../shell/ui/list-parts.js';
import { state } from '../../shell/state.js';
import { dbSales, dbSaleTags } from '../../data/index.js';
import { initials, customerOf, shownCustomer, saleTitle, isServiceSale, saleUnits, priceTypeBadge, targetPercent, searchTextOf } from './rules.js';
import { salesPageState as page, salesSelection as selection } from './state.js';

const ROOT = '[data-view="sales"]';
const loads = loadSequence();
let actions = {};

export function registerRoot() {
  return document.querySelector(`#mainContent > ${ROOT}`);
}

function todayText() {
  return new Date().toLocaleDateString(state.lang === 'sw' ? 'sw-TZ' : 'en-US', { weekday: 'short', month: 'short', day: 'numeric', year: 'numeric' });
}

function scanButton() {
  const b = el('button', { className: 'orv-btn orv-btn-ghost', attrs: { type: 'button', id: 'regScanBtn' }, children: [
    iconElement('scan-barcode', 'w-4 h-4'), el('span', { text: t('scan_barcode', 'Scan Barcode') })] });
  b.addEventListener('click', () => void actions.openScanner?.());
  return b;
}

function buildFrame(container) {
  const root = listFrame({
    view: 'sales', idPrefix: 'reg',
    title: t('sales_register', 'Sales Register'), date: todayText(),
    action: el('div', { className: 'flex flex-wrap gap-2', children: [
      scanButton(),
      primaryButton({ id: 'regNewSaleBtn', icon: 'plus', text: t('new_sale', 'New Sale'), onClick: () => actions.openSaleForm() }),
    ] }),
    stats: 5, statsGrid: 'lg:grid-cols-3 2xl:grid-cols-5',
    listTitle: t('sales_history', 'Transaction Records'), note: t('live_pos_records', 'Recent customer checkout orders'),
    search: searchBox({
      id: 'regSearch', value: page.search, widthClass: 'sm:w-80',
      placeholder: t('search_sales', 'Search sales by product, customer, or tags...'), label: t('reg_search_label', 'Search sales'),
      onInput: (text) => handleSalesSearchInput(text),
    }),
    selection,
    bulkActions: [
      { id: 'regBulkTag', text: t('reg_tag_selected', 'Tag'), icon: 'tag', onClick: () => actions.openTagDialog() },
      { id: 'regBulkDelete', text: t('reg_delete_selected', 'Delete'), icon: 'trash-2', tone: 'red', title: t('reg_bulk_delete_hint', 'Delete checked sales'), onClick: () => bulkDeleteSelectedSales() },
    ],
  });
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
    statCard({ label: t('transactions', 'Orders'), value: fmt.number(summary.transaction_count), hint: t('pos_checkout', 'POS Live'), icon: 'receipt', tone: 'indigo' }),
    statCard({ label: t('reg_target', 'Target'), value: money(target), hint: t('reg_pct_achieved', '{p}% achieved', { p: pct }), icon: 'target', tone: 'amber' }),
    statCard({ label: t('avg_sale', 'Avg Order'), value: money(summary.avg_sale), hint: t('reg_per_checkout', 'per checkout'), icon: 'calculator', tone: 'slate' }),
    statCard({ label: t('profit_margin', 'Gross Profit'), value: money(profit.gross_profit), hint: t('reg_gross_hint', 'Takings less cost of goods'), icon: 'trending-up', tone: 'rose' }),
  );
}

function rowOf(sale, tags) {
  const id = String(sale.id);
  const check = selection.checkbox(id, t('reg_select_sale', 'Select sale {title}', { title: saleTitle(sale) }));
  const price = priceTypeBadge(sale.price_type);
  const title = el('button', { className: 'text-left font-semibold text-slate-900 hover:text-indigo-600 dark:text-white', text: saleTitle(sale), attrs: { type: 'button', 'data-open-sale': id } });
  const meta = el('div', { className: 'flex flex-wrap items-center gap-2 text-xs text-slate-600 dark:text-slate-300', children: [
    el('span', { text: `x${fmt.number(saleUnits(sale))}` }),
    isServiceSale(sale) ? el('span', { className: 'orv-badge orv-badge-blue', text: t('inv_service', 'Service') }) : null,
    el('span', { className: 'orv-badge orv-badge-slate', text: price.code, attrs: { title: price.hint } }),
    el('span', { text: shownCustomer(sale, t) }),
    el('span', { text: fmt.dateTime(sale.created_at) }),
    ...tagChips(tags),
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
  return opensOnClick(li, 'data-open-sale', () => actions.openDetails(id));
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
  const isLatest = loads.begin();
  selection.clear();
  const branchId = state.branchId;
  // The figures first: they are drawn as soon as they are known.
  const figures = Promise.all([dbSales.fetchSummary(branchId), dbSales.fetchProfit(branchId)]);
  figures.then(([summary, profit]) => { if (isLatest() && root.isConnected) drawFigures(root, summary, profit); }).catch(() => {});
  try {
    const [list, tags] = await Promise.all([
      dbSales.fetchAll(branchId, { page: page.page, pageSize: page.pageSize, search: page.search }),
      dbSaleTags.fetchAll(branchId).catch(() => []),
      figures.catch(() => null),
    ]);
    if (!isLatest() || !root.isConnected) return;
    page.totalCount = list.count;
    const pages = pageCount(list.count, page.pageSize);
    if (page.page > pages) {
      page.page = pages;
      return loadRegister(container, handlers);
    }
    const tagsBySale = tagsByRecord(tags, 'sale_id');
    drawRows(root.querySelector('#regRows'), list.items, {
      rowOf: (s) => rowOf(s, tagsBySale.get(String(s.id))), emptyText: t('reg_empty_page', 'No sales history found for this page'),
      search: page.search, selection,
    });
    drawFooter(root, list.items.length, pages);
    refreshIcons(root);
  } catch (err) {
    console.error('[Sales] load failed', err);
    if (!isLatest()) return;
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
  const next = pageStep(page.page, delta, pageCount(page.totalCount, page.pageSize));
  if (next !== null) goToPage(next);
}

/** Filters the rows on screen at once, and asks the server for matches after a pause. */
export function handleSalesSearchInput(text) {
  searchTyped(page, text, { rows: registerRoot()?.querySelector('#regRows'), selection, debounceKey: 'sales-search', reload: () => void reloadRegister() });
}

export const toggleSaleSelection = (id, checked) => selection.toggle(id, checked);
export const toggleSelectAllSales = (checked) => selection.toggleAll(checked);
export const updateBulkActionBar = () => selection.update();

export function bulkDeleteSelectedSales() {
  return confirmBulkDelete({
    selection,
    remove: (ids) => dbSales.bulkDelete(ids),
    done: (n) => t('reg_deleted_n', 'Successfully deleted {n} sales', { n }),
    failed: () => t('reg_delete_failed', 'Failed to delete sales:'),
    onDeleted: () => void reloadRegister(),
  });
}
