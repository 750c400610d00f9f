// The branch's expense list: three figures, the expenses page by page with
// a search over the rows on screen, selection with bulk tag and delete.
// The frame is drawn when the view is shown; each load replaces the
// figures, the rows and the footer.
import { el, t, fmt, moduleOfflinePanel, refreshIcons } from '../../shell/ui/index.js';
import {
  listFrame, statCard, pager, pageCount, pageStep, primaryButton, searchBox, drawRows, filterRows,
  tagsByRecord, tagChips, confirmBulkDelete, loadSequence, opensOnClick,
} from '../../shell/ui/list-parts.js';
import { state } from '../../shell/state.js';
import { dbExpenses, dbExpenseTags } from '../../data/db-expenses.js';
import { categoryLabel, expenseFigures } from './rules.js';
import { expensesPageState as page, expensesSelection as selection } from './state.js';

const ROOT = '[data-view="expenses"]';
const loads = loadSequence();
let actions = {};

export function expensesRoot() {
  return document.querySelector(`#mainContent > ${ROOT}`);
}

function todayText() {
  return new Date().toLocaleDateString(state.lang === 'sw' ? 'sw-TZ' : 'en-US', { weekday: 'long', month: 'long', day: 'numeric', year: 'numeric' });
}

const symbol = () => String(fmt.getSymbol?.() || '').trim() || 'TSh';

function buildFrame(container) {
  const importButton = el('button', { className: 'orv-btn orv-btn-ghost', attrs: { type: 'button', id: 'expImportBtn' }, text: t('import_csv', 'Import CSV') });
  importButton.addEventListener('click', () => actions.openImport());
  const root = listFrame({
    view: 'expenses', idPrefix: 'exp',
    title: t('expense_tracker', 'Expense Tracker'), date: todayText(),
    action: el('div', { className: 'flex flex-wrap gap-2', children: [
      importButton,
      primaryButton({ id: 'expAddBtn', icon: 'plus', text: t('add_expense', 'Add Expense'), onClick: () => actions.openAdd() }),
    ] }),
    stats: 3, statsGrid: 'lg:grid-cols-3',
    listTitle: t('expense_records', 'Expense Records'), note: t('operational_payouts', 'Logged branch operating costs and supplies'),
    search: searchBox({
      id: 'expSearch', value: page.search, widthClass: 'sm:w-80',
      placeholder: t('search_expenses', 'Search expenses by description or category...'), label: t('exp_search_label', 'Search expenses'),
      onInput: (text) => { page.search = text; filterRows(expensesRoot()?.querySelector('#expRows'), text); selection.update(); },
    }),
    selection,
    bulkActions: [
      { id: 'expBulkTag', text: t('apply_tag', 'Apply Tag'), icon: 'tag', onClick: () => actions.openBulkTag() },
      { id: 'expBulkDelete', text: t('inv_delete_selected', 'Delete'), icon: 'trash-2', tone: 'red', onClick: () => bulkDeleteSelectedExpenses() },
    ],
  });
  container.replaceChildren(root);
  return root;
}

function rowOf(expense, tags) {
  const id = String(expense.id);
  const name = expense.description || categoryLabel(expense.category);
  const check = selection.checkbox(id, t('exp_select', 'Select {name}', { name }));
  const open = el('button', { className: 'text-left font-semibold text-slate-900 hover:text-indigo-600 dark:text-white', text: expense.description || '—', attrs: { type: 'button', 'data-open-expense': id } });
  const meta = el('div', { className: 'flex flex-wrap items-center gap-2 text-xs text-slate-600 dark:text-slate-300', children: [
    el('span', { className: 'orv-badge orv-badge-slate', text: categoryLabel(expense.category) }),
    el('span', { text: fmt.dateTime(expense.created_at) }),
    ...tagChips(tags),
    expense.sync_status === 'PENDING' || expense.sync_status === 'LOCAL_PENDING'
      ? el('span', { className: 'orv-badge orv-badge-amber', text: t('inv_pending_sync', 'Waiting to sync') }) : null,
  ] });
  const li = el('li', {
    className: 'flex cursor-pointer flex-wrap items-center gap-3 py-3 hover:bg-slate-50 dark:hover:bg-slate-800/40',
    attrs: { 'data-expense-id': id, 'data-search': `${expense.description ?? ''} ${expense.category ?? ''} ${categoryLabel(expense.category)}` },
    children: [check, el('div', { className: 'min-w-0 flex-1 space-y-1', children: [open, meta] }),
      el('p', { className: 'font-semibold text-red-600 dark:text-red-400', text: fmt.currency(expense.amount) })],
  });
  return opensOnClick(li, 'data-open-expense', () => actions.openDetails(id));
}

