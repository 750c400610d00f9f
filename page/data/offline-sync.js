// The page's one local cache, its offline queues and its synchronisation
// manager, wired to the backend client, the application state and the
// device's connection events; plugged into the repositories' seam so every
// repository reads from and writes through them.
import { clock, advanceClock } from './clock.js';
import Dexie from 'dexie';
import { supabase } from './client.js';
import { persist } from './storage.js';
import { scopeIdentity } from './tenant.js';
import { createLocalDb } from './local-db.js';
import { createOfflineQueues, belongsTo } from './offline-queues.js';
import { createSyncManager, RECONCILE_EVERY_MS } from './sync-manager.js';
import { provideLocalStore } from './local-seam.js';
import { failureKind } from './failure-kind.js';
import { createSaleParams, localSaleRow, stockLines, momentOf } from './sale-recording.js';
import { emitNotice, emitQueueChange } from './sync-events.js';
import { generateClientUUID, isValidUUID, withTimeout, unwrapResult } from './repo-helpers.js';

export const localDb = createLocalDb();

const isOnline = () => globalThis.navigator?.onLine !== false;

function branchIdsOf(st) {
  return (Array.isArray(st.branches) ? st.branches : []).map((b) => b?.id).filter(Boolean).map(String);
}

/** Who the state says is signed in (for counts and tags; no request). */
export function currentIdentity(st = scopeIdentity()) {
  if (!st.currentUserUuid || !st.role) return null;
  return {
    userId: st.currentUserUuid,
    ownerId: st.role === 'sysadmin' ? null : st.ownerId,
    branchId: st.role === 'branch' ? st.branchId : null,
    branchIds: branchIdsOf(st),
  };
}

/**
 * The identity requests will be sent under: the live session's user, and
 * only when it is the user the page shows (a session that changed under the
 * page replays nothing until the page has caught up).
 */
async function sessionIdentity() {
  const { data, error } = await supabase.auth.getSession();
  if (error) throw error;
  const user = data?.session?.user;
  if (!user) return null;
  const shown = currentIdentity();
  if (!shown || String(shown.userId).toLowerCase() !== String(user.id).toLowerCase()) return null;
  return shown;
}

export const offlineQueues = createOfflineQueues({
  store: persist,
  local: localDb,
  callCreateSale: (params) => withTimeout(supabase.rpc('create_sale', params).single(), 15000, 'create_sale'),
  sendOperation: (record) => sendOfflineOperation(record),
  identity: sessionIdentity,
  isOnline,
  newId: generateClientUUID,
});

export const syncManagerCore = createSyncManager({
  client: supabase,
  local: localDb,
  identity: sessionIdentity,
  getState: scopeIdentity,
  isOnline,
  queues: offlineQueues,
  now: clock.now,
});

// Replay of an offline operation. Repositories that own the entity register
// their own call; until they do, the creation is sent directly with the
// record's id, so a repeated send is answered with the row already stored.
const operationReplayers = new Map();
export function registerOperationReplayer(entityType, fn) { operationReplayers.set(entityType, fn); }

async function sendOfflineOperation(record) {
  const branch = record.payload?.branch_id ?? record.branch_id ?? scopeIdentity().branchId;
  const own = operationReplayers.get(record.entityType);
  if (own) return { data: await own(branch, { ...record.payload, id: record.id, client_tx_id: record.client_tx_id }) };
  if (record.entityType === 'expenses') {
    return withTimeout(supabase.rpc('create_expense', {
      p_branch_id: branch, p_category: record.payload?.category, p_description: record.payload?.description ?? null,
      p_amount: Number(record.payload?.amount) || 0, p_client_tx_id: record.client_tx_id,
      p_created_at: momentOf(record.payload?.created_at ?? record.created_at),
    }).single(), 15000, 'create_expense');
  }
  const { sync_status: _s, ...fields } = record.payload ?? {};
  // the moment it was made offline, not the moment it reached the server
  const row = { ...fields, id: record.id, created_at: momentOf(fields.created_at ?? record.created_at) ?? undefined };
  if (['customers', 'inventory', 'notes', 'loans'].includes(record.entityType) && branch) row.branch_id = branch;
  return withTimeout(supabase.from(record.entityType).insert(row).select().single(), 15000, `replay ${record.entityType}`);
}

// --- recording a sale ---------------------------------------------------------

/**
 * One `create_sale` call for the sale and its basket lines (the server lowers
 * every line's stock); the confirmed sale is cached and announced.
 */
export async function addSale(branchId, draft, clientTxId = null) {
  const txId = isValidUUID(String(clientTxId ?? '')) ? clientTxId : generateClientUUID();
  const result = await withTimeout(supabase.rpc('create_sale', createSaleParams(draft, branchId, txId)).single(), 15000, 'create_sale');
  const row = unwrapResult(result, 'create_sale');
  const local = localSaleRow(draft, { id: row?.id ?? txId, branchId, clientTxId: txId, serverRow: row, syncStatus: 'SYNCED' });
  await localDb.upsertLocalItem('sales', local);
  // The server has lowered the stock; the cached copy follows until the next pull.
  for (const line of stockLines(draft)) {
    await localDb.updateLocalItem('inventory', line.id, (item) => ({ ...item, quantity: Math.max(0, (Number(item.quantity) || 0) - line.qty) }));
  }
  syncManagerCore.broadcastDataMutation('sales', 'INSERT', local);
  return row;
}

