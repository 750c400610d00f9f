// The owner's task board: the counters, a search over title and status, the
// status filter and every task of the owner's branches, newest first.
import { el, t, fmt, moduleOfflinePanel, refreshIcons } from '../../shell/ui/index.js';
import { statCard, primaryButton, searchBox, filterRows, loadSequence } from '../../shell/ui/list-parts.js';
import { state } from '../../shell/state.js';
import { dbTasks, dbBranches } from '../../data/index.js';
import { keepStatus, taskCounts, taskSearchText, STATUS_FILTERS } from './rules.js';
import { priorityLabel, statusLabel } from './labels.js';

const ROOT = '[data-view="owner-tasks"]';
const loads = loadSequence();
export const ownerTasks = { raw: [], status: 'all', search: '' };
let actions = {};

export const ownerBoardRoot = () => document.querySelector(`#mainContent > ${ROOT}`);

/** The owner's branches as the server has them now, else the session's. */
export async function sessionBranches() {
  const rows = await dbBranches.fetchAll(state.ownerId).catch(() => []);
  if (rows.length) return rows;
  return Array.isArray(state.branches) ? state.branches : [];
}

function statusSelect() {
  const select = el('select', { className: 'orv-input sm:w-48', attrs: { id: 'tskOwnerStatus', 'aria-label': t('tsk_status_filter', 'Status filter') } });
  for (const [value, key, text] of STATUS_FILTERS) {
    const o = el('option', { text: t(key, text), attrs: { value } });
    if (value === ownerTasks.status) o.selected = true;
    select.append(o);
  }
  select.addEventListener('change', () => setOwnerTasksStatusFilter(select.value));
  return select;
}

function frame(container) {
  const root = el('section', { className: 'mx-auto max-w-6xl space-y-5', attrs: { 'data-view': 'owner-tasks', 'aria-labelledby': 'tskOwnerHeading' }, children: [
    el('div', { className: 'flex flex-wrap items-end justify-between gap-3', children: [
      el('h2', { className: 'text-2xl font-bold text-slate-900 dark:text-white', text: t('tasks_objectives', 'Tasks & Objectives'), attrs: { id: 'tskOwnerHeading' } }),
      primaryButton({ id: 'tskNewBtn', icon: 'plus', text: t('new_task', 'New Task'), onClick: () => actions.openAssign() }),
    ] }),
    el('div', { className: 'grid grid-cols-3 gap-3', attrs: { id: 'tskOwnerStats' } }),
    el('div', { className: 'orv-card space-y-4', children: [
      el('div', { className: 'flex flex-wrap items-center gap-3', children: [
        searchBox({ id: 'tskOwnerSearch', value: ownerTasks.search, placeholder: t('tsk_search_owner', 'Search tasks...'), label: t('tsk_search_label', 'Search tasks'),
          onInput: (text) => { ownerTasks.search = text; filterRows(ownerBoardRoot()?.querySelector('#tskOwnerRows'), text); } }),
        statusSelect(),
      ] }),
      el('ul', { className: 'divide-y divide-slate-100 dark:divide-slate-800', attrs: { id: 'tskOwnerRows', 'aria-label': t('tasks_objectives', 'Tasks & Objectives') }, children: [
        el('li', { className: 'py-10 text-center text-sm text-slate-600 dark:text-slate-300', text: t('tsk_loading', 'Loading tasks…') }),
      ] }),
    ] }),
  ] });
  container.replaceChildren(root);
  return root;
}

function rowOf(task) {
  const id = String(task.id);
  const open = el('button', { className: 'orv-btn orv-btn-ghost orv-btn-sm', text: t('view_details', 'View Details'), attrs: { type: 'button', 'data-open-task': id } });
  open.addEventListener('click', () => actions.openDetails(id));
  return el('li', {
    className: 'flex flex-wrap items-center gap-3 py-3',
    attrs: { 'data-task-id': id, 'data-search': taskSearchText(task, 'owner') },
    children: [
      el('div', { className: 'min-w-0 flex-1 space-y-1', children: [
        el('p', { className: 'font-semibold text-slate-900 dark:text-white', text: task.title || '—' }),
        el('div', { className: 'flex flex-wrap items-center gap-2 text-xs text-slate-600 dark:text-slate-300', children: [
          el('span', { text: task.branch?.name || '—' }),
          priorityLabel(task.priority), statusLabel(task.status),
          el('span', { text: task.deadline ? fmt.date(task.deadline) : t('tsk_no_deadline', 'No deadline') }),
        ] }),
      ] }),
      open,
    ],
  });
}

function drawList(root) {
  const counts = taskCounts(ownerTasks.raw);
  root.querySelector('#tskOwnerStats').replaceChildren(
    statCard({ label: t('pending', 'Pending'), value: fmt.number(counts.pending), icon: 'clock', tone: 'amber' }),
    statCard({ label: t('in_progress', 'In Progress'), value: fmt.number(counts.in_progress), icon: 'loader', tone: 'indigo' }),
    statCard({ label: t('completed', 'Completed'), value: fmt.number(counts.completed), icon: 'check-circle', tone: 'green' }),
  );
  const shown = keepStatus(ownerTasks.raw, ownerTasks.status);
  const list = root.querySelector('#tskOwnerRows');
  if (!shown.length) list.replaceChildren(el('li', { className: 'py-10 text-center text-sm text-slate-600 dark:text-slate-300', text: t('no_tasks_found', 'No tasks found.') }));
  else list.replaceChildren(...shown.map(rowOf));
  filterRows(list, ownerTasks.search);
  refreshIcons(root);
}

/** Draws the board and reads the tasks of the owner's branches. */
export async function drawOwnerBoard(container, handlers = actions) {
  actions = handlers;
  const root = ownerBoardRoot() && container.contains(ownerBoardRoot()) ? ownerBoardRoot() : frame(container);
  const isLatest = loads.begin();
  try {
    const branches = await sessionBranches();
    const names = new Map(branches.map((b) => [String(b.id), b.name]));
    const rows = await dbTasks.fetchByOwner(state.ownerId);
    if (!isLatest() || !root.isConnected) return;
    ownerTasks.raw = rows.map((r) => ({ ...r, branch: { name: names.get(String(r.branch_id)) || r.branch?.name || 'Branch' } }));
    drawList(root);
  } catch (err) {
    console.error('[Tasks] owner board failed', err);
    if (!isLatest()) return;
    container.replaceChildren(moduleOfflinePanel({ viewId: 'tasks', title: 'Tasks & Projects', retryAction: () => void drawOwnerBoard(container, handlers) }));
  }
}

/** Shows only the tasks of one status (`all` every task, `deleted` none). */
export function setOwnerTasksStatusFilter(status) {
  ownerTasks.status = STATUS_FILTERS.some(([v]) => v === status) ? status : 'all';
  const root = ownerBoardRoot();
  if (root) {
    const select = root.querySelector('#tskOwnerStatus');
    if (select && select.value !== ownerTasks.status) select.value = ownerTasks.status;
    drawList(root);
  }
}
