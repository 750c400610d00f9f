// The owner's bulletins to the branches (`announcements`; an empty branch
// means every branch of the business) and monthly targets (`goals`) with
// the figures their progress is measured on.
import { supabase } from './client.js';
import { withTimeout, unwrapResult, isMissingId, generateClientUUID } from './repo-helpers.js';
import { cacheLocalItems, getLocalItems, upsertLocalItem, removeLocalItems, announceMutation } from './local-seam.js';

const READ_MS = 3500;
const WRITE_MS = 5000;
const newestFirst = (a, b) => String(b?.created_at ?? '').localeCompare(String(a?.created_at ?? ''));

function ownerRegister(table, label, { cacheEmpty = true } = {}) {
  return {
    /** The owner's rows, newest first; the cached rows when the server cannot be reached. */
    async fetchAll(ownerId) {
      if (isMissingId(ownerId)) return [];
      try {
        const result = await withTimeout(supabase.from(table).select('*').eq('owner_id', ownerId).order('created_at', { ascending: false }), READ_MS, `fetch${label}`);
        const rows = unwrapResult(result, `fetch${label}`) ?? [];
        if (rows.length || cacheEmpty) void cacheLocalItems(table, rows);
        return rows;
      } catch (err) {
        console.warn(`[db${label}] fetchAll error, falling back to localDb:`, err?.message ?? err);
        return (await getLocalItems(table, (r) => String(r?.owner_id) === String(ownerId))).sort(newestFirst);
      }
    },

    /** Inserts the record; answers the inserted rows. */
    async create(record) {
      const result = await withTimeout(supabase.from(table).insert({ id: generateClientUUID(), ...record }).select(), WRITE_MS, `create${label}`);
      const rows = unwrapResult(result, `create${label}`) ?? [];
      for (const row of rows) {
        void upsertLocalItem(table, row);
        announceMutation(table, 'INSERT', row);
      }
      return rows;
    },

    async delete(id) {
      const result = await withTimeout(supabase.from(table).delete().eq('id', id), READ_MS, `delete${label}`);
      unwrapResult(result, `delete${label}`);
      await removeLocalItems(table, [String(id)]);
      announceMutation(table, 'DELETE', { id });
    },
  };
}

export const dbAnnouncements = ownerRegister('announcements', 'Announcements');

/** The first day of a month "YYYY-MM" as the text the sales filter compares with. */
const monthStart = (month) => `${month}-01`;

export const dbGoals = {
  ...ownerRegister('goals', 'Goals', { cacheEmpty: false }),

  /**
   * The rows goals are measured on: the month's sales of the branches
   * (amount, branch), and every task (status, branch) and customer (id,
   * branch) of them. No branches, or any failure, gives empty lists.
   */
  async fetchMetrics(branchIds, month) {
    const empty = { sales: [], tasks: [], customers: [] };
    const ids = (Array.isArray(branchIds) ? branchIds : []).filter((id) => !isMissingId(id));
    if (!ids.length) return empty;
    try {
      const [sales, tasks, customers] = await Promise.all([
        withTimeout(supabase.from('sales').select('amount, branch_id').in('branch_id', ids).gte('created_at', monthStart(month)), 7000, 'goalSales'),
        withTimeout(supabase.from('tasks').select('status, branch_id').in('branch_id', ids), 7000, 'goalTasks'),
        withTimeout(supabase.from('customers').select('id, branch_id').in('branch_id', ids), 7000, 'goalCustomers'),
      ]);
      return {
        sales: unwrapResult(sales, 'goalSales') ?? [],
        tasks: unwrapResult(tasks, 'goalTasks') ?? [],
        customers: unwrapResult(customers, 'goalCustomers') ?? [],
      };
    } catch (err) {
      console.warn('[dbGoals] fetchMetrics error:', err?.message ?? err);
      return empty;
    }
  },
};