/**
 * Records a sale now, or queues it when the device is offline or the
 * server cannot be reached. The client transaction id is made once, here,
 * and travels with the sale into the queue, so an attempt whose answer was
 * lost and its replay are one sale. A refusal by the server is raised.
 * Returns { queued: false, sale } or { queued: true, record }.
 */
export async function recordSale(input, branchId = input?.branch_id ?? scopeIdentity().branchId) {
  const txId = isValidUUID(String(input?.client_tx_id ?? '')) ? input.client_tx_id : generateClientUUID();
  // The moment of the sale, taken once: the first attempt and any replay send the same.
  const draft = { ...input, created_at: momentOf(input?.created_at) ?? new Date().toISOString() };
  const queue = () => offlineQueues.queueOfflineSale({ ...draft, client_tx_id: txId, branch_id: branchId }, currentIdentity())
    .then((record) => ({ queued: true, record }));
  if (!isOnline()) return queue();
  try {
    return { queued: false, sale: await addSale(branchId, draft, txId) };
  } catch (err) {
    const message = String(err?.message ?? err);
    if (!isOnline() || failureKind(err) === 'transient' || /fetch|network|offline|failed/i.test(message)) return queue();
    throw err;
  }
}

/** Queues a form's record for later (the entity's own id is kept when given). */
export function queueOfflineOperation(entityType, payload) {
  return offlineQueues.queueOfflineOperation(entityType, payload, currentIdentity());
}

export function queueOfflineSale(draft) {
  return offlineQueues.queueOfflineSale({ branch_id: scopeIdentity().branchId, ...draft }, currentIdentity());
}

// --- the older sale store --------------------------------------------------------

const LEGACY_DB = 'ORVANTA_OfflineDB';

/**
 * Sales left in the older store move into the offline sale queue (which
 * then sends them with every guard). Each gets its client id written back
 * first, so a move interrupted half-way cannot make a second sale.
 */
export async function drainLegacyOfflineDb() {
  try {
    if (!(await Dexie.exists(LEGACY_DB))) return 0;
    const who = currentIdentity();
    if (!who) return 0;
    const db = new Dexie(LEGACY_DB);
    db.version(1).stores({ failed_sales: 'id' });
    const rows = await db.table('failed_sales').toArray();
    let moved = 0;
    for (const row of rows) {
      if (!belongsTo({ branch_id: row.branch_id }, who)) continue;
      const txId = isValidUUID(String(row.client_tx_id ?? '')) ? row.client_tx_id : generateClientUUID();
      if (txId !== row.client_tx_id) await db.table('failed_sales').put({ ...row, client_tx_id: txId });
      const { id: _old, queued_at: _q, ...draft } = row;
      await offlineQueues.queueOfflineSale({ ...draft, client_tx_id: txId }, who, { mirrorStock: false });
      await db.table('failed_sales').delete(row.id);
      moved++;
    }
    db.close();
    if (moved) console.info(`[OfflineQueue] Moved ${moved} sale(s) from the older offline store into the sale queue.`);
    return moved;
  } catch (err) {
    console.warn('[OfflineQueue] Sync error:', err?.message ?? err);
    return 0;
  }
}

// --- triggers -----------------------------------------------------------------------

function mineWaiting() {
  const who = currentIdentity();
  if (!who) return 0;
  return offlineQueues.getOfflineQueue(who).length + offlineQueues.getOfflineOpsQueue(who).length;
}

/** Offline queues, then the sync queue; failures are logged only. */
export async function syncAllOfflineData() {
  await drainLegacyOfflineDb();
  const result = await offlineQueues.syncAllOfflineData();
  await syncManagerCore.processPendingQueue();
  if (result.sales.accepted || result.ops.synced) syncManagerCore.notifyLocalDataChanged();
  return result;
}

function quietly(label, p) {
  Promise.resolve(p).catch((err) => console.warn(`[OfflineQueue] ${label} notice:`, err?.message ?? err));
}

let started = false;
let ticker = null;
let identityTimer = null;

