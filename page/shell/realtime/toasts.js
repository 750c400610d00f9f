// The short notices a change from another device raises, per role. Every
// text is built from the row's fields as plain text (the kit's toast sets it
// with textContent), with a default for a missing field.
import { t } from '../kit.js';

const text = (v, fallback) => {
  const s = v === null || v === undefined ? '' : String(v).trim();
  return s || fallback;
};

const isInsert = (e) => e === 'INSERT';
const isUpdate = (e) => e === 'UPDATE';

function notificationToast(row, role) {
  const target = row.target_role;
  if (target && target !== role) return null;
  return {
    text: t('rt_notification', '{title}: {message}', {
      title: text(row.title, t('rt_default_notification', 'Notification')), message: text(row.message ?? row.body, ''),
    }),
    type: 'info', ms: 7000,
  };
}

/**
 * The notice for a change, or null. `ctx` gives { branchName(id), currency(n),
 * previousTarget (the branch's target the page knew before) }.
 * Returns { text, type, ms }.
 */
export function toastFor(role, table, eventType, row, old, ctx = {}) {
  const r = row ?? {};
  const branchName = (id) => ctx.branchName?.(id) || null;
  if (role === 'owner') {
    if (table === 'sales' && isInsert(eventType)) {
      return {
        text: t('rt_new_sale', 'New sale at {branch}: {amount}', {
          branch: text(branchName(r.branch_id), t('rt_default_branch', 'Branch')),
          amount: ctx.currency ? ctx.currency(Number(r.amount) || 0) : String(Number(r.amount) || 0),
        }),
        type: 'info', ms: 5000,
      };
    }
    if (table === 'requests' && isInsert(eventType)) {
      return {
        text: t('rt_new_request', 'New Request: {subject} from {branch}', {
          subject: text(r.subject, t('rt_default_requisition', 'Requisition')),
          // a request row carries only its branch's id: the name comes from the branches the page knows
          branch: text(r.branch_name ?? branchName(r.branch_id), t('rt_default_branch', 'Branch')),
        }),
        type: 'info', ms: 7000,
      };
    }
    if (table === 'access_requests' && isInsert(eventType)) {
      return {
        text: t('rt_access_request', 'New Login Access Request from {branch} ({phone})', {
          branch: text(r.branch_name, t('rt_default_branch', 'Branch')), phone: text(r.phone, ''),
        }),
        type: 'warning', ms: 8000,
      };
    }
    if (table === 'task_comments' && isInsert(eventType) && r.sender_role === 'branch') {
      return { text: t('rt_branch_commented', 'Branch commented on task: "{message}"', { message: text(r.message, '') }), type: 'info', ms: 6000 };
    }
    if (table === 'product_returns' && isInsert(eventType)) {
      return {
        text: t('rt_customer_return', 'Customer return submitted: {item} ({reason})', {
          item: text(r.item_name, t('rt_default_item', 'Item')), reason: text(r.reason, ''),
        }),
        type: 'info', ms: 6000,
      };
    }
    if (table === 'notifications' && isInsert(eventType)) return notificationToast(r, 'owner');
    return null;
  }
  if (role === 'branch') {
    if (table === 'requests' && isUpdate(eventType)) {
      const status = String(r.status ?? '').toLowerCase();
      const subject = text(r.subject, t('rt_default_request', 'Request'));
      const answered = r.admin_response && String(r.admin_response).trim() && r.admin_response !== old?.admin_response;
      let head = null;
      let type = 'info';
      if (status === 'approved') { head = t('rt_request_approved', 'Request APPROVED: {subject}', { subject }); type = 'success'; }
      else if (status === 'rejected') { head = t('rt_request_rejected', 'Request REJECTED: {subject}', { subject }); type = 'warning'; }
      else if (answered) head = t('rt_request_updated', 'Request UPDATED: {subject}', { subject });
      if (!head) return null;
      const tail = answered ? t('rt_request_response', ' - Response: "{response}"', { response: String(r.admin_response).trim() }) : '';
      return { text: head + tail, type, ms: 8000 };
    }
    if (table === 'tasks' && isInsert(eventType)) {
      return { text: t('rt_new_task', 'New Task Assigned: {title}', { title: text(r.title, t('rt_default_task', 'Check task list')) }), type: 'info', ms: 7000 };
    }
    if (table === 'task_comments' && isInsert(eventType) && r.sender_role === 'owner') {
      return { text: t('rt_owner_commented', 'Owner commented on task: "{message}"', { message: text(r.message, '') }), type: 'info', ms: 6000 };
    }
    if (table === 'announcements' && isInsert(eventType)) {
      return {
        text: t('rt_new_announcement', 'New Announcement: {title}', { title: text(r.title, t('rt_default_announcement', 'Notice from management')) }),
        type: 'info', ms: 8000,
      };
    }
    // The change feed sends only the old row's ids, so the target known before is the page's own.
    const before = ctx.previousTarget !== undefined ? ctx.previousTarget : old?.target;
    if (table === 'branches' && isUpdate(eventType) && r.target !== undefined && r.target !== null
      && before !== undefined && before !== null && Number(before) !== Number(r.target)) {
      return {
        text: t('rt_target_updated', 'Sales target updated to {amount}', { amount: ctx.currency ? ctx.currency(Number(r.target) || 0) : String(r.target) }),
        type: 'info', ms: 6000,
      };
    }
    if (table === 'notifications' && isInsert(eventType)) return notificationToast(r, 'branch');
  }
  return null;
}
