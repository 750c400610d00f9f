// Customer returns of a branch (`product_returns`). A branch files a return
// (always pending) and may withdraw it while it is pending; the owner
// decides it with `decide_return`, which puts restocked units back on the
// shelf once, in the same transaction.
//
// A return is filed under a client-made id that is also the row's id: a
// filing whose answer was lost and its queued replay are one return on the
// server (the replay is an insert that leaves an existing row alone).
import { supabase } from './client.js';
import { withTimeout, unwrapResult, isMissingId, isValidUUID, generateClientUUID } from './repo-helpers.js';
import {
  cacheLocalItems, getLocalItems, upsertLocalItem, removeLocalItems, addToSyncQueue, announceMutation,
} from './local-seam.js';
import { scopeIdentity } from './tenant.js';
import { failureKind } from './failure-kind.js';

const TABLE = 'product_returns';
const READ_MS = 3500;
const WRITE_MS = 5000;
const LIST_MS = 7000;

const newestFirst = (a, b) => String(b?.created_at ?? '').localeCompare(String(a?.created_at ?? ''));
const isWaiting = (r) => r?.sync_status === 'PENDING';
const ofBranch = (branchId) => (r) => String(r?.branch_id) === String(branchId);

// What a filing sends: the columns of a return, nothing the page keeps for itself.
const COLUMNS = ['branch_id', 'sale_id', 'item_name', 'quantity', 'return_amount', 'reason', 'restock', 'item_type', 'status'];
function returnBody(record) {
  const body = {};
  for (const c of COLUMNS) if (record?.[c] !== undefined) body[c] = record[c];
  body.status = 'pending';
  return body;
}

export const dbReturns = {
  /**
   * The branch's returns, newest first, with the ones filed on this device
   * that still wait to be sent; the cached rows when the server does not answer.
   */
  async fetchAll(branchId) {
    if (isMissingId(branchId)) return [];
    try {
      const result = await withTimeout(supabase.from(TABLE).select('*').eq('branch_id', branchId)
        .order('created_at', { ascending: false }), READ_MS, 'fetchReturns');
      const rows = unwrapResult(result, 'fetchReturns') ?? [];
      if (rows.length) void cacheLocalItems(TABLE, rows);
      const sent = new Set(rows.map((r) => String(r.id)));
      const waiting = (await getLocalItems(TABLE, (r) => ofBranch(branchId)(r) && isWaiting(r))).filter((r) => !sent.has(String(r.id)));
      return [...waiting, ...rows].sort(newestFirst);
    } catch (err) {
      console.warn('[dbReturns] fetchAll error, falling back to localDb:', err?.message ?? err);
      return (await getLocalItems(TABLE, ofBranch(branchId))).sort(newestFirst);
    }
  },

  /** Every return of the owner's branches with the branch's name, newest first (the approval queue). */
  async fetchForOwner(ownerId) {
    if (isMissingId(ownerId)) return [];
    try {
      const result = await withTimeout(supabase.from(TABLE).select('*, branches(name)').eq('owner_id', ownerId)
        .order('created_at', { ascending: false }), LIST_MS, 'fetchOwnerReturns');
      const rows = unwrapResult(result, 'fetchOwnerReturns') ?? [];
      if (rows.length) void cacheLocalItems(TABLE, rows.map(({ branches: _b, ...r }) => r));
      return rows;
    } catch (err) {
      console.warn('[dbReturns] fetchForOwner error, falling back to localDb:', err?.message ?? err);
      return (await getLocalItems(TABLE, (r) => String(r?.owner_id) === String(ownerId))).sort(newestFirst);
    }
  },

  /**
   * Files a return and answers the stored row. When the server cannot be
   * reached the return is kept on this device under its id and queued
   * (sync_status "PENDING"); a refusal by the server (a refund of 0, no
   * right) is raised, since its replay would be refused as well.
   */
  async create(record, clientId = null) {
    const id = isValidUUID(String(clientId ?? '')) ? String(clientId) : generateClientUUID();
    const body = { ...returnBody(record), id };
    let result;
    try {
      result = await withTimeout(supabase.from(TABLE).insert(body).select().single(), WRITE_MS, 'createReturn');
    } catch (err) {
      result = { error: err };
    }
    if (!result?.error) {
      const stored = { ...result.data, sync_status: 'SYNCED' };
      void upsertLocalItem(TABLE, stored);
      announceMutation(TABLE, 'INSERT', stored);
      return stored;
    }
    if (failureKind(result.error instanceof Error ? result.error : result) === 'refused') {
      unwrapResult(result, 'createReturn');
    }
    console.warn('[dbReturns.create] Cloud write failed or offline, saving locally to sync queue:', result.error?.message ?? result.error);
    const now = new Date().toISOString();
    const local = { ...body, owner_id: scopeIdentity().ownerId ?? null, created_at: now, updated_at: now, sync_status: 'PENDING' };
    await upsertLocalItem(TABLE, local);
    await addToSyncQueue({
      operation_id: id, operation_type: 'CREATE_RETURN', entity_type: TABLE, entity_id: id,
      payload: body, created_at: now, status: 'PENDING', attempt_count: 0, last_error: null,
    });
    announceMutation(TABLE, 'INSERT', local);
    return local;
  },

  /** Withdraws a return (the server lets a branch withdraw only a pending one). */
  async delete(id) {
    if (isMissingId(id)) return 0;
    const result = await withTimeout(supabase.from(TABLE).delete().eq('id', id).select('id'), READ_MS, 'deleteReturn');
    const gone = unwrapResult(result, 'deleteReturn') ?? [];
    if (!gone.length) throw Object.assign(new Error('This return can no longer be cancelled.'), { code: 'ORV_NOT_DELETED' });
    await removeLocalItems(TABLE, [String(id)]);
    announceMutation(TABLE, 'DELETE', { id, branch_id: scopeIdentity().branchId ?? null });
    return 1;
  },

  /**
   * The owner's decision ("approved" or "rejected") on the version of the
   * return the owner read (its updated_at). Answers the row as decided; a
   * return decided before is answered unchanged.
   */
  async decide(id, status, version) {
    const result = await withTimeout(supabase.rpc('decide_return', { p_return_id: id, p_status: status, p_version: version ?? null }),
      LIST_MS, 'decideReturn');
    const row = unwrapResult(result, 'decideReturn');
    void upsertLocalItem(TABLE, row);
    announceMutation(TABLE, 'UPDATE', row);
    return row;
  },
};