/** Starts the manager and the queues' triggers (once per page). */
// `onIdentityChange(listener)` is the shell's state listener: the data layer
// hears of sign-ins and branch changes through it without knowing the shell.
export function startOfflineSync({ onIdentityChange = () => {} } = {}) {
  if (started) return;
  started = true;
  console.info('SyncManager initialized with resilient incremental engine.');
  // What a closed page left half-sent is waiting again.
  offlineQueues.recoverInterrupted();
  quietly('Recovery', localDb.queue.recoverInterrupted().then(() => emitQueueChange()));
  quietly('Storage', globalThis.navigator?.storage?.persist?.().then((granted) => {
    if (granted) console.info('[OfflineQueue] Persistent storage granted.');
  }));

  const w = typeof window === 'undefined' ? null : window;
  const doc = typeof document === 'undefined' ? null : document;
  if (w?.addEventListener) {
    w.addEventListener('online', () => {
      quietly('Reconnection sync', syncAllOfflineData().then(() => syncManagerCore.reconcile(false, 'online_event')));
    });
    w.addEventListener('offline', () => emitNotice('offline'));
    const resume = (trigger) => {
      if (!isOnline()) return;
      if (mineWaiting()) quietly('Resume sync', syncAllOfflineData());
      quietly('Reconcile', syncManagerCore.reconcile(false, trigger));
    };
    w.addEventListener('focus', () => resume('window_focus'));
    w.addEventListener('pageshow', (e) => { if (e.persisted) resume('page_show'); });
    doc?.addEventListener?.('visibilitychange', () => {
      if (doc.visibilityState === 'visible') resume('visibility_visible');
    });
    ticker = setInterval(() => {
      if (!isOnline() || doc?.visibilityState === 'hidden') return;
      if (mineWaiting()) quietly('Periodic sync', syncAllOfflineData());
      quietly('Reconcile', syncManagerCore.reconcile(false, 'periodic_interval'));
    }, RECONCILE_EVERY_MS);
  }
  // When a user is known (at start, after a sign-in) their waiting records go out.
  const afterIdentity = () => {
    clearTimeout(identityTimer);
    identityTimer = setTimeout(() => {
      emitQueueChange();
      if (currentIdentity()) quietly('Cache warm-up', localDb.warm(['inventory', 'sales', 'customers', 'expenses', 'branches']));
      if (isOnline() && currentIdentity()) quietly('Start sync', syncAllOfflineData());
    }, 2000);
  };
  onIdentityChange((field) => {
    if (field === 'currentUserUuid' || field === 'role' || field === 'ownerId' || field === 'branchId') afterIdentity();
  });
  afterIdentity();
}

export const syncManager = {
  init: startOfflineSync,
  processPendingQueue: () => syncManagerCore.processPendingQueue(),
  reconcile: (forceFull = false, trigger = 'manual') => syncManagerCore.reconcile(forceFull, trigger),
  notifyLocalDataChanged: () => syncManagerCore.notifyLocalDataChanged(),
};

export const broadcastDataMutation = (table, eventType, row) => syncManagerCore.broadcastDataMutation(table, eventType, row);

/** The identity's waiting counts: offline sales, offline operations, queued creations. */
export async function pendingCounts() {
  const who = currentIdentity();
  if (!who) return { sales: 0, operations: 0, queued: 0, rejectedSales: 0 };
  const counts = await syncManagerCore.queueCounts(who);
  return {
    sales: offlineQueues.getOfflineQueue(who).length,
    operations: offlineQueues.getOfflineOpsQueue(who).length,
    queued: counts.PENDING + counts.SYNCING,
    rejectedSales: offlineQueues.getRejectedSales(who).length,
  };
}

provideLocalStore({
  cacheLocalItems: localDb.cacheLocalItems,
  getLocalItems: localDb.getLocalItems,
  upsertLocalItem: localDb.upsertLocalItem,
  addToSyncQueue: (entry) => syncManagerCore.addToSyncQueue(entry),
  broadcastDataMutation,
});

const getOfflineQueue = () => offlineQueues.getOfflineQueue(currentIdentity());
const getOfflineOpsQueue = () => offlineQueues.getOfflineOpsQueue(currentIdentity());
const syncOfflineSales = () => offlineQueues.syncOfflineSales();

export { getOfflineQueue, getOfflineOpsQueue, syncOfflineSales };

Object.assign(globalThis, {
  localDb,
  cacheLocalItems: localDb.cacheLocalItems,
  getLocalItems: localDb.getLocalItems,
  upsertLocalItem: localDb.upsertLocalItem,
  deleteLocalItem: localDb.deleteLocalItem,
  bulkDeleteLocalItems: localDb.bulkDeleteLocalItems,
  getSnapshot: localDb.getSnapshot,
  saveSnapshot: localDb.saveSnapshot,
  setSyncMetadata: localDb.setSyncMetadata,
  getSyncMetadata: localDb.getSyncMetadata,
  scrubForeignTenantIndexedDBData: (state = scopeIdentity()) => localDb.scrubForeignTenantIndexedDBData({
    role: state.role, ownerId: state.ownerId ?? state.profile?.id, branchId: state.branchId ?? state.branchProfile?.id,
    branchIds: branchIdsOf(state), branchOwnerId: state.role === 'branch' ? state.ownerId : null,
  }),
  queueOfflineSale, queueOfflineOperation, syncOfflineSales, syncAllOfflineData, getOfflineQueue, getOfflineOpsQueue,
  syncManager, broadcastDataMutation, recordSale, addSale, pendingSyncCounts: pendingCounts, advanceClock,
});
