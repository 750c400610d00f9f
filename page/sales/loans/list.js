// The branch's ledger of other income and loans: three figures over the
// page on screen, the records page by page with a search over the rows on
// screen, selection with bulk tag and delete.
import { el, t, fmt, moduleOfflinePanel, refreshIcons } from '../../shell/ui/index.js';
import {
  listFrame, statCard, pager, pageCount, pageStep, primaryButton, searchBox, drawRows, filterRows,
  tagsByRecord, tagChips, confirmBulkDelete, loadSequence, opensOnClick,
} from '../../shell/ui/list-parts.js';
import { state } from '../../shell/state.js';
import { dbLoans, dbLoanTags } from '../../data/db-loans.js';
import { typeLabel, ledgerFigures, signOf, isOutgoing } from './rules.js';
import { loansPageState as page, loansSelection as selection } from './state.js';

const ROOT = '[data-view="loans"]';
const loads = loadSequence();
let actions = {};

export function loansRoot() {
  return document.querySelector(`#mainContent > ${ROOT}`);
}

const symbol = () => String(fmt.getSymbol?.() || '').trim() || 'TSh';

function buildFrame(container) {
  const root = listFrame({
    view: 'loans', idPrefix: 'loan',
    title: t('loans_income_title', 'Loans & Income'), date: '',
    action: primaryButton({ id: 'loanAddBtn', icon: 'plus', text: t('btn_add_loan_transaction', 'Add Transaction'), onClick: () => actions.openAdd() }),
    stats: 3, statsGrid: 'lg:grid-cols-3',
    listTitle: t('financial_records_title', 'Financial Records'),
    search: searchBox({
      id: 'loanSearch', value: page.search, widthClass: 'sm:w-80',
      placeholder: t('search_records', 'Search records...'), label: t('loan_search_label', 'Search records'),
      onInput: (text) => { page.search = text; filterRows(loansRoot()?.querySelector('#loanRows'), text); selection.update(); },
    }),
    selection,
    bulkActions: [
      { id: 'loanBulkTag', text: t('apply_tag', 'Apply Tag'), icon: 'tag', onClick: () => actions.openBulkTag() },
      { id: 'loanBulkDelete', text: t('inv_delete_selected', 'Delete'), icon: 'trash-2', tone: 'red', onClick: () => bulkDeleteSelectedLoans() },
    ],
  });
  container.replaceChildren(root);
  return root;
}

function rowOf(loan, tags) {
  const id = String(loan.id);
  const party = String(loan.party ?? '').trim() || t('loan_no_party', 'No Party Listed');
  const [key, text] = typeLabel(loan);
  const label = t(key, text);
  const check = selection.checkbox(id, t('loan_select', 'Select {name}', { name: party }));
  const open = el('button', { className: 'text-left font-semibold text-slate-900 hover:text-indigo-600 dark:text-white', text: party, attrs: { type: 'button', 'data-open-loan': id } });
  const meta = el('div', { className: 'flex flex-wrap items-center gap-2 text-xs text-slate-600 dark:text-slate-300', children: [
    el('span', { text: fmt.dateTime(loan.created_at) }),
    el('span', { className: 'orv-badge orv-badge-slate', text: label }),
    loan.notes ? el('span', { text: `- ${loan.notes}` }) : null,
    ...tagChips(tags),
    loan.sync_status === 'PENDING' || loan.sync_status === 'LOCAL_PENDING'
      ? el('span', { className: 'orv-badge orv-badge-amber', text: t('inv_pending_sync', 'Waiting to sync') }) : null,
  ] });
  const li = el('li', {
    className: 'flex cursor-pointer flex-wrap items-center gap-3 py-3 hover:bg-slate-50 dark:hover:bg-slate-800/40',
    attrs: { 'data-loan-id': id, 'data-search': `${loan.party ?? ''} ${loan.type ?? ''} ${label} ${loan.notes ?? ''}` },
    children: [check, el('div', { className: 'min-w-0 flex-1 space-y-1', children: [open, meta] }),
      el('p', { className: `font-semibold ${isOutgoing(loan) ? 'text-red-600 dark:text-red-400' : 'text-emerald-700 dark:text-emerald-400'}`, text: `${signOf(loan)}${fmt.currency(loan.amount)}` })],
  });
  return opensOnClick(li, 'data-open-loan', () => actions.openDetails(id));
}

