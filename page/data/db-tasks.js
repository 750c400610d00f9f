// Tasks the owner assigns to branches (`tasks`), their discussion threads
// (`task_comments`), the branches' free tags on them (`task_tags`) and the
// alert a branch receives for a new task (`task_alerts`).
//
// Tasks carry the owner of their branch (the server fills it in); which
// tasks a caller sees is the server's rule, the filters here only narrow
// what is asked for. A comment's sender is set by the server from the caller.
import { supabase, backendUrl, anonKey } from './client.js';
import { withTimeout, unwrapResult, isMissingId, generateClientUUID, pageRange, pageLocal, rowsById, tagRepository } from './repo-helpers.js';
import { cacheLocalItems, getLocalItems, upsertLocalItem, announceMutation } from './local-seam.js';
import { scopeIdentity } from './tenant.js';
import { keepStatus } from './task-rules.js';

const TABLE = 'tasks';
const COMMENTS = 'task_comments';
const TAGS = 'task_tags';
const READ_MS = 3500;
const LIST_MS = 7000;
const WRITE_MS = 5000;

const taskRows = rowsById(supabase, TABLE);
const newestFirst = (a, b) => String(b?.created_at ?? '').localeCompare(String(a?.created_at ?? ''));
const withBranchName = (row, names) => ({ ...row, branch: { name: row?.branch?.name || names.get(String(row?.branch_id)) || 'Branch' } });

/** The path the page asks for a new task's alert, on the backend's own address. */
export const TASK_ALERT_PATH = '/api/push/task-alert';

/**
 * Asks the backend to alert the task's branch; the answer and any failure
 * are ignored (the task itself is stored already). The session's token
 * proves who asks; without a session nothing is sent.
 */
