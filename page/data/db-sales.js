// Reading, correcting and deleting the branch's sales (`sales`). Recording a
// sale belongs to the point of sale's road (recordSale: create_sale, or the
// offline sale queue); `add` hands over to it so there is one way in.
import { supabase } from './client.js';
import { withTimeout, unwrapResult, isMissingId, pageLocal, textMatches, rowsById } from './repo-helpers.js';
import { cacheLocalItems, getLocalItems } from './local-seam.js';
import { scopeIdentity } from './tenant.js';
import { containsAnyFilter } from './search-filter.js';
import { isTodaySale, localMidnightIso, mergeSummary, mergeProfit, mergeTodayTotal } from './sales-figures.js';
import { recordSale } from './offline-sync.js';
import { saleEditPatch } from './sale-edit.js';
import { SALE_WITH_LINES } from './stored-sale-lines.js';

const TABLE = 'sales';
const SEARCH_COLUMNS = ['customer', 'customer_name', 'items', 'payment_method', 'notes', 'receipt_no'];
const READ_MS = 3500;
const LIST_MS = 7000;

const sameBranch = (branchId) => (r) => String(r?.branch_id) === String(branchId);

async function localToday(branchId) {
  return getLocalItems(TABLE, (r) => sameBranch(branchId)(r) && isTodaySale(r));
}

const firstRow = (data) => (Array.isArray(data) ? data[0] : data) ?? null;
const saleRows = rowsById(supabase, TABLE);

/**
 * A figure of today from the server's `procedure`, merged with the sales
 * still pending here; without an answer the pending sales alone.
 */
async function todayFigure(branchId, procedure, merge) {
  if (isMissingId(branchId)) return merge([], null);
  const today = await localToday(branchId);
  try {
    const result = await withTimeout(supabase.rpc(procedure, {
      p_branch_id: branchId, p_today_start: localMidnightIso(),
    }), READ_MS, procedure);
    return merge(today, firstRow(unwrapResult(result, procedure)));
  } catch {
    return merge(today, null);
  }
}

export const dbSales = {
  /** One page of the branch's sales, newest first; `search` matches literally. */
  async fetchAll(branchId, { page = 1, pageSize = 10, dateFilter = null, search = '' } = {}) {
    if (isMissingId(branchId)) return { items: [], count: 0 };
    const term = String(search ?? '').trim();
    const size = Math.max(1, Number(pageSize) || 10);
    const from = (Math.max(1, Number(page) || 1) - 1) * size;
    try {
      let query = supabase.from(TABLE).select(SALE_WITH_LINES, { count: 'exact' }).eq('branch_id', branchId);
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

  fetchOne(id) {
    return saleRows.fetchOne(id, 'fetchSale', READ_MS, SALE_WITH_LINES);
  },

  /** Today's total, count and average (server figures plus sales still pending here). */
  fetchSummary(branchId) {
    return todayFigure(branchId, 'get_branch_sales_summary', mergeSummary);
  },

  /** Today's gross profit. */
  fetchProfit(branchId) {
    return todayFigure(branchId, 'get_branch_profit_stats', mergeProfit);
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
    return saleRows.update(id, saleEditPatch(fields), 'updateSale', READ_MS);
  },

  async delete(id) {
    return this.bulkDelete([id]);
  },

  bulkDelete(ids) {
    return saleRows.remove(ids, 'deleteSales', { branchId: () => scopeIdentity().branchId, ms: LIST_MS });
  },
};
