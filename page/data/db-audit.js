// The owner's audit trail: the business rows of the last days (sales,
// expenses, tasks, requests) and the activity log the page writes as people
// act. Each read falls back to an empty list, so one unreachable table does
// not hide the others.
import { supabase } from './client.js';
import { NIL_UUID } from './repo-helpers.js';

async function rows(query) {
  try {
    const { data, error } = await query;
    if (error) throw error;
    return data ?? [];
  } catch (err) {
    console.warn('[DB] audit read warning:', err?.message ?? err);
    return [];
  }
}

export const dbAudit = {
  async fetchAuditTrail({ ownerId, targetBIds, since } = {}) {
    const ids = Array.isArray(targetBIds) && targetBIds.length ? targetBIds : [NIL_UUID];
    const [sales, expenses, tasks, requests, activity] = await Promise.all([
      rows(supabase.from('sales').select('id, amount, created_at, branch_id, payment').in('branch_id', ids)
        .gte('created_at', since).order('created_at', { ascending: false }).limit(80)),
      rows(supabase.from('expenses').select('id, amount, category, description, created_at, branch_id').in('branch_id', ids)
        .gte('created_at', since).order('created_at', { ascending: false }).limit(80)),
      rows(supabase.from('tasks').select('id, title, status, created_at, branch_id').in('branch_id', ids)
        .gte('created_at', since).order('created_at', { ascending: false }).limit(80)),
      rows(supabase.from('requests').select('id, subject, type, status, created_at').eq('owner_id', ownerId)
        .gte('created_at', since).order('created_at', { ascending: false }).limit(50)),
      rows(supabase.from('activity_log').select('id, type, message, amount, branch_id, actor_email, created_at').eq('owner_id', ownerId)
        .gte('created_at', since).order('created_at', { ascending: false }).limit(100)),
    ]);
    return { sales, expenses, tasks, requests, activity };
  },

  /** One line of the activity log; the server fills the writer, the business and the time. */
  async recordActivity({ type, message, branchId = null, amount = null }) {
    const row = { type: String(type || 'activity').slice(0, 40), message: String(message || '').trim().slice(0, 500) };
    if (!row.message) return null;
    if (branchId) row.branch_id = branchId;
    const n = Number(amount);
    if (amount !== null && amount !== undefined && Number.isFinite(n)) row.amount = n;
    const { error } = await supabase.from('activity_log').insert(row);
    if (error) throw error;
    return row;
  },
};
