// The owner's staff directory: every employee of every branch, with the
// head counts, a status filter and each employee's HR, edit and details
// buttons. The list is kept for the run, so a slow network shows the last
// directory instead of nothing.
import { el, t, fmt, moduleOfflinePanel, refreshIcons } from '../../shell/ui/index.js';
import { statCard, primaryButton, loadSequence } from '../../shell/ui/list-parts.js';
import { state } from '../../shell/state.js';
import { dbBranches } from '../../data/index.js';
import { dbStaff } from '../../data/db-staff.js';
import { statusOf, staffCounts, filterStaff, initials, titleName } from './rules.js';

const ROOT = '[data-view="staff-directory"]';
const LOAD_LIMIT_MS = 3500;
const loads = loadSequence();
let actions = {};
let currentAllStaff = [];
let currentFilter = 'all';

export const ownerIdOf = () => state.ownerId ?? state.profile?.id ?? state.currentUserUuid ?? null;
export const directoryRoot = () => document.querySelector(`#mainContent > ${ROOT}`);
export const directoryRows = () => currentAllStaff;

const STATUS_TEXT = {
  active: () => t('active', 'Active'), suspended: () => t('staff_suspended', 'Suspended'),
  laid_off: () => t('staff_laid_off', 'Laid Off'), terminated: () => t('staff_terminated', 'Terminated'),
  inactive: () => t('staff_inactive', 'Inactive'),
};
const STATUS_TONE = { active: 'orv-badge-green', suspended: 'orv-badge-amber', laid_off: 'orv-badge-slate', terminated: 'orv-badge-red', inactive: 'orv-badge-slate' };

/** The status label of an employee as a badge element; an unknown status is shown as its own text. */
function statusBadgeEl(row) {
  const s = statusOf(row);
  return el('span', { className: `orv-badge ${STATUS_TONE[s] ?? 'orv-badge-slate'}`, text: STATUS_TEXT[s]?.() ?? s });
}

async function sessionBranches(ownerId) {
  if (Array.isArray(state.branches) && state.branches.length) return state.branches;
  return dbBranches.fetchAll(ownerId).catch(() => []);
}

/** Every employee of the business, each with its branch's name. */
async function loadDirectory(ownerId) {
  const branches = await sessionBranches(ownerId);
  const nameOf = new Map(branches.map((b) => [String(b.id), b.name]));
  let rows = [];
  try { rows = await dbStaff.fetchAllByOwner(ownerId); } catch { rows = []; }
  if (rows.length) {
    return rows.map((r) => ({ ...r, branch_name: nameOf.get(String(r.branch_id)) ?? 'Unassigned Branch' }));
  }
  const perBranch = await Promise.all(branches.map((b) => dbStaff.fetchAll(b.id)
    .then((list) => list.map((r) => ({ ...r, branch_name: b.name, branch_id: b.id }))).catch(() => [])));
  return perBranch.flat();
}

function buildFrame(container) {
  const roleMatrix = el('button', { className: 'orv-btn orv-btn-ghost', text: t('staff_role_matrix', 'Role Matrix'), attrs: { type: 'button', id: 'staffRoleMatrixBtn' } });
  roleMatrix.addEventListener('click', () => actions.openRoleMatrix());
  const root = el('section', {
    className: 'mx-auto max-w-6xl space-y-5', attrs: { 'data-view': 'staff-directory', 'aria-labelledby': 'staffHeading' },
    children: [
      el('div', { className: 'flex flex-wrap items-end justify-between gap-3', children: [
        el('div', { children: [
          el('h2', { className: 'text-2xl font-bold text-slate-900 dark:text-white', text: t('staff_hr_title', 'Staff & HR'), attrs: { id: 'staffHeading' } }),
          el('p', { className: 'text-sm text-slate-600 dark:text-slate-300', text: t('staff_hr_sub', 'Employees of every branch') }),
        ] }),
        el('div', { className: 'flex flex-wrap gap-2', children: [roleMatrix,
          primaryButton({ id: 'staffAddBtn', icon: 'user-plus', text: t('staff_add', 'Add Staff'), onClick: () => actions.openAdd() })] }),
      ] }),
      el('div', { className: 'grid grid-cols-2 gap-3 lg:grid-cols-4', attrs: { id: 'staffStats' } }),
      el('div', { className: 'orv-card space-y-4', children: [
        el('div', { className: 'flex flex-wrap gap-2', attrs: { id: 'staffFilters', role: 'group', 'aria-label': t('staff_filter', 'Filter by status') } }),
        el('ul', { className: 'divide-y divide-slate-100 dark:divide-slate-800', attrs: { id: 'staffRows', 'aria-label': t('staff_directory', 'Staff directory') } }),
      ] }),
    ],
  });
  container.replaceChildren(el('div', { className: 'py-10 text-center text-sm text-slate-600 dark:text-slate-300', text: t('staff_loading_all', 'Loading staff across all branches…') }));
  return root;
}

