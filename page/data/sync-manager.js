// The synchronisation manager: sends the creations repositories could not
// deliver (the `sync_queue` store) and keeps the local cache close to the
// server (reconciliation). Also builds the data-mutation announcement every
// repository sends after a change.
//
// Reconciliation pulls by the server-maintained `updated_at` (a trigger sets
// it on every insert and change, from the server clock), so rows created
// elsewhere while this device was offline, changed rows and, through the
// `tombstones` feed, deleted rows all arrive. The cursor is the newest
// server time seen, read again with a 30-second overlap because a row's time
// is taken before its transaction commits.
import { failureKind } from './failure-kind.js';
import { belongsTo } from './offline-queues.js';
import { emitSyncActivity, emitQueueChange } from './sync-events.js';
import { isValidUUID, withTimeout, syncLogger, NIL_UUID } from './repo-helpers.js';
import { centralItemArgs } from './central-stock-rules.js';

export const MAX_ATTEMPTS = 5;
export const RECONCILE_GAP_MS = 3000;
export const RECONCILE_EVERY_MS = 60000;
export const CURSOR_OVERLAP_MS = 30000;
export const PAGE_ROWS = 500;
const MAX_PAGES = 40;
const SEND_LIMIT_MS = 15000;

// Reconciled tables in order; `owner` tables are not read by branch managers.
export const RECONCILED = [
  { table: 'sales', scope: 'branch' },
  { table: 'expenses', scope: 'branch' },
  { table: 'inventory', scope: 'branch' },
  { table: 'central_inventory', scope: 'owner', ownerOnly: true },
  { table: 'tasks', scope: 'branch' },
  { table: 'requests', scope: 'branch', ownerScope: 'owner' },
  { table: 'branches', scope: 'branches', ownerOnly: true },
  { table: 'customers', scope: 'branch' },
  { table: 'staff', scope: 'owner', ownerOnly: true },
  { table: 'stock_movements', scope: 'owner', ownerOnly: true },
  { table: 'capital_accounts', scope: 'owner', ownerOnly: true },
  { table: 'business_assets', scope: 'owner', ownerOnly: true },
  { table: 'business_loans', scope: 'owner', ownerOnly: true },
  { table: 'loans', scope: 'branch' },
];

// Creations queued by the write-through pattern that are plain inserts.
const INSERT_TABLE = {
  CREATE_CUSTOMER: 'customers', CREATE_SUPPLIER: 'suppliers', CREATE_INVENTORY: 'inventory', CREATE_CENTRAL_ITEM: 'central_inventory',
  CREATE_LOAN: 'loans', CREATE_TRANSFER: 'stock_transfers', CREATE_RETURN: 'product_returns',
  CREATE_CAPITAL_TX: 'capital_transactions', CREATE_REQUEST: 'requests',
};

// Creations replayed through what made them first, under the id they were
// made with: a second replay of one the server already holds is answered
// with that row and changes no money again. `table` is the local store the
// answer confirms (none when the answer is not a row of one).
const insertOnce = (table) => async (client, payload, id) => {
  const sent = await client.from(table).upsert({ ...payload, id }, { onConflict: 'id', ignoreDuplicates: true });
  if (sent.error) return sent;
  return client.from(table).select('*').eq('id', id).single();
};
const REPLAYED = {
  CREATE_CAPITAL_ACCOUNT: insertOnce('capital_accounts'),
  CREATE_BUSINESS_LOAN: insertOnce('business_loans'),
  // the registration draws a funded cost; a registered id is skipped
  CREATE_ASSET: (client, payload, id) => client.rpc('register_business_assets', { p_assets: [{ ...payload, id }] }),
  ADJUST_CAPITAL_BALANCE: (client, payload, id) => client.rpc('adjust_capital_balance', { ...payload, p_movement_id: id }),
  LOAN_REPAYMENT: (client, payload, id) => client.rpc('record_loan_repayment', { ...payload, p_id: id }),
  LOG_ASSET_MAINTENANCE: (client, payload, id) => client.rpc('log_asset_maintenance', { ...payload, p_id: id }),
};
const CONFIRMED_TABLE = { CREATE_CAPITAL_ACCOUNT: 'capital_accounts', CREATE_BUSINESS_LOAN: 'business_loans', CREATE_ASSET: 'business_assets' };

