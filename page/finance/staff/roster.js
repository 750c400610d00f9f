// The branch manager's staff roster: head count, the monthly payroll
// estimate, a card to record attendance, and the employees ten a page with
// a search over the page on screen.
import { el, t, fmt, moduleOfflinePanel, refreshIcons } from '../../shell/ui/index.js';
import { statCard, pager, pageCount, pageStep, searchBox, filterRows, loadSequence, primaryButton } from '../../shell/ui/list-parts.js';
import { showView } from '../../shell/ui/navigate.js';
import { state } from '../../shell/state.js';
import { dbStaff } from '../../data/db-staff.js';
import { isActive, monthlyPayroll, staffCounts, initials, titleName } from './rules.js';

const ROOT = '[data-view="staff-roster"]';
const loads = loadSequence();
const staffPageState = { page: 1, pageSize: 10, totalCount: 0, search: '' };
let cachedBranchStaffList = [];
let actions = {};

export const rosterRoot = () => document.querySelector(`#mainContent > ${ROOT}`);
const symbol = () => String(fmt.getSymbol?.() || '').trim() || 'TSh';

function buildFrame() {
  return el('section', {
    className: 'mx-auto max-w-6xl space-y-5', attrs: { 'data-view': 'staff-roster', 'aria-labelledby': 'rosterHeading' },
    children: [
      el('div', { className: 'flex flex-wrap items-end justify-between gap-3', children: [
        el('h2', { className: 'text-2xl font-bold text-slate-900 dark:text-white', text: t('staff_hr_title', 'Staff & HR'), attrs: { id: 'rosterHeading' } }),
        primaryButton({ id: 'rosterAddBtn', icon: 'user-plus', text: t('staff_add', 'Add Staff'), onClick: () => actions.openAdd() }),
      ] }),
      el('div', { className: 'grid grid-cols-1 gap-3 sm:grid-cols-3', attrs: { id: 'rosterStats' } }),
      el('div', { className: 'orv-card space-y-4', children: [
        el('div', { className: 'flex flex-wrap items-center justify-between gap-3', children: [
          el('div', { children: [
            el('h3', { className: 'text-lg font-bold', text: t('staff_roster', 'Personnel Roster') }),
            el('p', { className: 'text-xs text-slate-600 dark:text-slate-300', attrs: { id: 'rosterPageLabel', 'aria-live': 'polite' } }),
          ] }),
          searchBox({ id: 'rosterSearch', value: staffPageState.search, placeholder: t('staff_search', 'Search staff members...'), label: t('staff_search', 'Search staff members...'),
            onInput: (text) => { staffPageState.search = text; filterRows(rosterRoot()?.querySelector('#rosterRows'), text); } }),
        ] }),
        el('ul', { className: 'divide-y divide-slate-100 dark:divide-slate-800', attrs: { id: 'rosterRows', 'aria-label': t('staff_roster', 'Personnel Roster') } }),
        el('div', { className: 'flex flex-wrap items-center justify-between gap-3 border-t border-slate-100 pt-3 dark:border-slate-800', attrs: { id: 'rosterFooter' } }),
      ] }),
    ],
  });
}

function rowOf(row) {
  const id = String(row.id);
  const view = el('button', { className: 'orv-btn orv-btn-sm orv-btn-ghost', text: t('staff_view_details', 'View Details'), attrs: { type: 'button', 'data-roster-details': id } });
  view.addEventListener('click', () => actions.openDetails(id));
  return el('li', {
    className: 'flex flex-wrap items-center gap-3 py-3', attrs: { 'data-staff-id': id, 'data-search': `${row.name ?? ''} ${row.role ?? ''}` },
    children: [
      el('span', { className: 'flex h-9 w-9 items-center justify-center rounded-full bg-indigo-100 text-sm font-bold text-indigo-700 dark:bg-indigo-900/40 dark:text-indigo-200', text: initials(row.name).slice(0, 1), attrs: { 'aria-hidden': 'true' } }),
      el('div', { className: 'min-w-0 flex-1', children: [
        el('p', { className: 'font-semibold', text: row.name || 'Unnamed' }),
        el('div', { className: 'flex flex-wrap gap-2 text-xs text-slate-600 dark:text-slate-300', children: [
          el('span', { className: `orv-badge ${isActive(row) ? 'orv-badge-green' : 'orv-badge-slate'}`, text: isActive(row) ? t('active', 'Active') : t('staff_inactive', 'Inactive') }),
          el('span', { text: titleName(row.role || 'Staff', t) }),
          row.phone ? el('span', { text: row.phone }) : null,
          row.email ? el('span', { text: row.email }) : null,
        ] }),
      ] }),
      view,
    ],
  });
}

