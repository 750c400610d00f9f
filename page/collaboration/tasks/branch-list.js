// The branch's tasks, page by page: a search over the rows on screen, the
// status filter (which goes back to page 1), selection with bulk tag and
// delete, and each task's tags.
import { el, t, fmt, moduleOfflinePanel, refreshIcons } from '../../shell/ui/index.js';
import {
  listFrame, pager, pageCount, pageStep, searchBox, drawRows, filterRows, tagsByRecord, tagChips,
  confirmBulkDelete, loadSequence, opensOnClick, createSelection,
} from '../../shell/ui/list-parts.js';
import { state } from '../../shell/state.js';
import { dbTasks, dbTaskTags } from '../../data/index.js';
import { taskSearchText, STATUS_FILTERS } from './rules.js';
import { priorityLabel, statusLabel } from './labels.js';

const ROOT = '[data-view="branch-tasks"]';
const loads = loadSequence();
export const tasksPageState = { page: 1, pageSize: 5, totalCount: 0, statusFilter: 'all', search: '' };
export const tasksSelection = createSelection();
let actions = {};

export const branchTasksRoot = () => document.querySelector(`#mainContent > ${ROOT}`);

function statusSelect() {
  const select = el('select', { className: 'orv-input sm:w-44', attrs: { id: 'tskStatus', 'aria-label': t('tsk_status_filter', 'Status filter') } });
  for (const [value, key, text] of STATUS_FILTERS) {
    const o = el('option', { text: t(key, text), attrs: { value } });
    if (value === tasksPageState.statusFilter) o.selected = true;
    select.append(o);
  }
  select.addEventListener('change', () => setTasksStatusFilter(select.value));
  return select;
}

function buildFrame(container) {
  const root = listFrame({
    view: 'branch-tasks', idPrefix: 'tsk',
    title: t('tsk_branch_tasks', 'Branch Tasks'), date: t('tsk_assigned_to_you', 'Assigned to you'),
    action: null, stats: 0, statsGrid: '',
    listTitle: t('tsk_tasks_list', 'Tasks List'),
    search: el('div', { className: 'flex flex-wrap gap-2', children: [
      searchBox({ id: 'tskSearch', value: tasksPageState.search, widthClass: 'sm:w-64', placeholder: t('tsk_search_branch', 'Search tasks...'), label: t('tsk_search_label', 'Search tasks'),
        onInput: (text) => { tasksPageState.search = text; filterRows(branchTasksRoot()?.querySelector('#tskRows'), text); tasksSelection.update(); } }),
      statusSelect(),
    ] }),
    selection: tasksSelection,
    bulkActions: [
      { id: 'tskBulkDelete', text: t('tsk_delete_selected', 'Delete Selected'), icon: 'trash-2', tone: 'red', onClick: () => bulkDeleteSelectedTasks() },
      { id: 'tskBulkTag', text: t('apply_tag', 'Apply Tag'), icon: 'tag', onClick: () => actions.openBulkTag() },
    ],
  });
  root.querySelector('#tskStats')?.remove();
  container.replaceChildren(root);
  return root;
}

function rowOf(task, tags) {
  const id = String(task.id);
  const done = task.status === 'completed';
  const check = tasksSelection.checkbox(id, t('tsk_select', 'Select {name}', { name: task.title || '' }));
  const open = el('button', {
    className: `text-left font-semibold text-slate-900 hover:text-indigo-600 dark:text-white ${done ? 'line-through opacity-70' : ''}`,
    text: task.title || '—', attrs: { type: 'button', 'data-open-task': id, title: task.description || task.title || '' },
  });
  const meta = el('div', { className: 'flex flex-wrap items-center gap-2 text-xs text-slate-600 dark:text-slate-300', children: [
    el('span', { text: task.deadline ? fmt.dateTime(task.deadline) : t('tsk_no_deadline', 'No deadline') }),
    priorityLabel(task.priority), statusLabel(task.status), ...tagChips(tags),
  ] });
  const li = el('li', {
    className: 'flex cursor-pointer flex-wrap items-center gap-3 py-3 hover:bg-slate-50 dark:hover:bg-slate-800/40',
    attrs: { 'data-task-id': id, 'data-search': taskSearchText(task, 'branch') },
    children: [check, el('div', { className: 'min-w-0 flex-1 space-y-1', children: [open, meta] })],
  });
  return opensOnClick(li, 'data-open-task', () => actions.openDetails(id));
}

