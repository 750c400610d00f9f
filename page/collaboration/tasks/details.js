// One task's details page with its discussion thread. The owner sends
// reminders, changes the status and deletes the task; the branch replies
// and marks the task completed. A comment or status change arriving from
// the other side redraws the open page in place.
import {
  html, raw, t, fmt, modalPageFrame, registerModalPage, registerDetailsKind, openModal, closeModal, showToast,
  confirmModal, addActivity, iconHtml,
} from '../../shell/ui/index.js';
import { state } from '../../shell/state.js';
import { dbTasks, dbTaskComments } from '../../data/index.js';
import { senderLabel, threadOrder } from './rules.js';
import { priorityText, statusText } from './labels.js';

const KIND = 'task';
const DETAILS = 'taskDetails';
const PRIORITY_TONE = { low: 'orv-badge-green', medium: 'orv-badge-amber', high: 'orv-badge-red', urgent: 'orv-badge-rose' };
const STATUS_TONE = { pending: 'orv-badge-amber', in_progress: 'orv-badge-blue', completed: 'orv-badge-green' };
let afterChange = () => {};

const isOwner = () => state.role !== 'branch';

/** The task and its thread, as the page shows them. */
export async function readTask(id) {
  const task = await dbTasks.fetchOne(id);
  if (!task) return null;
  const comments = await dbTaskComments.fetchAll(id).catch(() => []);
  return { ...task, comments: threadOrder(comments) };
}

function thread(task) {
  const owner = isOwner();
  if (!task.comments.length) {
    return html`<p class="py-6 text-center text-sm text-slate-600 dark:text-slate-300" data-thread-empty>${owner
      ? t('tsk_no_replies_owner', 'No reminders or replies yet') : t('tsk_no_replies_branch', 'No comments or reminders yet')}</p>`;
  }
  return html`<ol class="space-y-3" data-task-thread>${task.comments.map((c) => {
    const who = senderLabel(c, owner ? 'owner' : 'branch');
    const mine = who === 'You';
    return html`<li class="rounded-lg p-3 ${mine ? 'bg-indigo-50 dark:bg-indigo-500/10' : 'bg-slate-50 dark:bg-slate-800/60'}" data-comment-id="${c.id}" data-sender-role="${c.sender_role ?? ''}">
      <div class="flex justify-between gap-3 text-xs text-slate-600 dark:text-slate-300"><span class="font-semibold">${mine ? t('tsk_you', 'You') : who}</span><span>${fmt.dateTime(c.created_at)}</span></div>
      <p class="mt-1 whitespace-pre-wrap text-sm text-slate-900 dark:text-white">${c.message ?? ''}</p></li>`;
  })}</ol>`;
}

function ownerControls(task) {
  const options = [['pending', 'Pending'], ['in_progress', 'In Progress'], ['completed', 'Completed']];
  return html`<div class="orv-card space-y-2">
    <label for="taskStatusSelect" class="text-xs font-semibold text-slate-700 dark:text-slate-200">${t('status', 'Status')}</label>
    <select id="taskStatusSelect" class="orv-input" data-task-id="${task.id}">${options.map(([v]) => html`<option value="${v}" ${raw(v === task.status ? 'selected' : '')}>${statusText(v)}</option>`)}</select>
  </div>`;
}