function rowOf(row) {
  const id = String(row.id);
  const button = (icon, label, attr, onClick) => {
    const b = el('button', { className: 'orv-btn orv-btn-sm orv-btn-ghost', text: label, attrs: { type: 'button', [attr]: id } });
    b.addEventListener('click', onClick);
    return b;
  };
  return el('li', {
    className: 'flex flex-wrap items-center gap-3 py-3', attrs: { 'data-staff-id': id },
    children: [
      el('span', { className: 'flex h-10 w-10 items-center justify-center rounded-full bg-indigo-100 text-sm font-bold text-indigo-700 dark:bg-indigo-900/40 dark:text-indigo-200', text: initials(row.name), attrs: { 'aria-hidden': 'true' } }),
      el('div', { className: 'min-w-0 flex-1', children: [
        el('p', { className: 'font-semibold text-slate-900 dark:text-white', text: row.name || 'Unnamed' }),
        el('div', { className: 'flex flex-wrap items-center gap-2 text-xs text-slate-600 dark:text-slate-300', children: [
          statusBadgeEl(row), el('span', { text: row.branch_name ?? '' }), el('span', { text: titleName(row.role || 'Staff', t) }),
        ] }),
      ] }),
      el('p', { className: 'font-semibold', text: fmt.currency(row.salary) }),
      el('div', { className: 'flex gap-1', children: [
        button('briefcase', t('staff_hr_action', 'HR Action'), 'data-staff-hr', () => actions.openHrAction(id)),
        button('pencil', t('edit', 'Edit'), 'data-staff-edit', () => actions.openEdit(id)),
        button('eye', t('staff_details_short', 'Details'), 'data-staff-details', () => actions.openDetails(id)),
      ] }),
    ],
  });
}

function drawDirectory(root) {
  const counts = staffCounts(currentAllStaff);
  root.querySelector('#staffStats').replaceChildren(
    statCard({ label: t('staff_total', 'Total Staff'), value: fmt.number(counts.total), hint: t('staff_global', 'Global Headcount'), icon: 'users', tone: 'indigo' }),
    statCard({ label: t('active', 'Active'), value: fmt.number(counts.active), hint: t('staff_on_active_duty', 'On Active Duty'), icon: 'user-check', tone: 'green' }),
    statCard({ label: t('staff_suspended', 'Suspended'), value: fmt.number(counts.suspended), hint: t('staff_pending_review', 'Pending Review'), icon: 'user-x', tone: 'amber' }),
    statCard({ label: t('staff_offboarded_title', 'Inactive / Offboarded'), value: fmt.number(counts.offboarded), hint: t('staff_offboarded', 'Offboarded'), icon: 'user-minus', tone: 'slate' }),
  );
  const filters = [
    ['all', t('staff_all', 'All'), counts.total], ['active', t('active', 'Active'), counts.active],
    ['suspended', t('staff_suspended', 'Suspended'), counts.suspended], ['laid_off', t('staff_laid_off', 'Laid Off'), counts.laidOff],
    ['terminated', t('staff_terminated', 'Terminated'), counts.terminated],
  ];
  root.querySelector('#staffFilters').replaceChildren(...filters.map(([code, label, n]) => {
    const b = el('button', {
      className: `orv-btn orv-btn-sm ${currentFilter === code ? 'orv-btn-primary' : 'orv-btn-ghost'}`, text: `${label} (${n})`,
      attrs: { type: 'button', 'data-staff-filter': code, 'aria-pressed': String(currentFilter === code) },
    });
    b.addEventListener('click', () => filterOwnerStaff(code));
    return b;
  }));
  const rows = filterStaff(currentAllStaff, currentFilter);
  const list = root.querySelector('#staffRows');
  if (rows.length) list.replaceChildren(...rows.map(rowOf));
  else {
    const add = el('button', { className: 'orv-btn orv-btn-primary mt-3', text: t('staff_add', 'Add Staff'), attrs: { type: 'button' } });
    add.addEventListener('click', () => actions.openAdd());
    list.replaceChildren(el('li', { className: 'py-10 text-center text-sm text-slate-600 dark:text-slate-300', children: [
      el('p', { text: t('staff_none', 'No staff records found') }), add] }));
  }
  refreshIcons(root);
}

/** Shows only the employees of one status ('all' for every one). */
export function filterOwnerStaff(status) {
  currentFilter = status || 'all';
  const root = directoryRoot();
  if (root) drawDirectory(root);
}

/** Draws the directory: the last one at once when the load outlasts its limit, the fresh one when it comes. */
export async function renderOwnerStaffModule(container, handlers = actions) {
  actions = handlers;
  const frame = buildFrame(container);
  const isLatest = loads.begin();
  const ownerId = ownerIdOf();
  const pending = loadDirectory(ownerId);
  let timer;
  const slow = new Promise((resolve) => { timer = setTimeout(() => resolve(null), LOAD_LIMIT_MS); });
  try {
    const first = await Promise.race([pending, slow]);
    if (!isLatest()) return;
    if (first) currentAllStaff = first;
    container.replaceChildren(frame);
    drawDirectory(frame);
    if (!first) {
      const rows = await pending;
      if (!isLatest() || !frame.isConnected) return;
      currentAllStaff = rows;
      drawDirectory(frame);
    }
  } catch (err) {
    console.error('[Staff] directory load failed', err);
    if (!isLatest()) return;
    container.replaceChildren(moduleOfflinePanel({
      viewId: 'staff', title: 'Staff & HR Information', entityName: 'Staff Information',
      retryAction: () => void renderOwnerStaffModule(container, handlers),
    }));
  } finally {
    clearTimeout(timer);
  }
}
