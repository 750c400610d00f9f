// The branch's customer directory: three figures, the customers page by
// page with a search (the rows on screen at once, then the server over the
// whole directory), selection with bulk tag and delete. Each row offers
// "Pay" and the WhatsApp reminder for a customer who owes.
import { el, t, fmt, moduleOfflinePanel, refreshIcons } from '../../shell/ui/index.js';
import {
  listFrame, statCard, pager, pageCount, pageStep, primaryButton, searchBox, drawRows, searchTyped,
  tagsByRecord, tagChips, confirmBulkDelete, loadSequence, opensOnClick,
} from '../../shell/ui/list-parts.js';
import { state } from '../../shell/state.js';
import { dbCustomers, dbCustomerTags } from '../../data/db-customers.js';
import { initialsOf, isOwing, creditOf, pointsOf, directoryFigures } from './rules.js';
import { customersPageState as page, customersSelection as selection } from './state.js';

const ROOT = '[data-view="customers"]';
const loads = loadSequence();
let actions = {};

export function customersRoot() {
  return document.querySelector(`#mainContent > ${ROOT}`);
}

function todayText() {
  return new Date().toLocaleDateString(state.lang === 'sw' ? 'sw-TZ' : 'en-US', { weekday: 'long', month: 'long', day: 'numeric', year: 'numeric' });
}

const symbol = () => String(fmt.getSymbol?.() || '').trim() || 'TSh';

function buildFrame(container) {
  const importButton = el('button', { className: 'orv-btn orv-btn-ghost', attrs: { type: 'button', id: 'custImportBtn' }, text: t('import_csv', 'Import CSV') });
  importButton.addEventListener('click', () => actions.openImport());
  const root = listFrame({
    view: 'customers', idPrefix: 'cust',
    title: t('customer_directory', 'Customer Directory'), date: todayText(),
    action: el('div', { className: 'flex flex-wrap gap-2', children: [
      importButton,
      primaryButton({ id: 'custAddBtn', icon: 'user-plus', text: t('add_customer', 'Add Customer'), onClick: () => actions.openAdd() }),
    ] }),
    stats: 3, statsGrid: 'lg:grid-cols-3',
    listTitle: t('cust_list_title', 'Customer List'), note: t('cust_list_note', 'Directory profiles and credit balances'),
    search: searchBox({
      id: 'custSearch', value: page.search, widthClass: 'sm:w-80',
      placeholder: t('search_customers', 'Search customers by name, phone, or tags...'), label: t('cust_search_label', 'Search customers'),
      onInput: (text) => searchTyped(page, text, {
        rows: customersRoot()?.querySelector('#custRows'), selection, debounceKey: 'customers-search', reload: () => void reloadCustomersList(),
      }),
    }),
    selection,
    bulkActions: [
      { id: 'custBulkTag', text: t('apply_tag', 'Apply Tag'), icon: 'tag', onClick: () => actions.openBulkTag() },
      { id: 'custBulkDelete', text: t('inv_delete_selected', 'Delete'), icon: 'trash-2', tone: 'red', onClick: () => bulkDeleteSelectedCustomers() },
    ],
  });
  container.replaceChildren(root);
  return root;
}

function smallButton(text, attrs, tone = 'ghost') {
  return el('button', { className: `orv-btn orv-btn-${tone} orv-btn-sm`, text, attrs: { type: 'button', ...attrs } });
}

function rowOf(customer, tags) {
  const id = String(customer.id);
  const name = String(customer.name ?? '');
  const owing = isOwing(customer);
  const check = selection.checkbox(id, t('cust_select', 'Select {name}', { name }));
  const avatar = el('span', {
    className: `flex h-10 w-10 shrink-0 items-center justify-center rounded-full text-sm font-bold ${owing ? 'bg-red-100 text-red-700 dark:bg-red-900/40 dark:text-red-300' : 'bg-indigo-100 text-indigo-700 dark:bg-indigo-900/40 dark:text-indigo-300'}`,
    text: initialsOf(name), attrs: { 'aria-hidden': 'true', 'data-owing': owing ? 'yes' : 'no' },
  });
  const open = el('button', { className: 'text-left font-semibold text-slate-900 hover:text-indigo-600 dark:text-white', text: name, attrs: { type: 'button', 'data-open-customer': id } });
  const top = el('div', { className: 'flex flex-wrap items-center gap-2', children: [
    open,
    owing ? el('span', { className: 'orv-badge orv-badge-red', text: `${t('cust_debt_badge', 'Debt')}: ${fmt.currency(creditOf(customer))}`, attrs: { 'data-debt': id } }) : null,
    el('span', { className: 'orv-badge orv-badge-amber', text: `${pointsOf(customer)} pts` }),
    customer.sync_status === 'PENDING' || customer.sync_status === 'LOCAL_PENDING'
      ? el('span', { className: 'orv-badge orv-badge-amber', text: t('inv_pending_sync', 'Waiting to sync') }) : null,
  ] });
  const meta = el('div', { className: 'flex flex-wrap items-center gap-2 text-xs text-slate-600 dark:text-slate-300', children: [
    el('span', { text: customer.phone || t('cust_no_phone', 'No phone') }),
    ...tagChips(tags),
  ] });
  let right;
  if (owing) {
    const pay = smallButton(t('cust_pay', 'Pay'), { 'data-pay-customer': id }, 'primary');
    pay.addEventListener('click', () => actions.openPayment(id));
    const remind = customer.phone ? smallButton(t('cust_whatsapp', 'WhatsApp'), { 'data-remind-customer': id, 'aria-label': t('cust_remind', 'Send a WhatsApp reminder to {name}', { name }) }) : null;
    remind?.addEventListener('click', () => actions.remind(id));
    right = el('div', { className: 'flex gap-2', children: [remind, pay] });
  } else {
    right = el('p', { className: 'text-xs text-slate-600 dark:text-slate-300', text: fmt.dateTime(customer.created_at) });
  }
  const li = el('li', {
    className: 'flex cursor-pointer flex-wrap items-center gap-3 py-3 hover:bg-slate-50 dark:hover:bg-slate-800/40',
    attrs: { 'data-customer-id': id, 'data-search': `${name} ${customer.phone ?? ''} ${customer.email ?? ''}` },
    children: [check, avatar, el('div', { className: 'min-w-0 flex-1 space-y-1', children: [top, meta] }), right],
  });
  return opensOnClick(li, 'data-open-customer', () => actions.openDetails(id));
}

