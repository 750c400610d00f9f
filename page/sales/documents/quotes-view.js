// The branch's quotations (view `quotations` of a branch): the list, ten per
// page on the client, with the late mark, a search over the rows on screen
// and bulk delete; and the owner's monitor across all branches with the
// counts by status and filter tabs.
import { el, t, fmt, moduleOfflinePanel, refreshIcons } from '../../shell/ui/index.js';
import {
  listFrame, pager, pageCount, pageStep, primaryButton, searchBox, drawRows, searchTyped, confirmBulkDelete, loadSequence,
  opensOnClick, createSelection, statCard,
} from '../../shell/ui/list-parts.js';
import { state } from '../../shell/state.js';
import { dbQuotations } from '../../data/db-quotations.js';
import { dbBranches } from '../../data/db-branches.js';
import { isLateQuote, quoteCounts, QUOTE_STATUSES } from './rules.js';
import { openCreateQuotation, openQuotation } from './quote-forms.js';

const ROOT = '[data-view="quotations"]';
const OWNER_ROOT = '[data-view="quotations-monitor"]';
const PAGE_SIZE = 10;
const pageState = { page: 1, totalCount: 0, search: '' };
const selection = createSelection();
const loads = loadSequence();
let ownerFilter = 'all'; // _ownerQuoteFilter

export const quotationsRoot = () => document.querySelector(`#mainContent > ${ROOT}`);
export const ownerQuotationsRoot = () => document.querySelector(`#mainContent > ${OWNER_ROOT}`);

const statusTone = { draft: 'orv-badge-slate', sent: 'orv-badge-blue', accepted: 'orv-badge-green', rejected: 'orv-badge-red', converted: 'orv-badge-rose' };
const statusBadge = (status) => el('span', { className: `orv-badge ${statusTone[status] ?? 'orv-badge-slate'}`, text: t(status, status ?? ''), attrs: { 'data-quote-badge': status ?? '' } });

function rowOf(q) {
  const id = String(q.id);
  const late = isLateQuote(q);
  const number = q.quote_number || t('quote_draft_quote', 'Draft Quote');
  const open = el('button', { className: 'text-left font-semibold text-slate-900 hover:text-indigo-600 dark:text-white', text: number, attrs: { type: 'button', 'data-open-quote': id } });
  const fact = (label, value, extra = {}) => el('span', { className: 'text-xs text-slate-600 dark:text-slate-300', children: [
    el('span', { text: `${label}: ` }), el('span', { className: 'font-semibold', text: value, attrs: extra }),
  ] });
  const li = el('li', {
    className: 'flex cursor-pointer flex-wrap items-center gap-3 py-3 hover:bg-slate-50 dark:hover:bg-slate-800/40',
    attrs: { 'data-quote-id': id, 'data-search': `${q.quote_number ?? ''} ${q.customer_name ?? ''} ${q.customer_address ?? ''}` },
    children: [
      selection.checkbox(id, t('quote_select', 'Select {n}', { n: number })),
      el('div', { className: 'min-w-0 flex-1 space-y-1', children: [
        el('div', { className: 'flex flex-wrap items-center gap-2', children: [open, statusBadge(q.status)] }),
        el('div', { className: 'flex flex-wrap gap-4', children: [
          fact(t('total_amount', 'Total Amount'), fmt.currency(q.total_amount)),
          fact(t('customer_label', 'Customer'), q.customer_name || 'Walk-in / General'),
          fact(t('valid_until', 'Valid Until'), q.valid_until ? fmt.date(q.valid_until) : 'TBD',
            late ? { 'data-late': 'yes', class: 'font-semibold text-red-600 dark:text-red-400' } : { 'data-late': 'no' }),
          late ? el('span', { className: 'orv-badge orv-badge-red', text: t('quote_expired', 'Expired') }) : null,
        ] }),
      ] }),
    ],
  });
  return opensOnClick(li, 'data-open-quote', () => openQuotation(id));
}

function buildFrame(container) {
  const root = listFrame({
    view: 'quotations', idPrefix: 'quote',
    title: t('nav_quotations', 'Quotations'), date: '',
    action: primaryButton({ id: 'quoteCreateBtn', icon: 'plus', text: t('quote_new', 'New Quotation'), onClick: () => openCreateQuotation() }),
    stats: 0, statsGrid: 'hidden',
    listTitle: t('quote_list_title', 'Quotations'),
    search: searchBox({
      id: 'quoteSearch', value: pageState.search, widthClass: 'sm:w-80',
      placeholder: t('search_quotations', 'Search by quote number or customer...'), label: t('search_quotations', 'Search by quote number or customer...'),
      onInput: (text) => { pageState.search = String(text ?? ''); searchTyped(pageState, text, { rows: quotationsRoot()?.querySelector('#quoteRows'), selection, debounceKey: 'quotes-search', reload: () => {} }); },
    }),
    selection,
    bulkActions: [{ id: 'quoteBulkDelete', text: t('inv_delete_selected', 'Delete'), icon: 'trash-2', tone: 'red', onClick: () => bulkDeleteSelectedQuotations() }],
  });
  container.replaceChildren(root);
  return root;
}

