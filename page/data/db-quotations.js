// A branch's quotations (`quotations`, `quotation_items`). A quotation and
// its items are created by one server procedure under a client id: a retry
// whose first answer was lost answers the same quotation, and a refused item
// leaves no quotation without items. The server draws the number and sums
// the total from the items it keeps.
import { supabase } from './client.js';
import { withTimeout, unwrapResult, isMissingId, isValidUUID, generateClientUUID, rowsById } from './repo-helpers.js';
import { cacheLocalItems, getLocalItems, upsertLocalItem, announceMutation, removeLocalItems } from './local-seam.js';

const TABLE = 'quotations';
const READ_MS = 5000;
const WRITE_MS = 8000;
const rows = rowsById(supabase, TABLE);
const newestFirst = (a, b) => String(b?.created_at ?? '').localeCompare(String(a?.created_at ?? ''));

/**
 * Reads rows from the server, keeping them in the cache; when the server
 * cannot answer, the cached rows that pass `keep` answer instead, and with
 * none cached the failure is raised (the view then shows why it has nothing).
 */
export async function readWithCache(table, label, run, keep) {
  try {
    const result = await withTimeout(run(), READ_MS, label);
    const list = unwrapResult(result, label) ?? [];
    if (list.length) void cacheLocalItems(table, list);
    return list;
  } catch (err) {
    console.warn(`[${label}] error, falling back to localDb:`, err?.message ?? err);
    const local = (await getLocalItems(table, keep).catch(() => [])).sort(newestFirst);
    if (local.length) return local;
    throw err;
  }
}

export const dbQuotations = {
  /** Every quotation of the branch, newest first. */
  fetchAll(branchId) {
    if (isMissingId(branchId)) return Promise.resolve([]);
    return readWithCache(TABLE, 'fetchQuotations',
      () => supabase.from(TABLE).select('*').eq('branch_id', branchId).order('created_at', { ascending: false }),
      (r) => String(r?.branch_id) === String(branchId) || String(r?.owner_id) === String(branchId));
  },

  /** The quotation with its items (as `items`, in the order they were entered). */
  async fetchWithItems(id) {
    if (isMissingId(id)) return null;
    try {
      const result = await withTimeout(supabase.from(TABLE).select('*, quotation_items(*)').eq('id', id).maybeSingle(), READ_MS, 'fetchQuotation');
      const row = unwrapResult(result, 'fetchQuotation');
      if (!row) return null;
      const { quotation_items: list, ...q } = row;
      const items = (list ?? []).slice().sort((a, b) => (Number(a.line_no) || 0) - (Number(b.line_no) || 0));
      const full = { ...q, items };
      void upsertLocalItem(TABLE, full);
      return full;
    } catch (err) {
      const local = await getLocalItems(TABLE, (r) => String(r?.id) === String(id)).catch(() => []);
      if (local[0]) return local[0];
      throw err;
    }
  },

  /** Creates the quotation with its items in one server transaction; answers it with `items`. */
  async create(branchId, quotation, items, clientId = null) {
    const id = isValidUUID(String(clientId ?? '')) ? String(clientId) : generateClientUUID();
    const result = await withTimeout(supabase.rpc('create_quotation', {
      p_branch_id: branchId, p_quotation: quotation, p_items: items, p_client_tx_id: id,
    }), WRITE_MS, 'create_quotation');
    const stored = unwrapResult(result, 'create_quotation');
    await upsertLocalItem(TABLE, stored);
    announceMutation(TABLE, 'INSERT', stored);
    return stored;
  },

  updateStatus(id, status) {
    return rows.update(id, { status }, 'updateQuotationStatus', READ_MS);
  },

  async delete(id) {
    await removeLocalItems(TABLE, [String(id)]).catch(() => {});
    return rows.remove([id], 'deleteQuotation');
  },
};