export async function sendTaskAlert(task) {
  try {
    const { data } = await supabase.auth.getSession();
    const token = data?.session?.access_token;
    if (!token || !backendUrl || isMissingId(task?.id)) return false;
    const res = await fetch(`${backendUrl.replace(/\/+$/, '')}${TASK_ALERT_PATH}`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${token}`, apikey: anonKey },
      body: JSON.stringify({
        branchId: task.branch_id, taskId: task.id, title: task.title, description: task.description ?? '',
        priority: task.priority, deadline: task.deadline,
      }),
    });
    return res.ok;
  } catch (err) {
    console.warn('[dbTasks] task alert not sent:', err?.message ?? err);
    return false;
  }
}

export const dbTasks = {
  /** Every task of the owner's branches, newest first, each with its branch name; the cached tasks on failure. */
  async fetchByOwner(ownerId) {
    if (isMissingId(ownerId)) return [];
    try {
      const b = await withTimeout(supabase.from('branches').select('id, name').eq('owner_id', ownerId), READ_MS, 'fetchOwnerBranches');
      const branches = unwrapResult(b, 'fetchOwnerBranches') ?? [];
      if (!branches.length) return [];
      const names = new Map(branches.map((x) => [String(x.id), x.name]));
      const result = await withTimeout(supabase.from(TABLE).select('*').in('branch_id', branches.map((x) => x.id))
        .order('created_at', { ascending: false }), LIST_MS, 'fetchOwnerTasks');
      const rows = (unwrapResult(result, 'fetchOwnerTasks') ?? []).map((r) => withBranchName(r, names));
      if (rows.length) void cacheLocalItems(TABLE, rows);
      return rows;
    } catch (err) {
      console.warn('[dbTasks] fetchByOwner error, falling back to localDb:', err?.message ?? err);
      const local = await getLocalItems(TABLE, (r) => String(r?.owner_id) === String(ownerId));
      return local.sort(newestFirst);
    }
  },

  /** One page of the branch's tasks, newest first, with the exact total; `deleted` matches nothing. */
  async fetchAll(branchId, { page = 1, pageSize = 10, statusFilter = 'all' } = {}) {
    if (isMissingId(branchId)) return { items: [], count: 0 };
    if (statusFilter === 'deleted') return { items: [], count: 0 };
    const { from, to } = pageRange(page, pageSize);
    try {
      let q = supabase.from(TABLE).select('*', { count: 'exact' }).eq('branch_id', branchId);
      if (statusFilter && statusFilter !== 'all') q = q.eq('status', statusFilter);
      const result = await withTimeout(q.order('created_at', { ascending: false }).range(from, to), LIST_MS, 'fetchTasks');
      const rows = unwrapResult(result, 'fetchTasks') ?? [];
      if (rows.length) void cacheLocalItems(TABLE, rows);
      return { items: rows, count: typeof result.count === 'number' ? result.count : rows.length };
    } catch (err) {
      console.warn('[dbTasks] fetchAll error, falling back to localDb:', err?.message ?? err);
      const local = (await getLocalItems(TABLE, (r) => String(r?.branch_id) === String(branchId))).sort(newestFirst);
      return pageLocal(keepStatus(local, statusFilter), page, pageSize);
    }
  },

  /** The task with its branch name; the cached row when the server cannot be reached. */
  async fetchOne(id) {
    if (isMissingId(id)) return null;
    try {
      const result = await withTimeout(supabase.from(TABLE).select('*, branch:branches(name)').eq('id', id).maybeSingle(), READ_MS, 'fetchTask');
      const row = unwrapResult(result, 'fetchTask');
      if (!row) return null;
      const { branch, ...plain } = row;
      void upsertLocalItem(TABLE, plain);
      return { ...plain, branch: { name: branch?.name || 'Branch' } };
    } catch (err) {
      const local = await getLocalItems(TABLE, (r) => String(r?.id) === String(id));
      if (local[0]) return local[0];
      throw err;
    }
  },

  /** A new task of the branch (status pending); its branch is alerted afterwards. */
  async add(branchId, { title, description, priority, deadline }) {
    const row = {
      id: generateClientUUID(), branch_id: branchId, title: String(title ?? '').trim(),
      description: String(description ?? '').trim() || null, priority: priority || 'medium', deadline: deadline || null, status: 'pending',
    };
    const result = await withTimeout(supabase.from(TABLE).insert(row).select().single(), WRITE_MS, 'addTask');
    const stored = unwrapResult(result, 'addTask');
    void upsertLocalItem(TABLE, stored);
    announceMutation(TABLE, 'INSERT', stored);
    void sendTaskAlert(stored);
    return stored;
  },

  updateStatus(id, status) {
    return taskRows.update(id, { status }, 'updateTaskStatus', READ_MS);
  },

  bulkDelete(ids) {
    return taskRows.remove(ids, 'deleteTasks', { branchId: () => scopeIdentity().branchId });
  },
};

export const dbTaskComments = {
  /** The thread, oldest first. */
  async fetchAll(taskId) {
    if (isMissingId(taskId)) return [];
    const result = await withTimeout(supabase.from(COMMENTS).select('*').eq('task_id', taskId).order('created_at', { ascending: true }), READ_MS, 'fetchTaskComments');
    return unwrapResult(result, 'fetchTaskComments') ?? [];
  },

  /** Adds a comment; the server sets the sender's role and name from the caller. */
  async add(taskId, senderRole, senderName, message) {
    const result = await withTimeout(supabase.from(COMMENTS).insert({
      id: generateClientUUID(), task_id: taskId, sender_role: senderRole, sender_name: senderName, message: String(message ?? '').trim(),
    }).select().single(), WRITE_MS, 'addTaskComment');
    const row = unwrapResult(result, 'addTaskComment');
    announceMutation(COMMENTS, 'INSERT', row);
    return row;
  },

  async delete(id) {
    const result = await withTimeout(supabase.from(COMMENTS).delete().eq('id', id), READ_MS, 'deleteTaskComment');
    unwrapResult(result, 'deleteTaskComment');
    announceMutation(COMMENTS, 'DELETE', { id });
  },

  async markAsRead(id) {
    const result = await withTimeout(supabase.from(COMMENTS).update({ is_read: true }).eq('id', id).select().maybeSingle(), READ_MS, 'markTaskCommentRead');
    return unwrapResult(result, 'markTaskCommentRead');
  },
};

export const dbTaskTags = tagRepository(supabase, TAGS, 'task_id', 'TaskTag', READ_MS);

/** The alerts of new tasks kept for a branch, newest first. */
export const dbTaskAlerts = {
  async fetchAll(branchId) {
    if (isMissingId(branchId)) return [];
    const result = await withTimeout(supabase.from('task_alerts').select('*').eq('branch_id', branchId).order('created_at', { ascending: false }), READ_MS, 'fetchTaskAlerts');
    return unwrapResult(result, 'fetchTaskAlerts') ?? [];
  },
};
