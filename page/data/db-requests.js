// Requests from a branch to its owner (`requests`): approvals of what the
// branch may not do itself, restock requests, reports. The owner's approval
// is one server call (`approve_request`) that performs the request's action
// and marks it approved together, so it can never happen twice.
import { supabase } from './client.js';
import { withTimeout, unwrapResult, isMissingId } from './repo-helpers.js';
import {
  cacheLocalItems, getLocalItems, upsertLocalItem, removeLocalItems, addToSyncQueue, announceMutation,
} from './local-seam.js';
import { scopeIdentity } from './tenant.js';
import { requestRow } from './request-row.js';
import { failureKind } from './failure-kind.js';

const TABLE = 'requests';
const WRITE_MS = 3500;
const READ_MS = 7000;

const newestFirst = (a, b) => String(b?.created_at ?? '').localeCompare(String(a?.created_at ?? ''));

const isOnline = () => globalThis.navigator?.onLine !== false;

/** Raised when a request could not reach the owner; nothing was kept, the caller says so. */
export class RequestNotSentError extends Error {
  constructor(cause) {
    super('No connection: the request was not sent. Try again when you are back online.');
    this.name = 'RequestNotSentError';
    this.code = 'ORV_OFFLINE';
    this.cause = cause;
  }
}

/**
 * Keeps a request that could not reach the server, under its client id, and
 * queues it: the sync manager sends it when the connection is back, and the
 * server answers a repeat of that id with the request it already holds.
 * Raises RequestNotSentError when not even the local copy could be kept.
 */
async function keepForLater(body, cause) {
  const now = new Date().toISOString();
  const local = { ...body, created_at: now, updated_at: now, sync_status: 'PENDING' };
  try {
    await upsertLocalItem(TABLE, local);
    await addToSyncQueue({
      operation_id: body.id, operation_type: 'CREATE_REQUEST', entity_type: TABLE, entity_id: body.id,
      payload: body, created_at: now, status: 'PENDING', attempt_count: 0, last_error: null,
    });
  } catch (err) {
    throw new RequestNotSentError(cause ?? err);
  }
  return local;
}

/** Whether a request row is kept on this device, waiting to be sent. */
export const isWaitingToSend = (row) => row?.sync_status === 'PENDING';