function drawFooter(root, shown, pages) {
  root.querySelector('#tskFooter').replaceChildren(
    el('p', { className: 'text-sm text-slate-600 dark:text-slate-300', text: t('tsk_showing', 'Showing {n} of {total} tasks', { n: shown, total: tasksPageState.totalCount }), attrs: { id: 'tskShowing' } }),
    pager({ page: tasksPageState.page, pages, onPage: (n) => goToPage(n), label: t('tsk_pages', 'Task pages') }),
  );
  root.querySelector('#tskPageLabel').textContent = t('inv_page_of', 'Page {p} of {n}', { p: tasksPageState.page, n: pages });
}

/** Draws the list afresh and loads the current page. */
export function drawBranchTasks(container, handlers) {
  actions = handlers;
  buildFrame(container);
  return loadBranchTasks(container, handlers);
}

export async function loadBranchTasks(container, handlers = actions) {
  actions = handlers;
  const root = branchTasksRoot() && container.contains(branchTasksRoot()) ? branchTasksRoot() : buildFrame(container);
  const isLatest = loads.begin();
  tasksSelection.clear();
  const rows = root.querySelector('#tskRows');
  if (!rows.children.length) rows.replaceChildren(el('li', { className: 'py-10 text-center text-sm text-slate-600 dark:text-slate-300', text: t('tsk_loading', 'Loading tasks…') }));
  const branchId = state.branchId;
  try {
    const [list, tags] = await Promise.all([
      dbTasks.fetchAll(branchId, { page: tasksPageState.page, pageSize: tasksPageState.pageSize, statusFilter: tasksPageState.statusFilter }),
      dbTaskTags.fetchAll(branchId).catch(() => []),
    ]);
    if (!isLatest() || !root.isConnected) return;
    tasksPageState.totalCount = list.count;
    const pages = pageCount(list.count, tasksPageState.pageSize);
    if (tasksPageState.page > pages) {
      tasksPageState.page = pages;
      return loadBranchTasks(container, handlers);
    }
    const tagsOf = tagsByRecord(tags, 'task_id');
    drawRows(rows, list.items, {
      rowOf: (x) => rowOf(x, tagsOf.get(String(x.id))), emptyText: t('tsk_empty_page', 'No tasks history found for this page'),
      search: tasksPageState.search, selection: tasksSelection,
    });
    drawFooter(root, list.items.length, pages);
    refreshIcons(root);
  } catch (err) {
    console.error('[Tasks] branch list failed', err);
    if (!isLatest()) return;
    container.replaceChildren(moduleOfflinePanel({
      viewId: 'tasks', title: 'Branch Tasks', entityName: 'Branch Tasks & Assignments',
      retryAction: () => void loadBranchTasks(container, handlers),
    }));
  }
}

export function reloadBranchTasks() {
  const root = branchTasksRoot();
  return root ? loadBranchTasks(root.parentElement, actions) : null;
}

function goToPage(n) {
  tasksPageState.page = n;
  void reloadBranchTasks();
}

export function changeTasksPage(delta) {
  const next = pageStep(tasksPageState.page, delta, pageCount(tasksPageState.totalCount, tasksPageState.pageSize));
  if (next !== null) goToPage(next);
}

/** Keeps one status (or all), back on page 1, and reads again. */
export function setTasksStatusFilter(status) {
  tasksPageState.statusFilter = STATUS_FILTERS.some(([v]) => v === status) ? status : 'all';
  tasksPageState.page = 1;
  void reloadBranchTasks();
}

export const toggleTaskSelection = (id, checked) => tasksSelection.toggle(id, checked);
export const toggleSelectAllTasks = (checked) => tasksSelection.toggleAll(checked);
export const updateTaskBulkActionBar = () => tasksSelection.update();

export function bulkDeleteSelectedTasks() {
  return confirmBulkDelete({
    selection: tasksSelection,
    remove: (ids) => dbTasks.bulkDelete(ids),
    done: (n) => t('tsk_deleted_n', 'Deleted {n} tasks', { n }),
    failed: () => t('inv_error', 'Error') + ':',
    onDeleted: () => void reloadBranchTasks(),
  });
}
