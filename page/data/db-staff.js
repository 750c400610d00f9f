// The employee register (`staff`) and the owner's custom roles
// (`sys_custom_roles`). Employees are records only; they never sign in.
//
// A new employee is kept here and queued when the server cannot take it, so
// nothing typed is lost; it carries its id from the first attempt, so the
// replay of an insert whose answer was lost is the same row. A change or a
// removal, on the other hand, is reported when the server does not accept
// it: showing an HR action as recorded while the next read silently undoes
// it would be worse than saying it failed.
import { supabase } from './client.js';
import { withTimeout, unwrapResult, isMissingId, generateClientUUID } from './repo-helpers.js';
import { cacheLocalItems, getLocalItems, upsertLocalItem, announceMutation, removeLocalItems } from './local-seam.js';
import { queueOfflineOperation } from './offline-sync.js';
import { scopeIdentity } from './tenant.js';
import { failureKind } from './failure-kind.js';
import { hrHistoryOf } from './staff-history.js';

export { hrHistoryOf };

const TABLE = 'staff';
const ROLES = 'sys_custom_roles';
const LIST_MS = 7000;
const WRITE_MS = 5000;

const newestFirst = (a, b) => String(b?.created_at ?? '').localeCompare(String(a?.created_at ?? ''));

async function readStaff(label, build, localFilter) {
  try {
    const result = await withTimeout(build(supabase.from(TABLE).select('*')).order('created_at', { ascending: false }), LIST_MS, label);
    const rows = unwrapResult(result, label) ?? [];
    if (rows.length) void cacheLocalItems(TABLE, rows);
    return rows;
  } catch (err) {
    console.warn(`[dbStaff] ${label} error, falling back to localDb:`, err?.message ?? err);
    return (await getLocalItems(TABLE, localFilter)).sort(newestFirst);
  }
}

export const dbStaff = {
  /** Every employee of the owner's business, newest first. */
  fetchAllByOwner(ownerId) {
    if (isMissingId(ownerId)) return Promise.resolve([]);
    return readStaff('fetchStaffByOwner', (q) => q.eq('owner_id', ownerId), (r) => String(r?.owner_id) === String(ownerId));
  },

  /** The employees of one branch, newest first. */
  fetchAll(branchId) {
    if (isMissingId(branchId)) return readStaff('fetchStaff', (q) => q, () => true);
    return readStaff('fetchStaff', (q) => q.eq('branch_id', branchId), (r) => String(r?.branch_id) === String(branchId));
  },

  async fetchOne(id) {
    if (isMissingId(id)) return null;
    try {
      const result = await withTimeout(supabase.from(TABLE).select('*').eq('id', id).maybeSingle(), 3500, 'fetchStaffMember');
      const row = unwrapResult(result, 'fetchStaffMember');
      if (row) void upsertLocalItem(TABLE, row);
      return row ?? null;
    } catch (err) {
      const local = await getLocalItems(TABLE, (r) => String(r?.id) === String(id));
      if (local[0]) return local[0];
      throw err;
    }
  },

  /**
   * Adds an employee and returns the stored row. When the server cannot be
   * reached the record is queued (with its id) and the local copy returned
   * with sync_status "LOCAL_PENDING"; a refusal is raised.
   */
  async add(record) {
    const id = generateClientUUID();
    const { id: _i, owner_id: _o, sync_status: _s, ...fields } = record ?? {};
    const row = { ...fields, id, hr_history: hrHistoryOf(fields) };
    try {
      const result = await withTimeout(supabase.from(TABLE).insert(row).select().single(), WRITE_MS, 'addStaff');
      if (result?.error && failureKind(result) === 'refused') throw Object.assign(new Error(result.error.message), { refused: true, code: result.error.code });
      const stored = unwrapResult(result, 'addStaff');
      await upsertLocalItem(TABLE, stored);
      announceMutation(TABLE, 'INSERT', stored);
      return stored;
    } catch (err) {
      if (err?.refused) throw err;
      console.warn('[dbStaff.add] Cloud write failed or offline, queued:', err?.message ?? err);
      const queued = await queueOfflineOperation(TABLE, row);
      const local = { ...row, created_at: queued.created_at, sync_status: 'LOCAL_PENDING' };
      announceMutation(TABLE, 'INSERT', local);
      return local;
    }
  },

  /** Writes the changes and returns the row as the server keeps it; a failure is raised, nothing is kept. */
  async update(id, changes) {
    const { id: _i, owner_id: _o, sync_status: _s, created_at: _c, ...patch } = changes ?? {};
    const result = await withTimeout(supabase.from(TABLE).update(patch).eq('id', id).select().maybeSingle(), WRITE_MS, 'updateStaff');
    const row = unwrapResult(result, 'updateStaff');
    if (!row) throw new Error('The employee was not found or may not be changed from this account');
    await upsertLocalItem(TABLE, row);
    announceMutation(TABLE, 'UPDATE', row);
    return row;
  },

  /** Removes the employee; a failure is raised and the cached row stays. */
  async delete(id) {
    const result = await withTimeout(supabase.from(TABLE).delete().eq('id', id).select('id'), WRITE_MS, 'deleteStaff');
    const rows = unwrapResult(result, 'deleteStaff') ?? [];
    if (!rows.length) throw new Error('The employee was not found or may not be removed from this account');
    await removeLocalItems(TABLE, [String(id)]);
    const st = scopeIdentity();
    announceMutation(TABLE, 'DELETE', { id, branch_id: st.branchId ?? null, owner_id: st.ownerId ?? null });
  },
};

export const dbCustomRoles = {
  /** The owner's custom roles, newest first; none when the server does not answer. */
  async fetchAll(ownerId) {
    if (isMissingId(ownerId)) return [];
    try {
      const result = await withTimeout(supabase.from(ROLES).select('*').eq('owner_id', ownerId).order('created_at', { ascending: false }), LIST_MS, 'fetchCustomRoles');
      return unwrapResult(result, 'fetchCustomRoles') ?? [];
    } catch (err) {
      console.warn('[dbCustomRoles] fetchAll failed:', err?.message ?? err);
      return [];
    }
  },

  async create(record) {
    const result = await withTimeout(supabase.from(ROLES).insert({ ...record, id: generateClientUUID() }).select().single(), WRITE_MS, 'createCustomRole');
    const row = unwrapResult(result, 'createCustomRole');
    announceMutation(ROLES, 'INSERT', row);
    return row;
  },

  /** Renames a role or changes its permissions; answers the stored row. */
  async update(id, fields) {
    const { role_name, permissions } = fields ?? {};
    const result = await withTimeout(supabase.from(ROLES).update({ role_name, permissions }).eq('id', id).select().single(), WRITE_MS, 'updateCustomRole');
    const row = unwrapResult(result, 'updateCustomRole');
    announceMutation(ROLES, 'UPDATE', row);
    return row;
  },

  /** Deletes a role; nothing deleted (not the caller's role) is a refusal. */
  async remove(id) {
    const result = await withTimeout(supabase.from(ROLES).delete().eq('id', id).select('id'), WRITE_MS, 'deleteCustomRole');
    const gone = unwrapResult(result, 'deleteCustomRole') ?? [];
    if (!gone.length) throw new Error('This role could not be deleted.');
    announceMutation(ROLES, 'DELETE', { id });
  },
};