export function isDeletedRow(row) {
  return row?.status === 'deleted' || row?.is_deleted === true || (row?.deleted_at != null && String(row.deleted_at) !== '');
}

function withoutLocalFields(payload) {
  const { sync_status: _s, ...rest } = payload ?? {};
  return rest;
}

/**
 * @param deps.client    the backend client (supabase-js)
 * @param deps.local     the local cache (createLocalDb() result)
 * @param deps.identity  () => Promise<{ userId, ownerId, branchId, branchIds }>  from the live session
 * @param deps.getState  () => the application state (role, ownerId, branchId, branches, profile, branchProfile)
 * @param deps.isOnline  () => boolean
 * @param deps.queues    the offline queues (createOfflineQueues() result), optional
 */
export function createSyncManager({ client, local, identity, getState, isOnline, queues = null, now = () => Date.now() }) {
  let queueRun = null;
  let reconciling = false;
  let lastReconcileStart = -Infinity;
  let broadcaster = null;
  const changeListeners = new Set();

  // --- the sync queue -------------------------------------------------------

  async function addToSyncQueue(entry) {
    let who = null;
    try { who = await identity(); } catch { /* tagged with what the state knows */ }
    const st = getState();
    const tagged = {
      attempt_count: 0, last_error: null, status: 'PENDING', created_at: new Date(now()).toISOString(),
      ...entry,
      user_id: entry?.user_id ?? who?.userId ?? st.currentUserUuid ?? null,
      owner_id: entry?.owner_id ?? who?.ownerId ?? st.ownerId ?? null,
    };
    const key = await local.queue.add(tagged);
    emitQueueChange();
    return key;
  }

  async function sendEntry(entry) {
    const payload = withoutLocalFields(entry.payload);
    const kind = entry.operation_type;
    if (kind === 'CREATE_EXPENSE') {
      return client.rpc('create_expense', {
        p_branch_id: payload.branch_id, p_category: payload.category, p_description: payload.description ?? null,
        p_amount: Number(payload.amount) || 0, p_client_tx_id: entry.operation_id,
        // when the expense was made, not when the queue reached the server
        p_created_at: payload.created_at ?? entry.created_at ?? null,
      });
    }
    if (kind === 'CREATE_CUSTOMER') {
      // Through the same procedure as the form: the id made at the first
      // attempt makes a creation whose answer was lost one customer.
      return client.rpc('create_customer', {
        p_branch_id: payload.branch_id, p_name: payload.name, p_phone: payload.phone ?? null,
        p_email: payload.email ?? null, p_address: payload.address ?? null, p_client_tx_id: entry.entity_id,
      });
    }
    if (kind === 'CREATE_LOAN') {
      return client.rpc('create_loan', {
        p_branch_id: payload.branch_id, p_type: payload.type ?? null, p_party: payload.party ?? null,
        p_amount: Number(payload.amount), p_notes: payload.notes ?? null, p_client_tx_id: entry.entity_id,
      });
    }
    if (kind === 'UPDATE_REQUEST') {
      return client.from('requests').update(payload).eq('id', entry.entity_id).select().maybeSingle();
    }
    if (kind === 'CREATE_CENTRAL_ITEM') {
      // The registration is one procedure (stock, linked branch items, its
      // capital drawing); the same id makes a second replay a no-op.
      const made = await client.rpc('create_central_item', centralItemArgs(payload, entry.entity_id));
      if (made.error) return made;
      return client.from('central_inventory').select('*').eq('id', entry.entity_id).single();
    }
    const replay = REPLAYED[kind];
    if (replay) return replay(client, payload, entry.entity_id);
    const table = INSERT_TABLE[kind];
    if (!table) return { error: { message: `unknown operation ${kind}`, code: 'ORV01' }, status: 400 };
    // The id made when the row was first attempted: a creation whose first
    // answer was lost is answered with the row the server already holds.
    const row = { ...payload, id: entry.entity_id };
    if (!row.created_at && entry.created_at) row.created_at = entry.created_at;
    let result = await client.from(table).insert(row).select().single();
    if (result.error && kind === 'CREATE_INVENTORY' && /column/i.test(String(result.error.message))) {
      const { unit: _u, retail_price: _r, wholesale_price: _w, ...plain } = row;
      result = await client.from(table).insert(plain).select().single();
    }
    return result;
  }

  async function confirmLocally(entry, stored) {
    const kind = entry.operation_type;
    if (REPLAYED[kind] && !CONFIRMED_TABLE[kind]) return;
    const table = kind === 'CREATE_EXPENSE' ? 'expenses' : (INSERT_TABLE[kind] ?? CONFIRMED_TABLE[kind] ?? entry.entity_type);
    if (!table || !local.hasStore(table)) return;
    if (stored?.id && String(stored.id) !== String(entry.entity_id)) await local.deleteLocalItem(table, entry.entity_id);
    if (stored?.id) await local.upsertLocalItem(table, { ...stored, sync_status: 'SYNCED' });
  }

  function processPendingQueue() {
    if (!queueRun) queueRun = runQueue().finally(() => { queueRun = null; emitQueueChange(); });
    return queueRun;
  }

  async function runQueue() {
    const summary = { confirmed: 0, rejected: 0, kept: 0 };
    if (!isOnline()) return summary;
    try {
      const who = await identity();
      if (!who?.userId) return summary;
      const pending = (await local.queue.byStatus('PENDING')).filter((e) => belongsTo(e, who));
      if (!pending.length) return summary;
      emitSyncActivity('working');
      syncLogger.log('sync', `Processing ${pending.length} queued mutations...`);
      for (const original of pending) {
        if (!isOnline()) break;
        let entry = { ...original, status: 'SYNCING' };
        await local.queue.put(entry);
        let result;
        try { result = await withTimeout(sendEntry(entry), SEND_LIMIT_MS, entry.operation_type); } catch (err) { result = { error: err }; }
        if (!result?.error) {
          await confirmLocally(entry, Array.isArray(result.data) ? result.data[0] : result.data);
          await local.queue.put({ ...entry, status: 'CONFIRMED', last_error: null });
          summary.confirmed++;
          continue;
        }
        const message = String(result.error?.message ?? result.error);
        syncLogger.warn('sync', `Failed op ${entry.id}`, message);
        if (/invalid input syntax for type uuid/i.test(message) && entry.payload?.supplier_id && !isValidUUID(String(entry.payload.supplier_id))) {
          // A bad supplier reference costs no attempt: it is dropped and the creation retried.
          entry = { ...entry, status: 'PENDING', payload: { ...entry.payload, supplier_id: null }, last_error: message };
          await local.queue.put(entry);
          summary.kept++;
          continue;
        }
        const refused = failureKind(result.error instanceof Error ? result.error : result) === 'refused';
        const attempts = (entry.attempt_count ?? 0) + (refused ? 1 : 0);
        const status = refused && attempts >= MAX_ATTEMPTS ? 'REJECTED' : 'PENDING';
        await local.queue.put({ ...entry, attempt_count: attempts, status, last_error: message });
        if (status === 'REJECTED') summary.rejected++; else summary.kept++;
        if (!refused && !result.status) break; // the connection is gone; the rest waits
      }
      emitSyncActivity('idle');
    } catch (err) {
      syncLogger.error('sync', 'Queue run error', err);
      emitSyncActivity('failed');
    }
    return summary;
  }

  // --- reconciliation ---------------------------------------------------------

  function scopeOf(st) {
    const branchIds = (Array.isArray(st.branches) ? st.branches : []).map((b) => b?.id).filter(Boolean).map(String);
    return {
      role: st.role,
      ownerId: st.ownerId ?? st.profile?.id ?? null,
      branchId: st.branchId ?? st.branchProfile?.id ?? null,
      branchIds,
    };
  }

  function scoped(query, spec, sc) {
    if (sc.role === 'sysadmin') return query;
    if (sc.role === 'branch') {
      if (spec.scope === 'branches') return query.eq('id', sc.branchId);
      return query.eq('branch_id', sc.branchId);
    }
    const level = spec.ownerScope ?? spec.scope;
    if (level === 'owner' || level === 'branches') return query.eq('owner_id', sc.ownerId);
    return sc.branchIds.length ? query.in('branch_id', sc.branchIds) : query.eq('branch_id', NIL_UUID);
  }

  async function pullTable(spec, sc, forceFull) {
    const meta = forceFull ? null : await local.getSyncMetadata(spec.table);
    const cursor = meta?.last_server_cursor ? Date.parse(meta.last_server_cursor) : NaN;
    const since = Number.isFinite(cursor) ? new Date(cursor - CURSOR_OVERLAP_MS).toISOString() : null;
    let newest = meta?.last_server_cursor ?? null;
    let applied = 0;
    let deleted = 0;
    const ids = [];
    for (let pageNo = 0; pageNo < MAX_PAGES; pageNo++) {
      let q = scoped(client.from(spec.table).select('*'), spec, sc);
      if (since) q = q.gte('updated_at', since);
      q = q.order('updated_at', { ascending: true }).order('id', { ascending: true })
        .range(pageNo * PAGE_ROWS, pageNo * PAGE_ROWS + PAGE_ROWS - 1);
      const { data, error } = await withTimeout(q, 15000, `reconcile ${spec.table}`);
      if (error) throw error;
      const rows = data ?? [];
      const gone = rows.filter(isDeletedRow);
      const kept = rows.filter((r) => !isDeletedRow(r));
      if (gone.length) await local.bulkDeleteLocalItems(spec.table, gone.map((r) => r.id));
      if (kept.length) await local.cacheLocalItems(spec.table, kept);
      applied += kept.length;
      deleted += gone.length;
      for (const r of kept) ids.push(String(r.id));
      for (const r of rows) if (r.updated_at && (!newest || Date.parse(r.updated_at) > Date.parse(newest))) newest = r.updated_at;
      if (rows.length < PAGE_ROWS) break;
    }
    await local.setSyncMetadata(spec.table, 'SYNCED', null, newest);
    return { applied, deleted, ids };
  }

  // Deletions are never pulled again in full: even a forced run goes on from
  // the stored cursor, or a full pull would leave deleted rows cached.
  async function pullTombstones(tables) {
    const meta = await local.getSyncMetadata('tombstones');
    const cursor = meta?.last_server_cursor ? Date.parse(meta.last_server_cursor) : NaN;
    // Without a cursor there is nothing cached from before to drop: start now.
    if (!Number.isFinite(cursor)) {
      const { data, error } = await client.from('tombstones').select('deleted_at').order('deleted_at', { ascending: false }).limit(1);
      if (error) throw error;
      await local.setSyncMetadata('tombstones', 'SYNCED', null, data?.[0]?.deleted_at ?? new Date(now()).toISOString());
      return 0;
    }
    const since = new Date(cursor - CURSOR_OVERLAP_MS).toISOString();
    let newest = meta.last_server_cursor;
    let deleted = 0;
    for (let pageNo = 0; pageNo < MAX_PAGES; pageNo++) {
      const { data, error } = await client.from('tombstones').select('table_name, row_id, deleted_at')
        .in('table_name', tables).gte('deleted_at', since)
        .order('deleted_at', { ascending: true }).order('id', { ascending: true })
        .range(pageNo * PAGE_ROWS, pageNo * PAGE_ROWS + PAGE_ROWS - 1);
      if (error) throw error;
      const rows = data ?? [];
      const byTable = new Map();
      for (const t of rows) {
        if (!byTable.has(t.table_name)) byTable.set(t.table_name, []);
        byTable.get(t.table_name).push(t.row_id);
        if (Date.parse(t.deleted_at) > Date.parse(newest)) newest = t.deleted_at;
      }
      for (const [table, ids] of byTable) {
        if (local.hasStore(table)) { await local.bulkDeleteLocalItems(table, ids); deleted += ids.length; }
      }
      if (rows.length < PAGE_ROWS) break;
    }
    await local.setSyncMetadata('tombstones', 'SYNCED', null, newest);
    return deleted;
  }

  async function reconcile(forceFull = false, trigger = 'manual') {
    const st = getState();
    if (reconciling || !isOnline()) return null;
    if (!forceFull && now() - lastReconcileStart < RECONCILE_GAP_MS) return null;
    if (!st.role) return null;
    if (!st.ownerId && !st.branchId && st.role !== 'sysadmin') return null;
    reconciling = true;
    lastReconcileStart = now();
    emitSyncActivity('working');
    syncLogger.log('sync', `Started reconciliation (trigger: ${trigger}, forceFull: ${forceFull})`);
    const totals = { applied: 0, deleted: 0, errors: false };
    try {
      const sc = scopeOf(st);
      if (sc.role === 'owner' && !sc.branchIds.length) {
        const cached = await local.getLocalItems('branches', (b) => String(b?.owner_id) === String(sc.ownerId));
        sc.branchIds = cached.map((b) => String(b.id));
      }
      await local.scrubForeignTenantIndexedDBData({
        role: sc.role, ownerId: sc.ownerId, branchId: sc.branchId, branchIds: sc.branchIds,
        branchOwnerId: sc.role === 'branch' ? st.ownerId ?? st.branchProfile?.owner_id : null,
      });
      const specs = RECONCILED.filter((s) => !(s.ownerOnly && sc.role === 'branch') && local.hasStore(s.table));
      for (const spec of specs) {
        try {
          const r = await pullTable(spec, sc, forceFull);
          totals.applied += r.applied;
          totals.deleted += r.deleted;
          // Fresh server stock does not yet include sales still waiting here.
          if (spec.table === 'inventory' && r.ids.length && queues) await queues.reapplyPendingDeductions(new Set(r.ids));
        } catch (err) {
          syncLogger.warn('sync', `Query error for ${spec.table}:`, err?.message ?? err);
          await local.setSyncMetadata(spec.table, 'ERROR', err);
          totals.errors = true;
        }
      }
      try { totals.deleted += await pullTombstones(specs.map((s) => s.table)); } catch (err) {
        syncLogger.warn('sync', 'Query error for tombstones:', err?.message ?? err);
        totals.errors = true;
      }
      await processPendingQueue();
      syncLogger.log('sync', `Reconciliation finished. Applied ${totals.applied} updates, ${totals.deleted} deletions. Errors: ${totals.errors}`);
      emitSyncActivity(totals.errors ? 'failed' : 'idle');
      if (totals.applied || totals.deleted) notifyLocalDataChanged();
    } catch (err) {
      syncLogger.error('sync', 'Global reconciliation failed', err);
      emitSyncActivity('failed');
      totals.errors = true;
    } finally {
      reconciling = false;
    }
    return totals;
  }

  function notifyLocalDataChanged() {
    for (const fn of [...changeListeners]) {
      try { fn(); } catch (err) { console.warn('[SyncManager] change listener error:', err?.message ?? err); }
    }
  }

  // --- the announcement ---------------------------------------------------------

  function broadcastDataMutation(table, eventType = 'INSERT', row) {
    if (!table || !row) return undefined;
    const st = getState();
    const type = eventType || 'INSERT';
    const payload = {
      table,
      eventType: type,
      new: type === 'DELETE' ? null : row,
      old: type === 'DELETE' ? row : null,
      owner_id: st.ownerId ?? st.profile?.id ?? null,
      branch_id: st.branchId ?? row.branch_id ?? null,
      sender_role: st.role ?? null,
      timestamp: now(),
    };
    return broadcaster ? broadcaster('data_mutation', payload) : undefined;
  }

  return {
    addToSyncQueue, processPendingQueue, reconcile, notifyLocalDataChanged, broadcastDataMutation,
    /** The realtime module hands over its `broadcastSystemEvent` here. */
    provideBroadcaster(fn) { broadcaster = typeof fn === 'function' ? fn : null; },
    onLocalDataChanged(fn) { changeListeners.add(fn); return () => changeListeners.delete(fn); },
    isReconciling: () => reconciling,
    /** The identity's queue entries by status. */
    async queueCounts(who) {
      const all = (await local.queue.all()).filter((e) => belongsTo(e, who));
      const counts = { PENDING: 0, SYNCING: 0, CONFIRMED: 0, REJECTED: 0 };
      for (const e of all) counts[e.status] = (counts[e.status] ?? 0) + 1;
      return counts;
    },
  };
}
