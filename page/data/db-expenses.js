// A branch's expenses (`expenses`) and their tags (`expense_tags`).
//
// An expense is written through `create_expense` under a client transaction
// id that is also the row's id: an attempt whose answer was lost, its queued
// replay and the owner's approval of the same expense are one expense on the
// server. A write that cannot reach the server is kept here and queued, so
// the form never loses what was typed.
import { supabase } from './client.js';
import {
  withTimeout, unwrapResult, isMissingId, isValidUUID, generateClientUUID, pageLocal, rowsById, idFromRpcResult, tagRepository,
} from './repo-helpers.js';
import { cacheLocalItems, getLocalItems, upsertLocalItem, addToSyncQueue, announceMutation } from './local-seam.js';
import { scopeIdentity } from './tenant.js';
import { isTodaySale } from './sales-figures.js';
import { failureKind } from './failure-kind.js';

const TABLE = 'expenses';
const TAGS = 'expense_tags';
const READ_MS = 3500;
const LIST_MS = 7000;
const WRITE_MS = 5000;

const ofBranch = (branchId) => (r) => String(r?.branch_id) === String(branchId);
const expenseRows = rowsById(supabase, TABLE);

async function localRows(branchId) {
  return getLocalItems(TABLE, ofBranch(branchId), 'created_at', false);
}

const amountOf = (r) => Number(r?.amount) || 0;

export const dbExpenses = {
  /** One page of the branch's expenses, newest first; the cached rows when the server does not answer. */
  async fetchAll(branchId, { page = 1, pageSize = 10 } = {}) {
    if (isMissingId(branchId)) return { items: [], count: 0 };
    const size = Math.max(1, Number(pageSize) || 10);
    const from = (Math.max(1, Number(page) || 1) - 1) * size;
    try {
      const result = await withTimeout(supabase.from(TABLE).select('*', { count: 'exact' }).eq('branch_id', branchId)
        .order('created_at', { ascending: false }).range(from, from + size - 1), LIST_MS, 'fetchExpenses');
      const rows = unwrapResult(result, 'fetchExpenses') ?? [];
      if (rows.length) void cacheLocalItems(TABLE, rows);
      return { items: rows, count: typeof result.count === 'number' ? result.count : rows.length };
    } catch (err) {
      console.warn('[dbExpenses] fetchAll error, falling back to localDb:', err?.message ?? err);
      return pageLocal(await localRows(branchId), page, size);
    }
  },

  /** Σ amount of the branch's expenses of today's local date held on this device. */
  async todayTotal(branchId) {
    if (isMissingId(branchId)) return 0;
    return (await localRows(branchId)).filter((r) => isTodaySale(r)).reduce((s, r) => s + amountOf(r), 0);
  },

  /** Today's and all-time figures of the rows held on this device (it grows as pages are visited). */
  async fetchSummary(branchId) {
    const empty = { today_total: 0, today_count: 0, total_count: 0, total_expenses: 0 };
    if (isMissingId(branchId)) return empty;
    const rows = await localRows(branchId);
    const today = rows.filter((r) => isTodaySale(r));
    return {
      today_total: today.reduce((s, r) => s + amountOf(r), 0),
      today_count: today.length,
      total_count: rows.length,
      total_expenses: rows.reduce((s, r) => s + amountOf(r), 0),
    };
  },

  fetchOne(id) {
    return expenseRows.fetchOne(id, 'fetchExpense', READ_MS);
  },

  /**
   * Records an expense. The client transaction id (a given well-formed one,
   * else a new one) is the row's id until the server answers, and travels
   * with the queued replay. A failure to reach the server keeps and queues
   * the expense; only a refusal by the server (no right, a bad amount) is
   * raised, since its replay would be refused as well.
   */
  async add(branchId, fields = {}, clientTxId = null) {
    const id = isValidUUID(String(clientTxId ?? '')) ? String(clientTxId) : generateClientUUID();
    const now = new Date().toISOString();
    const row = {
      id, client_tx_id: id, branch_id: branchId, category: fields.category || 'other',
      description: String(fields.description ?? '').trim() || null, amount: Number(fields.amount) || 0,
      created_at: now, sync_status: 'PENDING',
    };
    try {
      const result = await withTimeout(supabase.rpc('create_expense', {
        p_branch_id: branchId, p_category: row.category, p_description: row.description,
        p_amount: row.amount, p_client_tx_id: id, p_created_at: now,
      }), WRITE_MS, 'create_expense');
      // A refusal (no right, a bad amount) would be refused again on replay: say so now.
      if (result?.error && failureKind(result) === 'refused') throw Object.assign(new Error(result.error.message), { refused: true, code: result.error.code });
      const data = unwrapResult(result, 'create_expense');
      const stored = { ...row, ...(data && typeof data === 'object' && !Array.isArray(data) ? data : {}),
        id: idFromRpcResult(data, 'create_expense') ?? id, sync_status: 'SYNCED' };
      await upsertLocalItem(TABLE, stored);
      announceMutation(TABLE, 'INSERT', stored);
      return stored;
    } catch (err) {
      if (err?.refused) throw err;
      console.warn('[dbExpenses.add] Cloud write failed or offline, saving locally to sync queue:', err?.message ?? err);
      await upsertLocalItem(TABLE, row);
      await addToSyncQueue({
        operation_id: id, operation_type: 'CREATE_EXPENSE', entity_type: TABLE, entity_id: id,
        payload: { branch_id: branchId, category: row.category, description: row.description, amount: row.amount },
        created_at: now, status: 'PENDING', attempt_count: 0,
      });
      announceMutation(TABLE, 'INSERT', row);
      return row;
    }
  },

  /** Writes category, description and amount. */
  update(id, { category, description, amount }) {
    return expenseRows.update(id, { category, description: String(description ?? '').trim() || null, amount: Number(amount) || 0 }, 'updateExpense', READ_MS);
  },

  delete(id) {
    return this.bulkDelete([id]);
  },

  bulkDelete(ids) {
    return expenseRows.remove(ids, 'deleteExpenses', { branchId: () => scopeIdentity().branchId });
  },

  /** One insert of many rows (an import); each row carries its own id so a retry cannot double it. */
  async bulkAdd(rows) {
    const list = (Array.isArray(rows) ? rows : []).map((r) => ({ ...r, id: isValidUUID(String(r.id ?? '')) ? r.id : generateClientUUID() }));
    if (!list.length) return [];
    const result = await withTimeout(supabase.from(TABLE).insert(list).select(), LIST_MS, 'bulkAddExpenses');
    const stored = unwrapResult(result, 'bulkAddExpenses') ?? [];
    if (stored.length) void cacheLocalItems(TABLE, stored);
    // One announcement per row: the server relays each only to those who may read it.
    for (const row of stored) announceMutation(TABLE, 'INSERT', row);
    return stored;
  },
};

export const dbExpenseTags = tagRepository(supabase, TAGS, 'expense_id', 'ExpenseTag', READ_MS);