export const dbRequests = {
  /**
   * Sends the request and returns the stored row. Offline, or when the
   * server cannot be reached, the request is kept on this device under its
   * client id and sent later; the row returned then says so
   * (sync_status "PENDING"). A refusal by the server is raised.
   */
  async add(row) {
    const body = requestRow(row, scopeIdentity());
    if (!isOnline()) return keepForLater(body, null);
    let result;
    try {
      result = await withTimeout(supabase.from(TABLE).insert(body).select().single(), WRITE_MS, 'addRequest');
    } catch (err) {
      return keepForLater(body, err);
    }
    if (result?.error && failureKind(result) === 'transient') return keepForLater(body, result.error);
    const stored = unwrapResult(result, 'addRequest');
    void upsertLocalItem(TABLE, stored);
    announceMutation(TABLE, 'INSERT', stored);
    return stored;
  },

  /** Every request of the owner with its branch's name, newest first; the cache when the server cannot answer. */
  async fetchAll(ownerId) {
    if (isMissingId(ownerId)) return [];
    try {
      const result = await withTimeout(
        supabase.from(TABLE).select('*, branches(name)').eq('owner_id', ownerId).order('created_at', { ascending: false }),
        READ_MS, 'fetchRequests');
      const rows = unwrapResult(result, 'fetchRequests') ?? [];
      if (rows.length) void cacheLocalItems(TABLE, rows);
      return rows;
    } catch (err) {
      console.warn('[dbRequests] fetchAll error, falling back to localDb:', err?.message ?? err);
      return (await getLocalItems(TABLE, (r) => String(r?.owner_id) === String(ownerId))).sort(newestFirst);
    }
  },

  /** How many of the owner's requests wait for a decision, counted on the server; null when it cannot answer. */
  async pendingCount(ownerId) {
    if (isMissingId(ownerId)) return 0;
    try {
      const result = await withTimeout(
        supabase.from(TABLE).select('id', { count: 'exact', head: true }).eq('owner_id', ownerId).eq('status', 'pending'),
        READ_MS, 'countPendingRequests');
      return result?.error ? null : Number(result.count) || 0;
    } catch {
      return null;
    }
  },

  /** The branch's own requests, newest first, with the ones still waiting on this device to be sent. */
  async fetchByBranch(branchId) {
    if (isMissingId(branchId)) return [];
    try {
      const result = await withTimeout(
        supabase.from(TABLE).select('*').eq('branch_id', branchId).order('created_at', { ascending: false }),
        READ_MS, 'fetchBranchRequests');
      const rows = unwrapResult(result, 'fetchBranchRequests') ?? [];
      if (rows.length) void cacheLocalItems(TABLE, rows);
      const sent = new Set(rows.map((r) => String(r.id)));
      const waiting = (await getLocalItems(TABLE, (r) => String(r?.branch_id) === String(branchId) && isWaitingToSend(r)))
        .filter((r) => !sent.has(String(r.id)));
      return [...waiting, ...rows].sort(newestFirst);
    } catch (err) {
      console.warn('[dbRequests] fetchByBranch error, falling back to localDb:', err?.message ?? err);
      return (await getLocalItems(TABLE, (r) => String(r?.branch_id) === String(branchId))).sort(newestFirst);
    }
  },

  /**
   * Changes the fields. A refusal by the server (a decided request, a
   * decision the caller may not write) is raised; a request that cannot
   * reach the server is queued and the change kept locally.
   */
  async update(id, fields = {}) {
    const patch = { ...fields };
    delete patch.id; delete patch.owner_id; delete patch.branch_id; delete patch.branches;
    const local = (await getLocalItems(TABLE, (r) => String(r?.id) === String(id)))[0];
    let result;
    try {
      result = await withTimeout(supabase.from(TABLE).update(patch).eq('id', id).select().single(), WRITE_MS, 'updateRequest');
    } catch (err) {
      result = { error: err };
    }
    if (result?.error && failureKind(result) === 'transient') {
      const now = new Date().toISOString();
      const kept = { ...(local ?? { id }), ...patch, updated_at: now };
      await upsertLocalItem(TABLE, kept);
      await addToSyncQueue({
        operation_id: `${id}:${now}`, operation_type: 'UPDATE_REQUEST', entity_type: TABLE, entity_id: id,
        payload: { id, ...patch }, created_at: now, status: 'PENDING', attempt_count: 0, last_error: null,
      });
      announceMutation(TABLE, 'UPDATE', kept);
      return kept;
    }
    const stored = unwrapResult(result, 'updateRequest');
    void upsertLocalItem(TABLE, stored);
    announceMutation(TABLE, 'UPDATE', stored);
    return stored;
  },

  async delete(id) {
    const result = await withTimeout(supabase.from(TABLE).delete().eq('id', id).select('id'), WRITE_MS, 'deleteRequest');
    const gone = unwrapResult(result, 'deleteRequest') ?? [];
    // Row-level security hides what may not be deleted: nothing deleted is a refusal.
    if (!gone.length) throw new Error('This request can no longer be changed.');
    void removeLocalItems(TABLE, [id]);
    announceMutation(TABLE, 'DELETE', { id });
  },

  /**
   * Approves the request and performs its action on the server, once.
   * Answers { performed, request, record }; performed is false when the
   * request had already been decided (on another device, or a second click).
   * `version` is the request's updated_at as the approver read it; the
   * server refuses a request that changed since.
   */
  async approve(id, response = null, version = null) {
    const result = await withTimeout(supabase.rpc('approve_request', { p_request_id: id, p_response: response, p_version: version }), 15000, 'approveRequest');
    const answer = unwrapResult(result, 'approveRequest') ?? {};
    if (answer.request) {
      void upsertLocalItem(TABLE, answer.request);
      announceMutation(TABLE, 'UPDATE', answer.request);
    }
    return answer;
  },
};
