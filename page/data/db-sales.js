// Reading, correcting and deleting the branch's sales (`sales`). Recording a
// sale belongs to the point of sale's road (recordSale: create_sale, or the
// offline sale queue); `add` hands over to it so there is one way in.
import { supabase } from './client.js';
import { withTimeout, unwrapResult, isMissingId, pageLocal, textMatches } from './repo-helpers.js';
import { cacheLocalItems, getLocalItems, upsertLocalItem, announceMutation, removeLocalItems } from './local-seam.js';
import { scopeIdentity } from './tenant.js';
import { containsAnyFilter } from './search-filter.js';
import { isTodaySale, localMidnightIso, mergeSummary, mergeProfit, mergeTodayTotal } from './sales-figures.js';
import { recordSale } from './offline-sync.js';
import { saleEditPatch } from './sale-edit.js';

const TABLE = 'sales';
const SEARCH_COLUMNS = ['customer', 'customer_name', 'items', 'payment_method', 'notes', 'receipt_no'];
const READ_MS = 3500;
const LIST_MS = 7000;

const sameBranch = (branchId) => (r) => String(r?.branch_id) === String(branchId);

async function localToday(branchId) {
  return getLocalItems(TABLE, (r) => sameBranch(branchId)(r) && isTodaySale(r));
}

const firstRow = (data) => (Array.isArray(data) ? data[0] : data) ?? null;

export const dbSales = {
  /** One page of the branch's sales, newest first; `search` matches literally. */
  async fetchAll(branchId, { page = 1, pageSize = 10, dateFilter = null, search = '' } = {}) {
    if (isMissingId(branchId)) return { items: [], count: 0 };
    const term = String(search ?? '').trim();
    const size = Math.max(1, Number(pageSize) || 10);
    const from = (Math.max(1, Number(page) || 1) - 1) * size;
    try {
      let query = supabase.from(TABLE).select('*', { count: 'exact' }).eq('branch_id', branchId);
      if (dateFilter) query = query.gte('created_at', dateFilter);
      const filter = containsAnyFilter(SEARCH_COLUMNS, term);
      if (filter) query = query.or(filter);
      const result = await withTimeout(query.order('created_at', { ascending: false }).range(from, from + size - 1), LIST_MS, 'fetchSales');
      const rows = unwrapResult(result, 'fetchSales') ?? [];
      if (rows.length) void cacheLocalItems(TABLE, rows);
      return { items: rows, count: typeof result.count === 'number' ? result.count : rows.length };
    } catch (err) {
      console.warn('[dbSales] fetchAll error, falling back to localDb:', err?.message ?? err);
      const since = dateFilter ? new Date(dateFilter).getTime() : null;
      const rows = await getLocalItems(TABLE, (r) => sameBranch(branchId)(r)
        && (since === null || new Date(r?.created_at).getTime() >= since)
        && textMatches(r, SEARCH_COLUMNS, term), 'created_at', false);
      return pageLocal(rows, page, size);
    }
  },

  async fetchOne(id) {
    if (isMissingId(id)) return null;
    try {
      const result = await withTimeout(supabase.from(TABLE).select('*').eq('id', id).maybeSingle(), READ_MS, 'fetchSale');
      const row = unwrapResult(result, 'fetchSale');
      if (row) void upsertLocalItem(TABLE, row);
      return row ?? null;
    } catch (err) {
      const local = await getLocalItems(TABLE, (r) => String(r?.id) === String(id));
      if (local[0]) return local[0];
      throw err;
    }
  },

  /** Today's total, count and average (server figures plus sales still pending here). */
  async fetchSummary(branchId) {
    if (isMissingId(branchId)) return mergeSummary([], null);
    const today = await localToday(branchId);
    try {
      const result = await withTimeout(supabase.rpc('get_branch_sales_summary', {
        p_branch_id: branchId, p_today_start: localMidnightIso(),
      }), READ_MS, 'get_branch_sales_summary');
      return mergeSummary(today, firstRow(unwrapResult(result, 'get_branch_sales_summary')));
    } catch {
      return mergeSummary(today, null);
    }
  },

  /** Today's gross profit. */
  async fetchProfit(branchId) {
    if (isMissingId(branchId)) return mergeProfit([], null);
    const today = await localToday(branchId);
    try {
      const result = await withTimeout(supabase.rpc('get_branch_profit_stats', {
        p_branch_id: branchId, p_today_start: localMidnightIso(),
      }), READ_MS, 'get_branch_profit_stats');
      return mergeProfit(today, firstRow(unwrapResult(result, 'get_branch_profit_stats')));
    } catch {
      return mergeProfit(today, null);
    }
  },

  /** Today's takings, each sale once whether the server or only this device holds it. */
  async todayTotal(branchId) {
    if (isMissingId(branchId)) return 0;
    const local = await localToday(branchId);
    try {
      const result = await withTimeout(supabase.from(TABLE).select('amount, created_at, client_tx_id, id')
        .eq('branch_id', branchId).gte('created_at', localMidnightIso()), READ_MS, 'todayTotal');
      const server = (unwrapResult(result, 'todayTotal') ?? []).filter((r) => isTodaySale(r));
      return mergeTodayTotal(local, server);
    } catch {
      return local.reduce((s, r) => s + (Number(r?.amount) || 0), 0);
    }
  },

  /** Amounts and dates of the branches' sales of the last `days` days (UTC dates), oldest first. */
  async fetchHistory(branchIds, days = 7) {
    const ids = (Array.isArray(branchIds) ? branchIds : []).filter((id) => !isMissingId(id));
    if (!ids.length) return [];
    const since = new Date(Date.now() - days * 86400000).toISOString().slice(0, 10);
    const result = await withTimeout(supabase.from(TABLE).select('amount, created_at, branch_id')
      .in('branch_id', ids).gte('created_at', since).order('created_at', { ascending: true }), LIST_MS, 'fetchSalesHistory');
    return unwrapResult(result, 'fetchSalesHistory') ?? [];
  },

  /** Records a sale through the point of sale's road; see recordSale. */
  add(branchId, draft, clientTxId = null) {
    return recordSale({ ...draft, ...(clientTxId ? { client_tx_id: clientTxId } : {}) }, branchId);
  },

  /** Corrects customer, items, amount and payment of a sale; stock is not touched. */
  async update(id, fields) {
    const patch = saleEditPatch(fields);
    const result = await withTimeout(supabase.from(TABLE).update(patch).eq('id', id).select().single(), READ_MS, 'updateSale');
    const row = unwrapResult(result, 'updateSale');
    void upsertLocalItem(TABLE, row);
    announceMutation(TABLE, 'UPDATE', row);
    return row;
  },

  async delete(id) {
    return this.bulkDelete([id]);
  },

  async bulkDelete(ids) {
    const list = (Array.isArray(ids) ? ids : []).filter((id) => !isMissingId(id)).map(String);
    if (!list.length) return 0;
    const result = await withTimeout(supabase.from(TABLE).delete().in('id', list), LIST_MS, 'deleteSales');
    unwrapResult(result, 'deleteSales');
    await removeLocalItems(TABLE, list);
    for (const id of list) announceMutation(TABLE, 'DELETE', { id, branch_id: scopeIdentity().branchId ?? null });
    return list.length;
  },
};
