// The stock ledger (`stock_movements`) and branch-to-branch transfers
// (`stock_transfers`). Movements of the main store's moves are written by
// the server procedures; the page reads them. A branch files its transfer
// requests here; the server keeps them to the caller's own branch.
import { supabase } from './client.js';
import { withTimeout, unwrapResult, isMissingId, writeThrough } from './repo-helpers.js';
import { cacheLocalItems, getLocalItems, upsertLocalItem, announceMutation } from './local-seam.js';
import { scopeIdentity } from './tenant.js';

const READ_MS = 3500;
const newestFirst = (a, b) => String(b?.created_at ?? '').localeCompare(String(a?.created_at ?? ''));
const BRANCH_NAMES = '*, from_branch:branches!stock_transfers_from_branch_id_fkey(name), to_branch:branches!stock_transfers_to_branch_id_fkey(name)';

export const dbStockMovements = {
  /** The owner's (or one branch's) latest movements with the branch name, newest first. */
  async fetchAll(ownerId, { branchId = null, movementType = null, limit = 200 } = {}) {
    if (isMissingId(ownerId) && isMissingId(branchId)) return [];
    try {
      let query = supabase.from('stock_movements').select('*, branches(name)');
      if (!isMissingId(ownerId)) query = query.eq('owner_id', ownerId);
      if (!isMissingId(branchId)) query = query.eq('branch_id', branchId);
      if (movementType) query = query.eq('movement_type', movementType);
      const result = await withTimeout(query.order('created_at', { ascending: false }).limit(limit), READ_MS, 'fetchStockMovements');
      const rows = (unwrapResult(result, 'fetchStockMovements') ?? [])
        .map(({ branches, ...r }) => ({ ...r, branch_name: branches?.name ?? null }));
      if (rows.length) void cacheLocalItems('stock_movements', rows);
      return rows;
    } catch (err) {
      console.warn('[dbStockMovements] fetchAll error, falling back to localDb:', err?.message ?? err);
      const local = await getLocalItems('stock_movements', (r) =>
        (isMissingId(ownerId) || String(r?.owner_id) === String(ownerId))
        && (isMissingId(branchId) || String(r?.branch_id) === String(branchId)));
      return local.slice().sort(newestFirst);
    }
  },

  async addMovement(row) {
    const result = await withTimeout(supabase.from('stock_movements').insert(row).select().single(), 5000, 'addStockMovement');
    const stored = unwrapResult(result, 'addStockMovement');
    void upsertLocalItem('stock_movements', stored);
    announceMutation('stock_movements', 'INSERT', stored);
    return stored;
  },
};
dbStockMovements.add = dbStockMovements.addMovement;

export const dbStockTransfers = {
  /** Transfers in which the branch is source or destination, with both branch names, newest first. */
  async fetchAllForBranch(branchId) {
    if (isMissingId(branchId)) return [];
    try {
      const result = await withTimeout(supabase.from('stock_transfers').select(BRANCH_NAMES)
        .or(`from_branch_id.eq.${branchId},to_branch_id.eq.${branchId}`)
        .order('created_at', { ascending: false }), READ_MS, 'fetchStockTransfers');
      const rows = unwrapResult(result, 'fetchStockTransfers') ?? [];
      if (rows.length) void cacheLocalItems('stock_transfers', rows);
      return rows;
    } catch (err) {
      console.warn('[dbStockTransfers] fetchAllForBranch error, falling back to localDb:', err?.message ?? err);
      const local = await getLocalItems('stock_transfers', (r) =>
        String(r?.from_branch_id) === String(branchId) || String(r?.to_branch_id) === String(branchId));
      return local.slice().sort(newestFirst);
    }
  },

  /** A transfer request; kept and queued when the server cannot be reached. */
  create(row = {}) {
    const who = scopeIdentity();
    const fields = {
      owner_id: who.ownerId ?? row.owner_id ?? null, from_branch_id: row.from_branch_id, to_branch_id: row.to_branch_id,
      item_name: row.item_name, quantity: Math.trunc(Number(row.quantity) || 0), notes: row.notes || null, status: row.status || 'pending',
    };
    return writeThrough({
      repository: 'dbStockTransfers', table: 'stock_transfers', label: 'createTransfer', fields, operationType: 'CREATE_TRANSFER',
      send: (id) => supabase.from('stock_transfers').insert({ ...fields, id }).select(BRANCH_NAMES).single(),
    });
  },
};
dbStockTransfers.add = dbStockTransfers.create;
