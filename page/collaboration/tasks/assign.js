// The owner's "Assign New Task" page: branch, title, instructions, priority
// and deadline.
import {
  html, raw, t, modalPageFrame, registerModalPage, openModal, closeModal, showToast, addActivity,
  showFieldError, clearFieldErrors, setFormBusy,
} from '../../shell/ui/index.js';
import { showView } from '../../shell/ui/navigate.js';
import { state } from '../../shell/state.js';
import { dbTasks } from '../../data/index.js';
import { taskFromForm } from './rules.js';
import { sessionBranches } from './owner-board.js';

const ASSIGN = 'assignTask';
const FIELD_IDS = { branch: 'assignTaskBranch', title: 'assignTaskTitle', deadline: 'assignTaskDeadline' };

function build({ branches = [] } = {}) {
  const label = (forId, text) => html`<label for="${forId}" class="text-xs font-semibold text-slate-700 dark:text-slate-200">${text}</label>`;
  const priorities = [['low', t('low', 'Low')], ['medium', t('medium', 'Medium')], ['high', t('high', 'High')]];
  const body = html`<form id="assignTaskForm" class="mx-auto max-w-2xl" novalidate>
    <div class="orv-card grid gap-4">
      <div class="space-y-1">${label('assignTaskBranch', t('assign_to_branch', 'Assign to Branch'))}
        <select id="assignTaskBranch" name="branch" class="orv-input" required>${branches.map((b, i) => html`<option value="${b.id}" ${raw(i === 0 ? 'selected' : '')}>${b.name ?? ''}</option>`)}</select></div>
      <div class="space-y-1">${label('assignTaskTitle', `${t('task_title', 'Task Title')} *`)}
        <input id="assignTaskTitle" name="title" type="text" class="orv-input no-number-format" required autocomplete="off" placeholder="${t('tsk_enter_title', 'Enter task title')}"></div>
      <div class="space-y-1">${label('assignTaskDescription', t('description_optional', 'Description (Optional)'))}
        <textarea id="assignTaskDescription" name="description" rows="3" class="orv-input no-number-format" placeholder="${t('add_details', 'Add details...')}"></textarea></div>
      <div class="grid gap-4 sm:grid-cols-2">
        <div class="space-y-1">${label('assignTaskPriority', t('priority', 'Priority'))}
          <select id="assignTaskPriority" name="priority" class="orv-input">${priorities.map(([v, text]) => html`<option value="${v}" ${raw(v === 'medium' ? 'selected' : '')}>${text}</option>`)}</select></div>
        <div class="space-y-1">${label('assignTaskDeadline', `${t('deadline', 'Deadline')} *`)}
          <input id="assignTaskDeadline" name="deadline" type="date" class="orv-input" required aria-label="${t('tsk_select_deadline', 'Select Deadline')}"></div>
      </div>
    </div>
  </form>`;
  const footer = html`<button type="button" class="orv-btn orv-btn-ghost" data-modal-close>${t('cancel', 'Cancel')}</button>
    <button type="submit" form="assignTaskForm" class="orv-btn orv-btn-primary">${t('assign_task', 'Assign Task')}</button>`;
  return modalPageFrame({ title: t('tsk_assign_new', 'Assign New Task'), subtitle: t('tsk_assign_sub', 'Create and dispatch task assignments to branch managers'), icon: 'clipboard-list', body: String(body), footer: String(footer) });
}

/** Opens the page with the session's branches. */
export async function openAssignTask() {
  const branches = await sessionBranches();
  return openModal(ASSIGN, { branches: branches.map((b) => ({ id: b.id, name: b.name })) });
}

export async function handleAssignTask(event) {
  event?.preventDefault?.();
  const form = document.getElementById('assignTaskForm');
  if (!form) return;
  clearFieldErrors(form);
  const read = taskFromForm(Object.fromEntries(new FormData(form).entries()));
  if (read.error) {
    showToast(read.error, 'warning');
    showFieldError(FIELD_IDS[read.field], read.error);
    return;
  }
  setFormBusy(form, true);
  try {
    const task = await dbTasks.add(read.branch, read.value);
    const branch = (state.branches ?? []).find((b) => String(b.id) === String(read.branch));
    await closeModal();
    addActivity('task_assigned', `New task assigned: ${task.title} `, branch?.name || 'Branch');
    showToast(t('tsk_assigned_ok', 'Task assigned successfully!'), 'success');
    showView('tasks');
  } catch (err) {
    setFormBusy(form, false);
    showToast(`${t('tsk_assign_failed', 'Failed to assign task:')} ${err?.message ?? err}`, 'error');
  }
}

let wired = false;
export function registerAssignTask() {
  registerModalPage(ASSIGN, build);
  if (wired) return;
  wired = true;
  document.addEventListener('submit', (e) => {
    if (e.target?.id === 'assignTaskForm') void handleAssignTask(e);
  });
}
