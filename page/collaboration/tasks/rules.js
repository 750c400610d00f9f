// The arithmetic and texts of tasks, as pure functions: the status filter,
// the owner's counters, the thread's labels and the tag suggestions.
import { keepStatus } from '../../data/task-rules.js';

export { keepStatus };

export const TASK_TAG_SUGGESTIONS = ['Operations', 'Sales', 'Admin', 'Maintenance', 'Urgent'];
export const NOTE_TAG_SUGGESTIONS = ['Incident', 'Reminder', 'Tasks', 'Archive', 'Urgent'];

/** Status filter choices of both task lists: [value, text key, English]. */
export const STATUS_FILTERS = [
  ['all', 'all_status', 'All Status'], ['pending', 'pending', 'Pending'], ['in_progress', 'ongoing', 'Ongoing'],
  ['completed', 'completed', 'Completed'], ['deleted', 'deleted', 'Deleted'],
];

/** The owner's three counters. */
export function taskCounts(tasks) {
  const out = { pending: 0, in_progress: 0, completed: 0 };
  for (const x of Array.isArray(tasks) ? tasks : []) if (x?.status in out) out[x.status] += 1;
  return out;
}

/**
 * Who a comment is shown as: the viewer's own side is "You"; the owner
 * sees the branch by its sender name, the branch sees the owner as "Admin".
 */
export function senderLabel(comment, viewerRole) {
  if (comment?.sender_role === viewerRole) return 'You';
  if (viewerRole === 'owner') return String(comment?.sender_name ?? '').trim() || 'Branch';
  return 'Admin';
}

/** The thread in reading order: oldest first (ties keep their order). */
export function threadOrder(comments) {
  return (Array.isArray(comments) ? comments : []).slice()
    .sort((a, b) => String(a?.created_at ?? '').localeCompare(String(b?.created_at ?? '')));
}

/** The search text of a task row: the owner searches title and status, the branch title and description. */
export function taskSearchText(task, role) {
  return role === 'owner'
    ? `${task?.title ?? ''} ${task?.status ?? ''}`
    : `${task?.title ?? ''} ${task?.description ?? ''}`;
}

/** The assign form's record, or a message naming what is missing. */
export function taskFromForm(values) {
  const title = String(values?.title ?? '').trim();
  const deadline = String(values?.deadline ?? '').trim();
  const branch = String(values?.branch ?? '').trim();
  if (!branch) return { error: 'Choose a branch', field: 'branch' };
  if (!title) return { error: 'Task title is required', field: 'title' };
  if (!/^\d{4}-\d{2}-\d{2}$/.test(deadline)) return { error: 'Select a deadline', field: 'deadline' };
  const priority = ['low', 'medium', 'high'].includes(values?.priority) ? values.priority : 'medium';
  return { branch, value: { title, description: String(values?.description ?? '').trim(), priority, deadline } };
}
