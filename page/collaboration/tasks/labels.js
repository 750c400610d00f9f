// The priority and status labels of tasks, as elements.
import { el, t } from '../../shell/ui/index.js';

// Full class names written out so the style build sees and keeps them.
const PRIORITY = { low: ['orv-badge-green', 'low', 'Low'], medium: ['orv-badge-amber', 'medium', 'Medium'], high: ['orv-badge-red', 'high', 'High'], urgent: ['orv-badge-rose', 'tsk_urgent', 'Urgent'] };
const STATUS = { pending: ['orv-badge-amber', 'pending', 'Pending'], in_progress: ['orv-badge-blue', 'in_progress', 'In Progress'], completed: ['orv-badge-green', 'completed', 'Completed'] };

export function priorityLabel(priority) {
  const [tone, key, text] = PRIORITY[priority] ?? ['orv-badge-slate', null, String(priority ?? '')];
  return el('span', { className: `orv-badge ${tone}`, text: key ? t(key, text) : text, attrs: { 'data-priority': priority ?? '' } });
}

export function statusLabel(status) {
  const [tone, key, text] = STATUS[status] ?? ['orv-badge-slate', null, String(status ?? '').replace('_', ' ')];
  return el('span', { className: `orv-badge ${tone}`, text: key ? t(key, text) : text, attrs: { 'data-status': status ?? '' } });
}

export const statusText = (status) => (STATUS[status] ? t(STATUS[status][1], STATUS[status][2]) : String(status ?? ''));
export const priorityText = (priority) => (PRIORITY[priority] ? t(PRIORITY[priority][1], PRIORITY[priority][2]) : String(priority ?? ''));