function drawFigures(root, figures) {
  const cur = symbol();
  root.querySelector('#expStats').replaceChildren(
    statCard({ label: t('exp_total_spent', 'Total Spent'), value: `${cur} ${fmt.number(figures.totalSpent)}`, hint: t('exp_total_entries', '{n} total entries', { n: figures.entries }), icon: 'wallet', tone: 'red' }),
    statCard({ label: t('exp_records', 'Records'), value: fmt.number(figures.records), hint: t('exp_recorded', 'Recorded'), icon: 'receipt', tone: 'indigo' }),
    statCard({ label: t('largest_expense', 'Peak Expense'), value: `${cur} ${fmt.number(figures.peak)}`, hint: t('exp_single_peak', 'Single peak payout'), icon: 'trending-up', tone: 'amber' }),
  );
}

function drawFooter(root, shown, pages) {
  root.querySelector('#expFooter').replaceChildren(
    el('p', { className: 'text-sm text-slate-600 dark:text-slate-300', text: t('exp_showing', 'Showing {n} of {total} expenses', { n: shown, total: page.totalCount }), attrs: { id: 'expShowing' } }),
    pager({ page: page.page, pages, onPage: (n) => goToPage(n), label: t('exp_pages', 'Expense pages') }),
  );
  root.querySelector('#expPageLabel').textContent = t('inv_page_of', 'Page {p} of {n}', { p: page.page, n: pages });
}

/** Draws the view afresh (texts in the current language) and loads the current page. */
export function drawExpensesView(container, handlers) {
  actions = handlers;
  buildFrame(container);
  return loadExpensesList(container, handlers);
}

/** Loads the current page into the frame on screen. */
async function loadExpensesList(container, handlers = actions) {
  actions = handlers;
  const root = expensesRoot() && container.contains(expensesRoot()) ? expensesRoot() : buildFrame(container);
  const isLatest = loads.begin();
  selection.clear();
  const branchId = state.branchId;
  try {
    const [list, summary, tags] = await Promise.all([
      dbExpenses.fetchAll(branchId, { page: page.page, pageSize: page.pageSize }),
      dbExpenses.fetchSummary(branchId).catch(() => null),
      dbExpenseTags.fetchAll(branchId).catch(() => []),
    ]);
    if (!isLatest() || !root.isConnected) return;
    page.totalCount = list.count;
    const pages = pageCount(list.count, page.pageSize);
    if (page.page > pages) {
      page.page = pages;
      return loadExpensesList(container, handlers);
    }
    const tagsOf = tagsByRecord(tags, 'expense_id');
    drawFigures(root, expenseFigures(summary, list.items, list.count));
    drawRows(root.querySelector('#expRows'), list.items, {
      rowOf: (x) => rowOf(x, tagsOf.get(String(x.id))), emptyText: t('exp_empty_page', 'No expenses history found for this page'),
      search: page.search, selection,
    });
    drawFooter(root, list.items.length, pages);
    refreshIcons(root);
  } catch (err) {
    console.error('[Expenses] load failed', err);
    if (!isLatest()) return;
    container.replaceChildren(moduleOfflinePanel({
      viewId: 'expenses', title: 'Branch Expenses', entityName: 'Branch Expense Records',
      retryAction: () => void loadExpensesList(container, handlers),
    }));
  }
}

export function reloadExpensesList() {
  const root = expensesRoot();
  if (root) return loadExpensesList(root.parentElement, actions);
  return null;
}

function goToPage(n) {
  page.page = n;
  void reloadExpensesList();
}

/** Moves the page by ±1 within 1 … pages. */
export function changeExpensesPage(delta) {
  const next = pageStep(page.page, delta, pageCount(page.totalCount, page.pageSize));
  if (next !== null) goToPage(next);
}

export const toggleExpenseSelection = (id, checked) => selection.toggle(id, checked);
export const toggleSelectAllExpenses = (checked) => selection.toggleAll(checked);
export const updateExpenseBulkActionBar = () => selection.update();

export function bulkDeleteSelectedExpenses() {
  return confirmBulkDelete({
    selection,
    remove: (ids) => dbExpenses.bulkDelete(ids),
    done: (n) => t('exp_deleted_n', 'Deleted {n} expenses', { n }),
    failed: () => t('inv_error', 'Error') + ':',
    onDeleted: () => void reloadExpensesList(),
  });
}
