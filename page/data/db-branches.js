// The pieces of the branch repository that sign-in and registration use.
// The rest of branch management builds on this object.
import { supabase } from './client.js';
import {
  withTimeout, unwrapResult, isMissingId, likeLiteral, isValidUUID, generateClientUUID,
} from './repo-helpers.js';
import { cacheLocalItems, getLocalItems, upsertLocalItem, removeLocalItems, announceMutation } from './local-seam.js';
import { persist } from './storage.js';

export const cachedBranchesKey = (ownerId) => `orv_cached_branches_${ownerId}`;

function byCreation(a, b) {
  return String(a?.created_at ?? '').localeCompare(String(b?.created_at ?? ''));
}

// The branch profile columns the branch settings write (the server lets a
// manager change these and nothing else of the row).
const BRANCH_PROFILE_FIELDS = ['phone', 'email', 'address', 'branch_reg_no', 'branch_tin', 'tax_rate',
  'opening_time', 'closing_time', 'low_stock_notifications', 'avatar_url'];

export const dbBranches = {
  /** All branches of the owner in creation order, with the cache and the stored copy behind it. */
  async fetchAll(ownerId) {
    if (isMissingId(ownerId)) return [];
    try {
      const result = await withTimeout(
        supabase.from('branches').select('*').eq('owner_id', ownerId).order('created_at', { ascending: true }),
        7000, 'fetchBranches');
      const rows = unwrapResult(result, 'fetchBranches') ?? [];
      if (rows.length) void cacheLocalItems('branches', rows);
      // Written even when empty: the last branch removed must not come back from the stored copy.
      persist.set(cachedBranchesKey(ownerId), JSON.stringify(rows));
      return rows;
    } catch (err) {
      console.warn('[dbBranches] fetchAll error, falling back to localDb:', err?.message ?? err);
      const local = await getLocalItems('branches', (b) => String(b?.owner_id) === String(ownerId));
      if (local.length) return local.slice().sort(byCreation);
      const stored = persist.getJSON(cachedBranchesKey(ownerId));
      return Array.isArray(stored) ? stored : [];
    }
  },

  async fetchOne(id) {
    if (isMissingId(id)) return null;
    try {
      const result = await withTimeout(supabase.from('branches').select('*').eq('id', id).maybeSingle(), 3500, 'fetchBranch');
      const row = unwrapResult(result, 'fetchBranch');
      if (row) void upsertLocalItem('branches', row);
      return row ?? null;
    } catch (err) {
      console.warn('[dbBranches] fetchOne error, falling back to localDb:', err?.message ?? err);
      const local = await getLocalItems('branches', (b) => String(b?.id) === String(id));
      return local[0] ?? null;
    }
  },

  /**
   * The branch this account manages: by `manager_id`, else by
   * `manager_email` (whole text, case-insensitive). Falls back to the local
   * cache, then to the branch manager's cached session record.
   */
  async fetchByManager(managerId, email) {
    const mail = String(email ?? '').trim();
    if (isMissingId(managerId) && !mail) return null;
    try {
      if (!isMissingId(managerId)) {
        const r = await withTimeout(
          supabase.from('branches').select('*').eq('manager_id', managerId).limit(1), 3500, 'fetchBranchByManager');
        const rows = unwrapResult(r, 'fetchBranchByManager') ?? [];
        if (rows[0]) { void upsertLocalItem('branches', rows[0]); return rows[0]; }
      }
      if (mail) {
        const r = await withTimeout(
          supabase.from('branches').select('*').ilike('manager_email', likeLiteral(mail)).limit(1), 3500, 'fetchBranchByManagerEmail');
        const rows = unwrapResult(r, 'fetchBranchByManagerEmail') ?? [];
        if (rows[0]) { void upsertLocalItem('branches', rows[0]); return rows[0]; }
      }
      return null;
    } catch (err) {
      console.warn('[dbBranches] fetchByManager error, falling back to localDb:', err?.message ?? err);
      const lower = mail.toLowerCase();
      const local = await getLocalItems('branches', (b) =>
        (!isMissingId(managerId) && String(b?.manager_id) === String(managerId))
        || (lower && String(b?.manager_email ?? '').toLowerCase() === lower));
      if (local[0]) return local[0];
      if (!isMissingId(managerId)) {
        const record = persist.getJSON(`orv_session_branch_${managerId}`);
        if (record?.branchProfile) return record.branchProfile;
      }
      return null;
    }
  },

  /** True when the owner has at least one branch (a read failure raises). */
  async hasAny(ownerId) {
    const { data, error } = await supabase.from('branches').select('id').eq('owner_id', ownerId).limit(1);
    if (error) throw error;
    return !!data?.length;
  },

  /** The interface theme chosen in a branch manager's session. */
  async updateTheme(id, theme) {
    const result = await supabase.from('branches').update({ theme }).eq('id', id).select().maybeSingle();
    return unwrapResult(result, 'updateBranchTheme');
  },

  /** The owner sets a new branch PIN (the backend keeps only its hash). */
  async setPin(id, pin) {
    const { error } = await supabase.from('branches').update({ pin: String(pin) }).eq('id', id);
    if (error) throw error;
  },

  /**
   * A branch manager asks the owner for a PIN reset. One server procedure
   * finds the branch and records the request, so the sign-in screen never
   * reads `branches` anonymously; it answers only with the texts below.
   */
  async requestAccess(ownerEmail, branchName, requesterEmail) {
    const { data, error } = await supabase.rpc('request_branch_access', {
      p_owner_email: ownerEmail,
      p_branch_name: branchName,
      p_requester_email: requesterEmail || ownerEmail,
    });
    if (error) {
      const msg = String(error.message ?? '');
      if (/Owner email not found\.|Branch not found\.|Too many requests/i.test(msg)) throw new Error(msg);
      throw new Error(`Failed to send request: ${msg}`);
    }
    // A refusal comes back as an answer (so the attempt still counts toward the limit).
    const answer = Array.isArray(data) ? data[0] : data;
    if (answer && answer.success === false) throw new Error(String(answer.error || 'Failed to send request'));
    return answer;
  },

  /**
   * New branch. With both e-mail and password the server creates the
   * manager's sign-in account in the same transaction as the branch, so
   * neither exists without the other; the password goes only to that call
   * and is never stored with the branch.
   */
  async add(ownerId, branch = {}) {
    if (isMissingId(ownerId)) throw new Error('Not signed in to a business');
    const managerEmail = String(branch.managerEmail ?? '').trim();
    const password = managerEmail ? String(branch.branchPassword ?? '') : '';
    const target = Number(branch.target);
    const { data, error } = await supabase.rpc('create_branch', {
      p_id: isValidUUID(String(branch.id ?? '')) ? branch.id : generateClientUUID(),
      p_name: String(branch.name ?? '').trim(),
      p_location: branch.location ?? '',
      p_manager: branch.manager || 'Unassigned',
      p_target: Number.isFinite(target) && target !== 0 ? target : 10000,
      p_currency: branch.currency || 'USD',
      p_manager_email: managerEmail && password ? managerEmail : null,
      p_manager_password: managerEmail && password ? password : null,
    });
    if (error) {
      if (error.code === 'PGRST202') {
        throw new Error('Database setup incomplete: Missing "create_branch_manager" function. Please run the migration script.');
      }
      throw new Error(managerEmail ? `Failed to create manager account: ${error.message}` : error.message);
    }
    const stored = Array.isArray(data) ? data[0] : data;
    void upsertLocalItem('branches', stored);
    announceMutation('branches', 'INSERT', stored);
    return stored;
  },

  /** The branch's latest expenses (up to 1000) for its details page. */
  async fetchExpenses(branchId) {
    if (isMissingId(branchId)) return [];
    const result = await withTimeout(
      supabase.from('expenses').select('*').eq('branch_id', branchId).order('created_at', { ascending: false }).limit(1000), 7000, 'fetchBranchExpenses');
    return unwrapResult(result, 'fetchBranchExpenses') ?? [];
  },

  /** The owner's edit form: name, manager, location, target, and the currency when given. */
  async updateAdmin(id, fields = {}) {
    const target = Number(fields.target);
    const patch = {
      name: String(fields.name ?? '').trim().toUpperCase(),
      manager: String(fields.manager ?? '').trim(),
      location: String(fields.location ?? '').trim(),
      target: Number.isFinite(target) && target !== 0 ? target : 10000,
    };
    if (fields.currency) patch.currency = fields.currency;
    return this.write(id, patch, 'updateBranch');
  },

  /** The branch settings a manager keeps: only the given fields of the branch profile are written. */
  async updateProfile(branchId, changes = {}) {
    if (isMissingId(branchId)) throw new Error('Error: Invalid branch reference. Please refresh the page.');
    const patch = {};
    for (const key of BRANCH_PROFILE_FIELDS) if (Object.prototype.hasOwnProperty.call(changes, key)) patch[key] = changes[key];
    return this.write(branchId, patch, 'updateBranchProfile');
  },

  /** Replaces the whole allowlist: every key true or false. */
  async updatePreferences(id, preferences = {}) {
    if (isMissingId(id)) throw new Error('Error: Invalid branch reference. Please refresh the page.');
    const whole = Object.fromEntries(Object.entries(preferences).map(([k, v]) => [k, v === true]));
    return this.write(id, { preferences: whole }, 'updateBranchPreferences');
  },

  async write(id, patch, label) {
    const result = await withTimeout(supabase.from('branches').update(patch).eq('id', id).select().single(), 7000, label);
    const stored = unwrapResult(result, label);
    void upsertLocalItem('branches', stored);
    announceMutation('branches', 'UPDATE', stored);
    return stored;
  },

  /** A new password for the branch's manager; the server checks the branch is the caller's and the rule. */
  async updateManagerPassword(branchId, password) {
    const branch = await this.fetchOne(branchId);
    if (!branch?.manager_id) throw new Error('This branch does not have a manager account assigned to it.');
    const { error } = await supabase.rpc('reset_branch_manager_password', { mgr_id: branch.manager_id, new_password: password });
    if (error) throw new Error(`Failed to update password: ${error.message}`);
    return true;
  },

  /** Closes the branch on the server: its rows, its manager's account, main-store units back. */
  async delete(id) {
    const { data, error } = await supabase.rpc('delete_branch_cascade', { p_branch_id: id });
    if (error) throw error;
    const answer = Array.isArray(data) ? data[0] : data;
    if (answer && answer.success === false) throw new Error(String(answer.error || 'Failed to delete branch'));
    void removeLocalItems('branches', [id]);
    announceMutation('branches', 'DELETE', { id });
    return answer;
  },
};
