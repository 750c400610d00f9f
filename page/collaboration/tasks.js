// Tasks (view `tasks`): the owner's task board with the assign page, and the
// branch's task list; both open a task's details page with its discussion.
// The parts live in ./tasks/.
import { openDetailsModal } from '../shell/ui/index.js';
import { drawsInMainArea } from '../shell/ui/navigate.js';
import { state } from '../shell/state.js';
import { registerViewRefresh } from '../shell/realtime/registry.js';
import { dbTaskTags } from '../data/index.js';
import { drawOwnerBoard, ownerBoardRoot, setOwnerTasksStatusFilter } from './tasks/owner-board.js';
import {
  drawBranchTasks, branchTasksRoot, reloadBranchTasks, changeTasksPage, setTasksStatusFilter, toggleTaskSelection,
  toggleSelectAllTasks, updateTaskBulkActionBar, bulkDeleteSelectedTasks, tasksSelection,
} from './tasks/branch-list.js';
import { registerAssignTask, openAssignTask, handleAssignTask } from './tasks/assign.js';
import {
  registerTaskDetails, refreshOpenTask, handleAdminUpdateTaskStatus, handleAdminDeleteTask, handleSendTaskReminder,
  handleBranchReplyToTask, handleBranchCompleteTask,
} from './tasks/details.js';
import { openRecordTags } from './tasks/tags.js';
import { TASK_TAG_SUGGESTIONS } from './tasks/rules.js';
import { t } from '../shell/ui/index.js';

const main = () => document.getElementById('mainContent');

/** Redraws what is on screen: the list, or the open task's page. */
export function redraw() {
  if (ownerBoardRoot()) return drawOwnerBoard(main(), handlers);
  if (branchTasksRoot()) return reloadBranchTasks();
  return refreshOpenTask();
}

const taskTags = {
  repo: dbTaskTags, column: 'task_id', selection: tasksSelection, suggestions: TASK_TAG_SUGGESTIONS,
  bulkTitle: (n) => t('tsk_tag_n', 'Tag {n} Tasks', { n }), singleTitle: t('tsk_manage_tags', 'Manage Task Tags'),
  done: (n) => t('tsk_tagged_n', 'Tagged {n} tasks', { n }),
};
const openTaskTagModal = (taskId, bulk = false) => openRecordTags(taskTags, taskId, bulk, () => void redraw());

const handlers = {
  openAssign: () => openAssignTask(),
  openDetails: (id) => openDetailsModal('task', id),
  openBulkTag: () => openTaskTagModal(null, true),
};

registerAssignTask();
registerTaskDetails(() => void redraw());
// A task assigned, changed or discussed on another device redraws the list
// or the open task.
for (const table of ['tasks', 'task_comments']) registerViewRefresh('owner', table, 'tasks', redraw);
for (const table of ['tasks', 'task_comments', 'task_tags']) registerViewRefresh('branch', table, 'tasks', redraw);

/** Draws the owner's board or the branch's list; context.open 'assignTask' opens the form. */
export function render(container, context = {}) {
  const role = context.role ?? state.role;
  if (role === 'branch') {
    tasksSelection.clear();
    return drawBranchTasks(container, handlers);
  }
  const drawn = drawOwnerBoard(container, handlers);
  return context.open === 'assignTask' ? drawn.then(() => openAssignTask()) : drawn;
}

export const renderTasksManagement = drawsInMainArea(render);
export const renderBranchTasks = drawsInMainArea(render);

Object.assign(window, {
  renderTasksManagement, setOwnerTasksStatusFilter, handleAssignTask, handleAdminUpdateTaskStatus, handleAdminDeleteTask,
  handleSendTaskReminder, renderBranchTasks, setTasksStatusFilter, changeTasksPage, toggleTaskSelection, toggleSelectAllTasks,
  updateTaskBulkActionBar, bulkDeleteSelectedTasks, openTaskTagModal, handleBranchReplyToTask, handleBranchCompleteTask,
});