function build(task) {
  const owner = isOwner();
  const branchName = task.branch?.name || 'Branch';
  const done = task.status === 'completed';
  const field = owner
    ? { id: 'taskCommentInput', placeholder: t('tsk_reminder_placeholder', 'Send a reminder to branch…'), send: t('tsk_send_reminder', 'Send Reminder') }
    : { id: 'taskCommentInput', placeholder: t('tsk_reply_placeholder', 'Reply to admin…'), send: t('tsk_send_reply', 'Send Reply') };
  const body = html`<div class="mx-auto max-w-3xl space-y-4" data-task-details="${task.id}" data-task-status="${task.status ?? ''}">
    <div class="orv-card space-y-3">
      <div class="flex flex-wrap items-center gap-2">
        <span class="orv-badge ${PRIORITY_TONE[task.priority] || 'orv-badge-slate'}">${priorityText(task.priority)}</span>
        <span class="orv-badge ${STATUS_TONE[task.status] || 'orv-badge-slate'}" data-task-status-label>${statusText(task.status)}</span>
      </div>
      <p class="text-xs font-semibold uppercase tracking-wide text-slate-600 dark:text-slate-300">${owner ? t('tsk_assigned_branch_task', 'Assigned Branch Task') : t('tsk_assigned_task', 'Assigned Task')} · ${task.created_at ? fmt.date(task.created_at) : t('tsk_active', 'Active')}</p>
      <h3 class="text-xl font-bold text-slate-900 dark:text-white" data-task-title>${task.title ?? ''}</h3>
      <dl class="grid grid-cols-3 gap-3 text-sm">
        <div><dt class="text-slate-600 dark:text-slate-300">${t('priority', 'Priority')}</dt><dd class="font-semibold">${priorityText(task.priority)}</dd></div>
        <div><dt class="text-slate-600 dark:text-slate-300">${t('status', 'Status')}</dt><dd class="font-semibold">${statusText(task.status)}</dd></div>
        <div><dt class="text-slate-600 dark:text-slate-300">${t('deadline', 'Deadline')}</dt><dd class="font-semibold">${task.deadline ? fmt.date(task.deadline) : t('tsk_no_deadline_cap', 'No Deadline')}</dd></div>
      </dl>
    </div>
    <div class="orv-card space-y-2">
      <h4 class="font-semibold text-slate-900 dark:text-white">${t('tsk_instructions', 'Instructions & Guidelines')}</h4>
      <p class="whitespace-pre-wrap text-sm text-slate-700 dark:text-slate-200">${task.description || t('tsk_no_instructions', 'No specific instructions provided for this task.')}</p>
    </div>
    ${owner ? ownerControls(task) : ''}
    <div class="orv-card space-y-3">
      <h4 class="font-semibold text-slate-900 dark:text-white">${t('tsk_discussion', 'Discussion')} <span class="text-xs text-slate-600 dark:text-slate-300" data-thread-count>(${task.comments.length})</span></h4>
      ${thread(task)}
      <label for="${field.id}" class="sr-only">${field.placeholder}</label>
      <textarea id="${field.id}" rows="2" class="orv-input no-number-format" placeholder="${field.placeholder}" data-task-id="${task.id}"></textarea>
      <div class="flex justify-end"><button type="button" class="orv-btn orv-btn-primary orv-btn-sm" data-task-action="comment">${field.send}</button></div>
    </div>
  </div>`;
  const footer = owner
    ? html`<button type="button" class="orv-btn orv-btn-ghost" data-modal-close>${t('tsk_back_to_tasks', 'Back to Tasks')}</button>
      <button type="button" class="orv-btn orv-btn-red" data-task-action="delete">${raw(iconHtml('trash-2', 'w-4 h-4'))}<span>${t('tsk_delete_task', 'Delete Task')}</span></button>`
    : done
      ? html`<span class="orv-badge orv-badge-green" data-task-completed>${t('tsk_task_completed', 'Task Completed')}</span>`
      : html`<button type="button" class="orv-btn orv-btn-primary" data-task-action="complete">${t('tsk_mark_completed', 'Mark as Completed')}</button>`;
  return modalPageFrame({
    title: t('tsk_details', 'Task Details'),
    subtitle: `${branchName} · ${owner ? t('tsk_assignment_monitoring', 'Assignment & Monitoring') : t('tsk_instructions_discussion', 'Instructions & Discussion')}`,
    icon: 'clipboard-list', body: String(body), footer: String(footer),
  });
}

const openTaskId = () => document.querySelector(`#mainContent > .orv-modal-page[data-modal-type="${DETAILS}"] [data-task-details]`)?.getAttribute('data-task-details') ?? null;

/** Reads the open task again and redraws its page in place, keeping what was being typed. */
export async function refreshOpenTask(taskId = null) {
  const id = openTaskId();
  if (!id || (taskId && String(taskId) !== String(id))) return false;
  const typed = document.getElementById('taskCommentInput')?.value ?? '';
  const hadFocus = document.activeElement?.id === 'taskCommentInput';
  const task = await readTask(id).catch(() => null);
  if (!task || openTaskId() !== id) return false;
  openModal(DETAILS, task, true);
  const input = document.getElementById('taskCommentInput');
  if (input && typed) input.value = typed;
  if (input && hadFocus) input.focus();
  return true;
}