function draw(root) {
  const counts = staffCounts(cachedBranchStaffList);
  const attendance = statCard({ label: t('staff_record_attendance', 'Record Attendance'), value: '→', icon: 'calendar-check', tone: 'green', onClick: () => showView('attendance') });
  root.querySelector('#rosterStats').replaceChildren(
    statCard({ label: t('staff_total_active', 'Total Staff / Active'), value: `${fmt.number(counts.total)} / ${fmt.number(counts.active)}`, icon: 'users', tone: 'indigo' }),
    statCard({ label: t('staff_payroll_estimate', 'Total Est. Monthly Payroll'), value: `${symbol()} ${fmt.number(monthlyPayroll(cachedBranchStaffList))}`, icon: 'wallet', tone: 'amber' }),
    attendance,
  );
  const pages = pageCount(cachedBranchStaffList.length, staffPageState.pageSize);
  staffPageState.page = Math.min(staffPageState.page, pages);
  staffPageState.totalCount = cachedBranchStaffList.length;
  const from = (staffPageState.page - 1) * staffPageState.pageSize;
  const shown = cachedBranchStaffList.slice(from, from + staffPageState.pageSize);
  const list = root.querySelector('#rosterRows');
  if (shown.length) list.replaceChildren(...shown.map(rowOf));
  else list.replaceChildren(el('li', { className: 'py-10 text-center text-sm text-slate-600 dark:text-slate-300', text: t('staff_none', 'No staff records found') }));
  filterRows(list, staffPageState.search);
  root.querySelector('#rosterPageLabel').textContent = t('inv_page_of', 'Page {p} of {n}', { p: staffPageState.page, n: pages });
  root.querySelector('#rosterFooter').replaceChildren(
    el('p', { className: 'text-sm text-slate-600 dark:text-slate-300', text: t('staff_showing', 'Showing {n} of {total} records', { n: shown.length, total: cachedBranchStaffList.length }) }),
    pager({ page: staffPageState.page, pages, onPage: (n) => { staffPageState.page = n; draw(root); }, label: t('staff_pages', 'Roster pages') }),
  );
  refreshIcons(root);
}

export async function renderStaffModule(container, handlers = actions) {
  actions = handlers;
  container.replaceChildren(el('div', { className: 'py-10 text-center text-sm text-slate-600 dark:text-slate-300', text: t('staff_loading', 'Loading staff data…') }));
  const isLatest = loads.begin();
  try {
    const rows = await dbStaff.fetchAll(state.branchId);
    if (!isLatest()) return;
    cachedBranchStaffList = rows;
    const root = buildFrame();
    container.replaceChildren(root);
    draw(root);
  } catch (err) {
    console.error('[Staff] roster load failed', err);
    if (!isLatest()) return;
    container.replaceChildren(moduleOfflinePanel({
      viewId: 'staff', title: 'Branch Staff', entityName: 'Staff & Team Information',
      retryAction: () => void renderStaffModule(container, handlers),
    }));
  }
}

/** Moves the roster's page by ±1. */
export function changeStaffPage(step) {
  const root = rosterRoot();
  const next = pageStep(staffPageState.page, step, pageCount(cachedBranchStaffList.length, staffPageState.pageSize));
  if (root && next !== null) { staffPageState.page = next; draw(root); }
}