function drawFigures(root, figures) {
  root.querySelector('#custStats').replaceChildren(
    statCard({ label: t('total_customers', 'Total Customers'), value: fmt.number(figures.total), hint: t('cust_profiles', 'Profiles'), icon: 'users', tone: 'indigo' }),
    statCard({ label: t('customer_debt', 'Credit Receivables'), value: `${symbol()} ${fmt.number(figures.credit)}`, hint: t('cust_active_balances', '{m} active balances', { m: figures.owing }), icon: 'wallet', tone: 'red', id: 'custCreditFigure' }),
    statCard({ label: t('items_on_page', 'Displayed'), value: fmt.number(figures.shown), hint: t('cust_page_records', 'Page records'), icon: 'list', tone: 'amber' }),
  );
}

function drawFooter(root, shown, pages) {
  root.querySelector('#custFooter').replaceChildren(
    el('p', { className: 'text-sm text-slate-600 dark:text-slate-300', text: t('cust_showing', 'Showing {n} of {total} customers', { n: shown, total: page.totalCount }), attrs: { id: 'custShowing' } }),
    pager({ page: page.page, pages, onPage: (n) => goToPage(n), label: t('cust_pages', 'Customer pages') }),
  );
  root.querySelector('#custPageLabel').textContent = t('inv_page_of', 'Page {p} of {n}', { p: page.page, n: pages });
}

/** Draws the view afresh (texts in the current language) and loads the current page. */
export function drawCustomersView(container, handlers) {
  actions = handlers;
  buildFrame(container);
  return loadCustomersList(container, handlers);
}

/** Loads the current page (with the typed search) into the frame on screen. */
export async function loadCustomersList(container, handlers = actions) {
  actions = handlers;
  const root = customersRoot() && container.contains(customersRoot()) ? customersRoot() : buildFrame(container);
  const isLatest = loads.begin();
  selection.clear();
  const branchId = state.branchId;
  try {
    const [list, tags] = await Promise.all([
      dbCustomers.fetchAll(branchId, { page: page.page, pageSize: page.pageSize, search: page.search }),
      dbCustomerTags.fetchAll(branchId).catch(() => []),
    ]);
    if (!isLatest() || !root.isConnected) return;
    page.totalCount = list.count;
    const pages = pageCount(list.count, page.pageSize);
    if (page.page > pages) {
      page.page = pages;
      return loadCustomersList(container, handlers);
    }
    const tagsOf = tagsByRecord(tags, 'customer_id');
    drawFigures(root, directoryFigures(list.items, list.count));
    drawRows(root.querySelector('#custRows'), list.items, {
      rowOf: (c) => rowOf(c, tagsOf.get(String(c.id))), emptyText: t('cust_empty_page', 'No customers found for this page'),
      search: page.search, selection,
    });
    root.querySelector('#custRows').setAttribute('data-loaded-search', page.search);
    drawFooter(root, list.items.length, pages);
    refreshIcons(root);
  } catch (err) {
    console.error('[Customers] load failed', err);
    if (!isLatest()) return;
    container.replaceChildren(moduleOfflinePanel({
      viewId: 'customers', title: 'Customers', entityName: 'Customer Directory & Profiles',
      retryAction: () => void loadCustomersList(container, handlers),
    }));
  }
}

export function reloadCustomersList() {
  const root = customersRoot();
  if (root) return loadCustomersList(root.parentElement, actions);
  return null;
}

function goToPage(n) {
  page.page = n;
  void reloadCustomersList();
}

/** Moves the page by ±1 within 1 … pages. */
export function changeCustomersPage(delta) {
  const next = pageStep(page.page, delta, pageCount(page.totalCount, page.pageSize));
  if (next !== null) goToPage(next);
}

export const toggleCustomerSelection = (id, checked) => selection.toggle(id, checked);
export const toggleSelectAllCustomers = (checked) => selection.toggleAll(checked);
export const updateCustomerBulkActionBar = () => selection.update();

export function bulkDeleteSelectedCustomers() {
  return confirmBulkDelete({
    selection,
    remove: (ids) => dbCustomers.bulkDelete(ids),
    done: (n) => t('cust_deleted_n', 'Deleted {n} customers', { n }),
    failed: () => t('inv_error', 'Error') + ':',
    onDeleted: () => void reloadCustomersList(),
  });
}
