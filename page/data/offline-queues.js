// The offline sale queue and the offline operation queue: what a branch
// records while the connection is down, kept in the persistent key-value
// store and replayed when it returns.
//
// Nothing lost: a record is written to the store before anything else waits,
// and it leaves the store only once the server has answered for it.
// Nothing doubled: a record's id is a UUID made when it was first attempted,
// and every replay sends that same id (`p_client_tx_id` for sales and
// expenses, the row `id` for other creations); the server answers a repeated
// id with the row it already has.
// Records carry the user and owner that made them and are replayed, counted
// and shown only under that identity.
import { failureKind, isFinalSaleRefusal } from './failure-kind.js';
import { createSaleParams, localSaleRow, stockLines, momentOf } from './sale-recording.js';
import { emitNotice, emitQueueChange } from './sync-events.js';

export const SALES_KEY = 'orv_offline_sales_queue';
export const REJECTED_SALES_KEY = 'orv_rejected_sales_queue';
export const OPS_KEY = 'orv_offline_ops_queue';
export const REJECTED_OPS_KEY = 'orv_rejected_ops_queue';
export const MAX_REFUSALS = 5;

// Entity types an operation may carry, with the local store each mirrors into.
export const OPERATION_TYPES = ['customers', 'expenses', 'inventory', 'notes', 'loans', 'staff', 'suppliers'];

const sameId = (a, b) => String(a ?? '').toLowerCase() === String(b ?? '').toLowerCase();
const present = (v) => v !== null && v !== undefined && String(v) !== '' && String(v) !== 'null' && String(v) !== 'undefined';

/** Whether a queued record belongs to the identity `who` ({ userId, ownerId, branchId, branchIds }). */
export function belongsTo(record, who) {
  if (!who || !present(who.userId)) return false;
  if (present(record?.user_id)) {
    if (!sameId(record.user_id, who.userId)) return false;
    return !present(record.owner_id) || !present(who.ownerId) || sameId(record.owner_id, who.ownerId);
  }
  // Records from before identities were kept: only within the signed-in scope.
  const branch = record?.branch_id ?? record?.payload?.branch_id;
  if (!present(branch)) return false;
  if (present(who.branchId)) return sameId(branch, who.branchId);
  return (who.branchIds ?? []).some((b) => sameId(b, branch));
}

/**
 * @param deps.store      persistent key-value store ({ getJSON, set })
 * @param deps.local      the local cache (createLocalDb() result)
 * @param deps.callCreateSale (params) => Promise<{ data, error, status }>  may throw
 * @param deps.sendOperation  (record) => Promise<{ data, error, status }>  may throw
 * @param deps.identity   () => Promise<{ userId, ownerId, branchId, branchIds }> from the live session
 * @param deps.isOnline   () => boolean
 * @param deps.newId      () => a new UUID
 */
