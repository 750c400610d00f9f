// The pieces of the branch repository that sign-in and registration use.
// The rest of branch management builds on this object.
import { supabase } from './client.js';
import {
  withTimeout, unwrapResult, isMissingId, likeLiteral,
} from './repo-helpers.js';
import { cacheLocalItems, getLocalItems, upsertLocalItem, announceMutation } from './local-seam.js';
import { persist } from './storage.js';

export const cachedBranchesKey = (ownerId) => `orv_cached_branches_${ownerId}`;

function byCreation(a, b) {
  return String(a?.created_at ?? '').localeCompare(String(b?.created_at ?? ''));
}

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
   * New branch. When both e-mail and password are given the manager's
   * sign-in account is created first by the server; the password goes only
   * to that procedure and is never stored with the branch.
   */
  async add(ownerId, branch = {}) {
    const managerEmail = String(branch.managerEmail ?? '').trim();
    let managerId = null;
    if (managerEmail && branch.branchPassword) {
      const { data, error } = await supabase.rpc('create_branch_manager', {
        mgr_email: managerEmail,
        mgr_password: branch.branchPassword,
        mgr_meta: { role: 'branch_manager', branch_name: branch.name },
      });
      if (error) {
        if (error.code === 'PGRST202' || /not found/i.test(String(error.message))) {
          throw new Error('Database setup incomplete: Missing "create_branch_manager" function. Please run the migration script.');
        }
        throw new Error(`Failed to create manager account: ${error.message}`);
      }
      managerId = typeof data === 'string' ? data : (data?.id ?? data?.[0]?.id ?? data ?? null);
    }
    const target = Number(branch.target);
    const row = {
      owner_id: ownerId,
      manager_id: managerId,
      manager_email: managerEmail || null,
      name: branch.name,
      location: branch.location ?? '',
      manager: branch.manager || 'Unassigned',
      target: Number.isFinite(target) && target !== 0 ? target : 10000,
      currency: branch.currency || 'USD',
    };
    const result = await supabase.from('branches').insert(row).select().single();
    const stored = unwrapResult(result, 'addBranch');
    void upsertLocalItem('branches', stored);
    announceMutation('branches', 'INSERT', stored);
    return stored;
  },
};