/** Draws the branch's list (texts in the current language) and loads it. */
export async function renderQuotationsModule(container) {
  const root = buildFrame(container);
  const isLatest = loads.begin();
  selection.clear();
  const rows = root.querySelector('#quoteRows');
  rows.replaceChildren(el('li', { className: 'py-10 text-center text-sm', text: t('doc_loading', 'Loading...') }));
  try {
    const all = await dbQuotations.fetchAll(state.branchId);
    if (!isLatest() || !root.isConnected) return;
    pageState.totalCount = all.length;
    const pages = pageCount(all.length, PAGE_SIZE);
    if (pageState.page > pages) pageState.page = pages;
    const shown = all.slice((pageState.page - 1) * PAGE_SIZE, pageState.page * PAGE_SIZE);
    drawRows(rows, shown, { rowOf, emptyText: t('quote_none_yet', 'No quotations created yet'), search: pageState.search, selection });
    root.querySelector('#quotePageLabel').textContent = t('inv_page_of', 'Page {p} of {n}', { p: pageState.page, n: pages });
    root.querySelector('#quoteFooter').replaceChildren(
      el('p', { className: 'text-sm text-slate-600 dark:text-slate-300', text: t('quote_showing', 'Showing {n} of {total}', { n: shown.length, total: all.length }) }),
      pager({ page: pageState.page, pages, onPage: (n) => { pageState.page = n; void redrawQuotations(); }, label: t('quote_pages', 'Quotation pages') }),
    );
    refreshIcons(root);
  } catch (err) {
    if (!isLatest()) return;
    container.replaceChildren(moduleOfflinePanel({ viewId: 'quotations', title: 'Quotations', entityName: 'Quotation Records', retryAction: () => void renderQuotationsModule(container) }));
  }
}

export function redrawQuotations() {
  const root = quotationsRoot();
  return root ? renderQuotationsModule(root.parentElement) : null;
}

export function changeQuotationsPage(delta) {
  const next = pageStep(pageState.page, delta, pageCount(pageState.totalCount, PAGE_SIZE));
  if (next !== null) { pageState.page = next; void redrawQuotations(); }
}
export const toggleQuotationSelection = (id, checked) => selection.toggle(id, checked);
export const toggleSelectAllQuotations = (checked) => selection.toggleAll(checked);
export const updateQuotationBulkActionBar = () => selection.update();

export function bulkDeleteSelectedQuotations() {
  return confirmBulkDelete({
    selection,
    remove: async (ids) => { for (const id of ids) await dbQuotations.delete(id); },
    done: (n) => t('quote_deleted_n', 'Deleted {n} quotations', { n }),
    failed: () => t('inv_error', 'Error') + ':',
    onDeleted: () => void redrawQuotations(),
  });
}

// ---- the owner's monitor -----------------------------------------------------------

async function ownerBranches() {
  if (Array.isArray(state.branches) && state.branches.length) return state.branches;
  return dbBranches.fetchAll(state.ownerId ?? state.currentUserUuid);
}

function ownerCard(q) {
  const card = el('button', {
    className: 'orv-card w-full space-y-2 text-left hover:ring-2 hover:ring-indigo-300',
    attrs: { type: 'button', 'data-monitor-quote': String(q.id) },
    children: [
      el('div', { className: 'flex flex-wrap items-center justify-between gap-2', children: [
        el('span', { className: 'font-bold text-slate-900 dark:text-white', text: q.quote_number || t('quote_draft_quote', 'Draft Quote') }),
        statusBadge(q.status),
      ] }),
      el('p', { className: 'text-xs text-indigo-700 dark:text-indigo-300', text: q.branch_name ?? '' }),
      el('p', { className: 'text-sm', text: q.customer_name || 'Walk-in' }),
      el('p', { className: 'text-lg font-bold', text: fmt.currency(q.total_amount) }),
      el('p', { className: 'text-xs text-slate-600 dark:text-slate-300', text: [fmt.date(q.created_at), q.valid_until ? t('quote_valid_until_line', 'Valid until: {d}', { d: fmt.date(q.valid_until) }) : ''].filter(Boolean).join(' • ') }),
    ],
  });
  card.addEventListener('click', () => openQuotation(q.id));
  return card;
}