export function createOfflineQueues({ store, local, callCreateSale, sendOperation, identity, isOnline, newId, now = () => Date.now() }) {
  const read = (key) => { const v = store.getJSON(key); return Array.isArray(v) ? v : []; };
  const write = (key, list) => { store.set(key, JSON.stringify(list)); emitQueueChange(); };
  // Read-modify-write in one synchronous step: records queued while a replay
  // awaits the server are never overwritten.
  const update = (key, fn) => { const next = fn(read(key)); write(key, next); return next; };

  // --- queueing -----------------------------------------------------------

  async function queueOfflineSale(draft, who, { mirrorStock = true } = {}) {
    const at = now();
    const txId = present(draft?.client_tx_id) ? String(draft.client_tx_id) : newId();
    const record = {
      ...draft,
      id: txId,
      client_tx_id: txId,
      branch_id: draft?.branch_id ?? who?.branchId ?? null,
      user_id: who?.userId ?? null,
      owner_id: who?.ownerId ?? null,
      // the moment of the sale itself, which the replay sends with it
      created_at: momentOf(draft?.created_at) ?? new Date(at).toISOString(),
      queued_at: at,
      sync_status: 'LOCAL_PENDING',
      attempt_count: 0,
      local_deductions: [],
    };
    // A sale already waiting under this id is the same sale (a retried submit).
    let duplicate = false;
    const list = update(SALES_KEY, (l) => {
      if (l.some((r) => sameId(r.client_tx_id, txId))) { duplicate = true; return l; }
      return [...l, record];
    });
    if (duplicate) return list.find((r) => sameId(r.client_tx_id, txId));

    try {
      await local.upsertLocalItem('sales', localSaleRow(draft, {
        id: txId, branchId: record.branch_id, clientTxId: txId, syncStatus: 'LOCAL_PENDING',
      }));
    } catch (err) { console.warn('[OfflineQueue] LocalDB mirror warning:', err?.message ?? err); }
    // The cached stock follows the sale at once; what was taken is kept on
    // the record so a final refusal can give exactly that back.
    const taken = [];
    for (const line of mirrorStock ? stockLines(draft) : []) {
      const row = await local.updateLocalItem('inventory', line.id, (item) => {
        const before = Number(item.quantity) || 0;
        const after = Math.max(0, before - line.qty);
        taken.push({ id: line.id, qty: before - after });
        return { ...item, quantity: after };
      });
      if (!row) console.info('[OfflineQueue] Local stock deduction notice: item not cached', line.id);
    }
    if (taken.length) update(SALES_KEY, (l) => l.map((r) => (r.id === txId ? { ...r, local_deductions: taken } : r)));
    const pending = read(SALES_KEY).filter((r) => belongsTo(r, who)).length;
    emitNotice('sale_queued', { record, pending });
    return record;
  }

  async function queueOfflineOperation(entityType, payload, who) {
    const at = now();
    const id = present(payload?.id) ? String(payload.id) : newId();
    const record = {
      id,
      client_tx_id: id,
      entityType,
      payload: { ...payload },
      user_id: who?.userId ?? null,
      owner_id: who?.ownerId ?? null,
      branch_id: payload?.branch_id ?? who?.branchId ?? null,
      created_at: momentOf(payload?.created_at) ?? new Date(at).toISOString(),
      queued_at: at,
      sync_status: 'LOCAL_PENDING',
      attempt_count: 0,
    };
    update(OPS_KEY, (l) => (l.some((r) => r.id === id) ? l : [...l, record]));
    if (local.hasStore(entityType)) {
      await local.upsertLocalItem(entityType, {
        id, client_tx_id: id, branch_id: record.branch_id, created_at: record.created_at, sync_status: 'LOCAL_PENDING', ...payload,
      });
    }
    emitNotice('op_queued', { record });
    return record;
  }

  // --- replay ---------------------------------------------------------------

  /** Entries a closed page left "SYNCING" count as waiting again. */
  function recoverInterrupted() {
    let n = 0;
    for (const key of [SALES_KEY, OPS_KEY]) {
      const list = read(key);
      if (!list.some((r) => r.sync_status === 'SYNCING')) continue;
      update(key, (l) => l.map((r) => (r.sync_status === 'SYNCING' ? (n++, { ...r, sync_status: 'LOCAL_PENDING' }) : r)));
    }
    return n;
  }

  async function undoLocalSale(record) {
    await local.deleteLocalItem('sales', record.id);
    for (const line of record.local_deductions ?? []) {
      await local.updateLocalItem('inventory', line.id, (item) => ({ ...item, quantity: (Number(item.quantity) || 0) + line.qty }));
    }
  }

  async function sendSale(record) {
    try {
      const result = await callCreateSale(createSaleParams(record, record.branch_id, record.client_tx_id));
      if (!result?.error) return { outcome: 'accepted', row: Array.isArray(result?.data) ? result.data[0] : result?.data };
      const kind = failureKind(result);
      return { outcome: kind, error: Object.assign(Object(result.error), { status: Number(result.status) || 0 }) };
    } catch (err) {
      return { outcome: failureKind(err), error: err };
    }
  }

  let salesRun = null;
  function syncOfflineSales() {
    if (!salesRun) salesRun = replaySales().finally(() => { salesRun = null; });
    return salesRun;
  }

  async function replaySales() {
    const summary = { accepted: 0, rejected: 0, kept: 0 };
    if (!read(SALES_KEY).length) return summary;
    if (!isOnline()) { emitNotice('offline'); return summary; }
    let who;
    try { who = await identity(); } catch (err) {
      console.warn('[OfflineSync] Session check error:', err?.message ?? err);
      return summary;
    }
    if (!who?.userId) { emitNotice('session_expired'); return summary; }
    const mine = read(SALES_KEY).filter((r) => belongsTo(r, who));
    if (!mine.length) return summary;
    emitNotice('syncing', { count: mine.length });

    // The store is written in batches: a record the server accepted but that
    // is still listed after a crash is sent again and answered with the
    // sale the server already has.
    const done = new Set();
    const changed = new Map();
    const flush = () => {
      if (!done.size && !changed.size) return;
      update(SALES_KEY, (l) => l.filter((r) => !done.has(r.id)).map((r) => (changed.has(r.id) ? { ...r, ...changed.get(r.id) } : r)));
      done.clear(); changed.clear();
    };
    let sinceFlush = 0;
    for (const record of mine) {
      if (!isOnline()) break;
      const outcome = await sendSale({ ...record, sync_status: 'SYNCING' });
      if (outcome.outcome === 'accepted') {
        const row = outcome.row ?? null;
        const serverId = row?.id ?? record.client_tx_id;
        if (!sameId(serverId, record.id)) await local.deleteLocalItem('sales', record.id);
        await local.upsertLocalItem('sales', localSaleRow(record, {
          id: serverId, branchId: record.branch_id, clientTxId: record.client_tx_id, serverRow: row, syncStatus: 'SYNCED',
        }));
        done.add(record.id);
        summary.accepted++;
      } else if (outcome.outcome === 'refused') {
        const message = String(outcome.error?.message ?? outcome.error ?? '');
        console.warn('[OfflineSync] Server returned error for sale:', message);
        const attempts = (record.attempt_count ?? 0) + 1;
        if (isFinalSaleRefusal(message) || attempts >= MAX_REFUSALS) {
          const rejected = { ...record, attempt_count: attempts, sync_status: 'SERVER_REJECTED', reject_reason: message, rejected_at: new Date(now()).toISOString() };
          update(REJECTED_SALES_KEY, (l) => [...l, rejected]);
          done.add(record.id);
          flush();
          await undoLocalSale(record);
          summary.rejected++;
          emitNotice('sale_rejected', { record: rejected, reason: message });
        } else {
          changed.set(record.id, { attempt_count: attempts, last_error: message, sync_status: 'LOCAL_PENDING' });
          summary.kept++;
        }
      } else {
        console.warn('[OfflineSync] Transient error syncing sale:', outcome.error?.message ?? outcome.error);
        changed.set(record.id, { last_error: String(outcome.error?.message ?? outcome.error ?? ''), sync_status: 'LOCAL_PENDING' });
        summary.kept++;
        // No connection: the rest would only time out one by one. A server
        // fault on one record (5xx) does not hold back the others.
        if (!outcome.error?.status) break;
      }
      if (++sinceFlush >= 50) { flush(); sinceFlush = 0; }
    }
    flush();
    if (summary.accepted) emitNotice('sales_synced', { count: summary.accepted });
    if (summary.rejected) emitNotice('sales_rejected', { count: summary.rejected });
    return summary;
  }

  let opsRun = null;
  function syncOfflineOperations() {
    if (!opsRun) opsRun = replayOperations().finally(() => { opsRun = null; });
    return opsRun;
  }

  async function replayOperations() {
    const summary = { synced: 0, rejected: 0, kept: 0, dropped: 0 };
    if (!read(OPS_KEY).length || !isOnline()) return summary;
    let who;
    try { who = await identity(); } catch { return summary; }
    if (!who?.userId) return summary;
    for (const record of read(OPS_KEY).filter((r) => belongsTo(r, who))) {
      if (!isOnline()) break;
      if (!OPERATION_TYPES.includes(record.entityType)) {
        console.warn('[OfflineSync] Unhandled entity type:', record.entityType);
        update(OPS_KEY, (l) => l.filter((r) => r.id !== record.id));
        summary.dropped++;
        continue;
      }
      let result;
      try { result = await sendOperation(record); } catch (err) { result = { error: err }; }
      if (!result?.error) {
        const row = Array.isArray(result?.data) ? result.data[0] : result?.data;
        if (local.hasStore(record.entityType)) {
          if (row?.id && !sameId(row.id, record.id)) await local.deleteLocalItem(record.entityType, record.id);
          if (row?.id) await local.upsertLocalItem(record.entityType, { ...row, sync_status: 'SYNCED' });
        }
        update(OPS_KEY, (l) => l.filter((r) => r.id !== record.id));
        summary.synced++;
        continue;
      }
      const message = String(result.error?.message ?? result.error ?? '');
      console.warn(`[OfflineSync] Error syncing ${record.entityType}:`, message);
      const refused = failureKind(result.error instanceof Error ? result.error : result) === 'refused';
      const attempts = (record.attempt_count ?? 0) + (refused ? 1 : 0);
      if (refused && attempts >= MAX_REFUSALS) {
        const rejected = { ...record, attempt_count: attempts, sync_status: 'SERVER_REJECTED', reject_reason: message, rejected_at: new Date(now()).toISOString() };
        update(REJECTED_OPS_KEY, (l) => [...l, rejected]);
        update(OPS_KEY, (l) => l.filter((r) => r.id !== record.id));
        if (local.hasStore(record.entityType)) await local.deleteLocalItem(record.entityType, record.id);
        summary.rejected++;
        emitNotice('op_rejected', { record: rejected, reason: message });
      } else {
        update(OPS_KEY, (l) => l.map((r) => (r.id === record.id ? { ...r, attempt_count: attempts, last_error: message, sync_status: 'LOCAL_PENDING' } : r)));
        summary.kept++;
      }
    }
    if (summary.synced) emitNotice('ops_synced', { count: summary.synced });
    return summary;
  }

  let allRun = null;
  /** Operations first (a sale may name a customer created offline), then sales; one run at a time. */
  function syncAllOfflineData() {
    if (!allRun) {
      allRun = (async () => {
        const ops = await syncOfflineOperations();
        const sales = await syncOfflineSales();
        return { ops, sales };
      })().finally(() => { allRun = null; });
    }
    return allRun;
  }

  /** Lowers freshly pulled cached items again by what waiting sales took from them. */
  async function reapplyPendingDeductions(itemIds) {
    for (const record of read(SALES_KEY)) {
      for (const line of record.local_deductions ?? []) {
        if (!itemIds.has(String(line.id))) continue;
        await local.updateLocalItem('inventory', line.id, (item) => ({ ...item, quantity: Math.max(0, (Number(item.quantity) || 0) - line.qty) }));
      }
    }
  }

  /** The identity's own waiting records (another user's stay hidden). */
  const mineOf = (key, who) => read(key).filter((r) => belongsTo(r, who));

  return {
    queueOfflineSale, queueOfflineOperation, syncOfflineSales, syncOfflineOperations, syncAllOfflineData,
    recoverInterrupted, reapplyPendingDeductions,
    getOfflineQueue: (who) => mineOf(SALES_KEY, who),
    getOfflineOpsQueue: (who) => mineOf(OPS_KEY, who),
    getRejectedSales: (who) => mineOf(REJECTED_SALES_KEY, who),
    getRejectedOperations: (who) => mineOf(REJECTED_OPS_KEY, who),
    isReplaying: () => Boolean(allRun || salesRun || opsRun),
  };
}