function drawFigures(root, f) {
  const cur = symbol();
  root.querySelector('#loanStats').replaceChildren(
    statCard({ label: t('received_page', 'Received (Page)'), value: `${cur} ${fmt.number(f.received)}`, icon: 'arrow-down-left', tone: 'emerald', id: 'loanReceived' }),
    statCard({ label: t('outgoing_page', 'Outgoing (Page)'), value: `${cur} ${fmt.number(f.outgoing)}`, icon: 'arrow-up-right', tone: 'red', id: 'loanOutgoing' }),
    statCard({ label: t('loan_total_records', 'Total Records'), value: fmt.number(f.total), icon: 'list', tone: 'indigo' }),
  );
}

function drawFooter(root, shown, pages) {
  root.querySelector('#loanFooter').replaceChildren(
    el('p', { className: 'text-sm text-slate-600 dark:text-slate-300', text: t('loan_showing', 'Showing {n} of {total} records', { n: shown, total: page.totalCount }), attrs: { id: 'loanShowing' } }),
    pager({ page: page.page, pages, onPage: (n) => goToPage(n), label: t('loan_pages', 'Record pages') }),
  );
  root.querySelector('#loanPageLabel').textContent = t('inv_page_of', 'Page {p} of {n}', { p: page.page, n: pages });
}

export function drawLoansView(container, handlers) {
  actions = handlers;
  buildFrame(container);
  return loadLoansList(container, handlers);
}

export async function loadLoansList(container, handlers = actions) {
  actions = handlers;
  const root = loansRoot() && container.contains(loansRoot()) ? loansRoot() : buildFrame(container);
  const isLatest = loads.begin();
  selection.clear();
  const branchId = state.branchId;
  try {
    const [list, tags] = await Promise.all([
      dbLoans.fetchAll(branchId, { page: page.page, pageSize: page.pageSize }),
      dbLoanTags.fetchAll(branchId).catch(() => []),
    ]);
    if (!isLatest() || !root.isConnected) return;
    page.totalCount = list.count;
    const pages = pageCount(list.count, page.pageSize);
    if (page.page > pages) {
      page.page = pages;
      return loadLoansList(container, handlers);
    }
    const tagsOf = tagsByRecord(tags, 'loan_id');
    drawFigures(root, ledgerFigures(list.items, list.count));
    drawRows(root.querySelector('#loanRows'), list.items, {
      rowOf: (x) => rowOf(x, tagsOf.get(String(x.id))), emptyText: t('loan_empty_page', 'No records history found for this page'),
      search: page.search, selection,
    });
    drawFooter(root, list.items.length, pages);
    refreshIcons(root);
  } catch (err) {
    console.error('[Loans] load failed', err);
    if (!isLatest()) return;
    container.replaceChildren(moduleOfflinePanel({
      viewId: 'loans', title: 'Credit & Loans', entityName: 'Customer Credit & Loan Records',
      retryAction: () => void loadLoansList(container, handlers),
    }));
  }
}

export function reloadLoansList() {
  const root = loansRoot();
  if (root) return loadLoansList(root.parentElement, actions);
  return null;
}

function goToPage(n) {
  page.page = n;
  void reloadLoansList();
}

export function changeLoansPage(delta) {
  const next = pageStep(page.page, delta, pageCount(page.totalCount, page.pageSize));
  if (next !== null) goToPage(next);
}

export const toggleLoanSelection = (id, checked) => selection.toggle(id, checked);
export const toggleSelectAllLoans = (checked) => selection.toggleAll(checked);
export const updateLoanBulkActionBar = () => selection.update();

export function bulkDeleteSelectedLoans() {
  return confirmBulkDelete({
    selection,
    remove: (ids) => dbLoans.bulkDelete(ids),
    done: (n) => t('loan_deleted_n', 'Deleted {n} records', { n }),
    failed: () => t('inv_error', 'Error') + ':',
    onDeleted: () => void reloadLoansList(),
  });
}