async function sendComment(id) {
  const input = document.getElementById('taskCommentInput');
  const text = String(input?.value ?? '').trim();
  if (!text || !input || input.disabled) return;
  const owner = isOwner();
  input.disabled = true;
  try {
    if (owner) await dbTaskComments.add(id, 'owner', state.profile?.full_name || 'Admin', text);
    else await dbTaskComments.add(id, 'branch', state.branchProfile?.name || 'Branch', text);
    showToast(owner ? t('tsk_reminder_sent', 'Reminder sent') : t('tsk_reply_sent', 'Reply sent'), 'success');
    input.value = '';
    await refreshOpenTask(id);
  } catch (err) {
    console.warn('[Tasks] comment failed', err);
    showToast(owner ? t('tsk_reminder_failed', 'Failed to send reminder') : t('tsk_reply_failed', 'Failed to send reply'), 'error');
  } finally {
    const again = document.getElementById('taskCommentInput');
    if (again) again.disabled = false;
  }
}

/** The owner's status select: the new status at once. */
export async function handleAdminUpdateTaskStatus(taskId, status) {
  try {
    await dbTasks.updateStatus(taskId, status);
    showToast(t('tsk_status_updated', 'Task status updated'), 'success');
    afterChange();
    await refreshOpenTask(taskId);
  } catch (err) {
    console.warn('[Tasks] status failed', err);
    showToast(t('tsk_status_failed', 'Failed to update status'), 'error');
  }
}

export async function handleAdminDeleteTask(taskId) {
  const yes = await confirmModal(t('tsk_delete_task', 'Delete Task'), t('tsk_delete_confirm', 'Are you sure you want to delete this task?'), t('inv_yes_delete', 'Yes, Delete'), t('cancel', 'Cancel'));
  if (!yes) return;
  try {
    await dbTasks.bulkDelete([taskId]);
    showToast(t('tsk_deleted', 'Task deleted'), 'success');
    await closeModal();
    afterChange();
  } catch (err) {
    showToast(`${t('tsk_delete_failed', 'Failed to delete task')}: ${err?.message ?? err}`, 'error');
  }
}

export async function handleBranchCompleteTask(taskId) {
  const yes = await confirmModal(t('tsk_complete_title', 'Complete Task'), t('tsk_complete_confirm', 'Are you sure you want to mark this task as completed?'), t('tsk_yes_complete', 'Yes, Complete'), t('cancel', 'Cancel'));
  if (!yes) return;
  try {
    await dbTasks.updateStatus(taskId, 'completed');
    addActivity('task_completed', 'Task completed', state.branchProfile?.name || 'Branch');
    showToast(t('tsk_completed_toast', 'Task completed!'), 'success');
    await closeModal();
    afterChange();
  } catch (err) {
    showToast(`${t('tsk_complete_failed', 'Failed to complete task:')} ${err?.message ?? err}`, 'error');
  }
}

export const handleSendTaskReminder = (taskId) => sendComment(taskId);
export const handleBranchReplyToTask = (taskId) => sendComment(taskId);

let wired = false;
/** `onChange` redraws the list behind the page after a change made here. */
export function registerTaskDetails(onChange) {
  afterChange = onChange;
  registerDetailsKind(KIND, { fetch: readTask });
  registerModalPage(DETAILS, build);
  if (wired) return;
  wired = true;
  const inPage = (node) => node?.closest?.(`.orv-modal-page[data-modal-type="${DETAILS}"]`);
  document.addEventListener('click', (e) => {
    const button = e.target.closest?.('[data-task-action]');
    if (!button || !inPage(button)) return;
    const id = openTaskId();
    if (!id) return;
    const action = button.getAttribute('data-task-action');
    if (action === 'comment') void sendComment(id);
    else if (action === 'delete') void handleAdminDeleteTask(id);
    else if (action === 'complete') void handleBranchCompleteTask(id);
  });
  document.addEventListener('keydown', (e) => {
    if (e.target?.id !== 'taskCommentInput' || !inPage(e.target) || e.key !== 'Enter' || e.shiftKey) return;
    e.preventDefault();
    void sendComment(openTaskId());
  });
  document.addEventListener('change', (e) => {
    if (e.target?.id !== 'taskStatusSelect' || !inPage(e.target)) return;
    void handleAdminUpdateTaskStatus(openTaskId(), e.target.value);
  });
}