function drawMonitor(root, all) {
  const counts = quoteCounts(all);
  const sym = String(fmt.getSymbol?.() || '').trim();
  root.querySelector('[data-monitor-stats]').replaceChildren(
    statCard({ label: t('total', 'Total'), value: fmt.number(counts.total), icon: 'file-signature', tone: 'indigo', id: 'quoteCountTotal' }),
    statCard({ label: t('draft', 'Draft'), value: fmt.number(counts.draft), icon: 'file', tone: 'amber', id: 'quoteCountDraft' }),
    statCard({ label: t('sent', 'Sent'), value: fmt.number(counts.sent), icon: 'send', tone: 'indigo', id: 'quoteCountSent' }),
    statCard({ label: t('accepted', 'Accepted'), value: fmt.number(counts.accepted), icon: 'check-circle', tone: 'green', id: 'quoteCountAccepted' }),
    statCard({ label: t('total_value', 'Total Value'), value: `${sym} ${fmt.number(counts.value)}`.trim(), icon: 'wallet', tone: 'indigo', id: 'quoteCountValue' }),
  );
  const tabs = [['all', t('quote_all_n', 'All ({n})', { n: counts.total })], ...QUOTE_STATUSES.map((s) => [s, `${t(s, s[0].toUpperCase() + s.slice(1))} (${counts[s]})`])];
  root.querySelector('[data-monitor-tabs]').replaceChildren(...tabs.map(([key, text]) => {
    const b = el('button', { className: `orv-btn orv-btn-sm ${ownerFilter === key ? 'orv-btn-primary' : 'orv-btn-ghost'}`, text, attrs: { type: 'button', 'data-quote-filter': key, 'aria-pressed': ownerFilter === key ? 'true' : 'false' } });
    b.addEventListener('click', () => { ownerFilter = key; drawMonitor(root, all); });
    return b;
  }));
  const shown = ownerFilter === 'all' ? all : all.filter((q) => q.status === ownerFilter);
  root.querySelector('[data-monitor-cards]').replaceChildren(...(shown.length ? shown.map(ownerCard)
    : [el('p', { className: 'py-10 text-center text-sm text-slate-600 dark:text-slate-300', text: t('no_quotations_found', 'No quotations found') })]));
  refreshIcons(root);
}

/** The owner's read-only monitor of every branch's quotations. */
export async function renderOwnerQuotationsModule(container) {
  const isLatest = loads.begin();
  const root = el('section', { className: 'mx-auto max-w-6xl space-y-5', attrs: { 'data-view': 'quotations-monitor' }, children: [
    el('div', { children: [
      el('h2', { className: 'text-2xl font-bold text-slate-900 dark:text-white', text: t('quotations_monitor', 'Quotations Monitor') }),
      el('p', { className: 'text-sm text-slate-600 dark:text-slate-300', text: t('quotations_sub', 'Track all quotations across branches') }),
    ] }),
    el('div', { className: 'grid grid-cols-2 gap-3 lg:grid-cols-5', attrs: { 'data-monitor-stats': '' } }),
    el('div', { className: 'flex flex-wrap gap-2', attrs: { 'data-monitor-tabs': '', role: 'group', 'aria-label': t('quote_filter', 'Filter quotations') } }),
    el('div', { className: 'grid gap-3 sm:grid-cols-2 lg:grid-cols-3', attrs: { 'data-monitor-cards': '' }, children: [
      el('p', { className: 'py-10 text-center text-sm', text: t('quote_loading_all', 'Loading quotations across all branches…') }),
    ] }),
  ] });
  container.replaceChildren(root);
  try {
    const branches = await ownerBranches();
    const lists = await Promise.all((branches ?? []).map((b) => dbQuotations.fetchAll(b.id)
      .then((rows) => rows.map((q) => ({ ...q, branch_name: b.name })))
      .catch(() => [])));
    if (!isLatest() || !root.isConnected) return;
    const all = lists.flat().sort((a, b) => String(b.created_at ?? '').localeCompare(String(a.created_at ?? '')));
    drawMonitor(root, all);
  } catch (err) {
    if (!isLatest()) return;
    container.replaceChildren(moduleOfflinePanel({ viewId: 'quotations', title: 'Quotations', entityName: 'Quotation Records', retryAction: () => void renderOwnerQuotationsModule(container) }));
  }
}

export function redrawOwnerQuotations() {
  const root = ownerQuotationsRoot();
  return root ? renderOwnerQuotationsModule(root.parentElement) : null;
}
