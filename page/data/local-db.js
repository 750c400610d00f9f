// The device's cache database "ORVANTA_LocalDB": one store per backend table
// the repositories read, the dashboard snapshots, the sync queue and the
// per-table synchronisation status. The backend is the authority; this is a
// copy that may be dropped at any time, so every operation here swallows its
// own errors (logged under the "localdb" tag) and answers neutrally.
import Dexie from 'dexie';
import { syncLogger } from './repo-helpers.js';

const LOCAL_DB_NAME = 'ORVANTA_LocalDB';
const LOCAL_DB_VERSION = 6;

// Key path first, then the indexed fields. Earlier schema versions only
// lacked some of these stores and indexes; Dexie upgrades them in place.
const LOCAL_STORES = {
  dashboard_snapshots: 'key, role, target_id, updated_at',
  sales: 'id, branch_id, client_tx_id, customer_id, created_at, updated_at, sync_status',
  inventory: 'id, branch_id, name, sku, category, created_at, updated_at',
  customers: 'id, branch_id, name, phone, created_at, updated_at',
  expenses: 'id, branch_id, category, created_at, updated_at, sync_status',
  central_inventory: 'id, owner_id, name, sku, category, created_at, updated_at',
  quotations: 'id, owner_id, branch_id, quote_number, customer_name, status, created_at, updated_at',
  staff: 'id, owner_id, branch_id, full_name, email, role, created_at, updated_at',
  branches: 'id, owner_id, name, created_at, updated_at, status',
  suppliers: 'id, owner_id, enterprise_id, name, phone, created_at, updated_at',
  tasks: 'id, branch_id, owner_id, status, priority, deadline, created_at, updated_at',
  notes: 'id, branch_id, created_at, updated_at',
  loans: 'id, branch_id, customer_id, status, created_at, updated_at',
  business_loans: 'id, owner_id, lender_name, status, created_at, updated_at',
  capital_accounts: 'id, owner_id, account_name, account_type, created_at, updated_at',
  business_assets: 'id, owner_id, asset_name, category, created_at, updated_at',
  asset_maintenance: 'id, asset_id, maintenance_date, created_at, updated_at',
  requests: 'id, branch_id, owner_id, status, created_at, updated_at',
  documents: 'id, branch_id, type, created_at, updated_at',
  announcements: 'id, owner_id, branch_id, title, created_at, updated_at',
  product_returns: 'id, branch_id, sale_id, created_at, updated_at',
  stock_transfers: 'id, owner_id, from_branch_id, to_branch_id, status, created_at, updated_at',
  stock_movements: 'id, owner_id, branch_id, inventory_id, movement_type, created_at, updated_at',
  attendance: 'id, owner_id, branch_id, staff_id, date, status, created_at, updated_at',
  payroll: 'id, owner_id, branch_id, staff_id, period_start, period_end, status, created_at, updated_at',
  shifts: 'id, branch_id, cashier_id, status, start_time, end_time, created_at, updated_at',
  promotions: 'id, owner_id, branch_id, code, is_active, created_at, updated_at',
  goals: 'id, owner_id, branch_id, status, target_period, created_at, updated_at',
  purchase_orders: 'id, owner_id, supplier_id, status, created_at, updated_at',
  messages: 'id, sender_id, receiver_id, branch_id, created_at',
  inventory_purchases: 'id, branch_id, inventory_id, request_id, purchase_date, created_at',
  notifications: 'id, user_id, read, created_at',
  sync_queue: '++id, operation_id, operation_type, entity_type, entity_id, created_at, status',
  sync_metadata: 'entity, last_synced_at, last_server_cursor, sync_status',
};

const BOOKKEEPING = new Set(['dashboard_snapshots', 'sync_queue', 'sync_metadata']);

// Stores that can hold another tenant's rows after a different user signs in.
const TENANT_STORES = [
  'central_inventory', 'inventory', 'sales', 'expenses', 'tasks', 'customers', 'loans', 'business_loans',
  'requests', 'branches', 'staff', 'stock_movements', 'capital_accounts', 'business_assets', 'asset_maintenance',
  'attendance', 'payroll', 'shifts', 'promotions', 'goals', 'purchase_orders', 'quotations', 'documents',
  'announcements', 'product_returns', 'stock_transfers',
];

const SNAPSHOT_LISTS = ['sales', 'inventory', 'expenses', 'tasks', 'branches', 'profiles', 'requests', 'activities', 'stockMovements'];

function warn(message, err) {
  syncLogger.warn('localdb', message, err?.message ?? err);
}

// Callers get their own copies: a view that edits a row it read must not
// change the cache behind the database's back.
const structuredCopy = (row) => ({ ...row });

const sameId = (a, b) => String(a ?? '').toLowerCase() === String(b ?? '').toLowerCase();
const hasValue = (v) => v !== null && v !== undefined && String(v) !== '';

/**
 * Opens a cache database. The page uses the one default instance below;
 * tests pass their own IndexedDB (fake-indexeddb) and name.
 */
export function createLocalDb({ name = LOCAL_DB_NAME, indexedDB, IDBKeyRange } = {}) {
  const options = indexedDB ? { indexedDB, IDBKeyRange } : undefined;
  const db = new Dexie(name, options);
  db.version(LOCAL_DB_VERSION).stores(LOCAL_STORES);

  const table = (store) => (Object.prototype.hasOwnProperty.call(LOCAL_STORES, store) && !BOOKKEEPING.has(store)
    ? db.table(store) : null);

  // A read mirror of each table store, filled on its first read and kept in
  // step with every write of this page after the database has taken it.
  // IndexedDB reads of whole stores are slow (seconds for ten thousand rows
  // on a busy machine); views read the same stores again and again. Other
  // pages of the application write the same database: each write is
  // announced on a channel, and the others drop their mirror of that store.
  const mirrors = new Map();
  const loading = new Map();
  let channel = null;
  try {
    if (typeof BroadcastChannel === 'function') {
      channel = new BroadcastChannel(`orv-localdb-${name}`);
      channel.onmessage = (e) => { const st = e?.data?.store; if (st) { mirrors.delete(st); loading.delete(st); } else { mirrors.clear(); loading.clear(); } };
      channel.unref?.();
    }
  } catch { channel = null; }
  const announce = (store) => { try { channel?.postMessage({ store }); } catch { /* best effort */ } };

  async function mirrorOf(store, t) {
    if (mirrors.has(store)) return mirrors.get(store);
    if (!loading.has(store)) {
      // A write that lands while the store is read makes this read's result
      // a one-off: it is answered but not kept.
      const pending = t.toArray().then((rows) => {
        const m = new Map(rows.map((r) => [r.id, r]));
        if (loading.get(store) === pending) { mirrors.set(store, m); loading.delete(store); }
        return m;
      }, (err) => { if (loading.get(store) === pending) loading.delete(store); throw err; });
      loading.set(store, pending);
    }
    return loading.get(store);
  }
  function mirrorPut(store, rows) {
    const m = mirrors.get(store);
    if (m) for (const r of rows) m.set(r.id, structuredCopy(r));
    loading.delete(store);
    announce(store);
  }
  function mirrorDelete(store, ids) {
    const m = mirrors.get(store);
    if (m) for (const id of ids) m.delete(id);
    loading.delete(store);
    announce(store);
  }

  // Fields only the device that wrote a row knows: the server's copy of a
  // sale carries no basket lines, and a pull or a details read must not
  // drop them from the copy that recorded the sale (its receipt prices each
  // line with them). They are kept only while the row still describes the
  // same goods (an edited items text makes the old lines wrong). The lines
  // the server keeps (`sale_items`, read embedded) are held the same way
  // when a copy without them arrives (a realtime change, a plain select).
  const DEVICE_FIELDS = { sales: { fields: ['cart_items', 'sale_items'], sameWhen: 'items' } };
  const missing = (v) => v === undefined || v === null;
  async function withDeviceFields(store, t, rows) {
    const rule = DEVICE_FIELDS[store];
    if (!rule) return rows;
    const lacking = rows.filter((r) => rule.fields.some((f) => missing(r[f])));
    if (!lacking.length) return rows;
    const stored = new Map((await t.bulkGet(lacking.map((r) => r.id))).filter(Boolean).map((r) => [r.id, r]));
    if (!stored.size) return rows;
    return rows.map((r) => {
      const old = stored.get(r.id);
      if (!old || (r[rule.sameWhen] ?? null) !== (old[rule.sameWhen] ?? null)) return r;
      const kept = {};
      for (const f of rule.fields) if (missing(r[f]) && !missing(old[f])) kept[f] = old[f];
      return Object.keys(kept).length ? { ...r, ...kept } : r;
    });
  }

  async function cacheLocalItems(store, rows) {
    if (!Array.isArray(rows) || !rows.length) return;
    const t = table(store);
    if (!t) return;
    try {
      const keep = await withDeviceFields(store, t, rows.filter((r) => r && hasValue(r.id)));
      if (keep.length) { await t.bulkPut(keep); mirrorPut(store, keep); }
    } catch (err) { warn(`cacheLocalItems error on table ${store}:`, err); }
  }

  async function getLocalItems(store, filter, sortKey, ascending = true) {
    const t = table(store);
    if (!t) return [];
    try {
      let rows = [...(await mirrorOf(store, t)).values()].map(structuredCopy);
      if (typeof filter === 'function') rows = rows.filter((r) => { try { return filter(r); } catch { return false; } });
      if (sortKey) {
        const dir = ascending ? 1 : -1;
        // Missing values count as the empty text; Array.prototype.sort is
        // stable, so equal values keep their stored order.
        rows.sort((a, b) => {
          const x = a?.[sortKey] ?? '';
          const y = b?.[sortKey] ?? '';
          return x < y ? -dir : x > y ? dir : 0;
        });
      }
      return rows;
    } catch (err) { warn(`getLocalItems error on table ${store}:`, err); return []; }
  }

  async function upsertLocalItem(store, row) {
    const t = table(store);
    if (!t || !row || !hasValue(row.id)) return;
    try {
      const [kept] = await withDeviceFields(store, t, [row]);
      await t.put(kept);
      mirrorPut(store, [kept]);
    } catch (err) { warn(`upsertLocalItem error on table ${store}:`, err); }
  }

  async function deleteLocalItem(store, id) {
    const t = table(store);
    if (!t || !hasValue(id)) return;
    try { await t.delete(id); mirrorDelete(store, [id]); } catch (err) { warn(`deleteLocalItem error on table ${store}:`, err); }
  }

  async function bulkDeleteLocalItems(store, ids) {
    const t = table(store);
    if (!t || !Array.isArray(ids) || !ids.length) return;
    try {
      const gone = ids.filter(hasValue);
      await t.bulkDelete(gone);
      mirrorDelete(store, gone);
    } catch (err) { warn(`bulkDeleteLocalItems error on table ${store}:`, err); }
  }

  /** Changes one cached row in a single transaction; `change` returns the new row or null to leave it. */
  async function updateLocalItem(store, id, change) {
    const t = table(store);
    if (!t || !hasValue(id)) return null;
    try {
      const next = await db.transaction('rw', t, async () => {
        const row = await t.get(id);
        if (!row) return null;
        const changed = change(row);
        if (changed) await t.put(changed);
        return changed ?? null;
      });
      if (next) mirrorPut(store, [next]);
      return next;
    } catch (err) { warn(`updateLocalItem error on table ${store}:`, err); return null; }
  }

  async function getSnapshot(key) {
    if (!hasValue(key)) return null;
    try { return (await db.table('dashboard_snapshots').get(key)) ?? null; } catch (err) { warn(`getSnapshot error on key ${key}`, err); return null; }
  }

  async function saveSnapshot(key, role, targetId, data) {
    if (!hasValue(key) || !data || typeof data !== 'object') return;
    try {
      const stored = await db.table('dashboard_snapshots').get(key);
      const previous = stored?.data ?? {};
      const normalised = {};
      for (const [field, value] of Object.entries(data)) {
        if (Array.isArray(value)) normalised[field] = value;
        else if (value && typeof value === 'object' && Array.isArray(value.data)) normalised[field] = value.data;
        else if (value && typeof value === 'object' && Array.isArray(value.items)) normalised[field] = value.items;
        else if (value && typeof value === 'object' && 'error' in value) normalised[field] = Array.isArray(previous[field]) ? previous[field] : [];
        else normalised[field] = value;
      }
      // A refresh whose queries partly failed must not blank lists it could not read.
      if (stored && data._isAuthoritativeCloudSync !== true && data._hasQueryFailures === true && data._isExplicitClear !== true) {
        for (const field of SNAPSHOT_LISTS) {
          const old = previous[field];
          const now = normalised[field];
          if (Array.isArray(old) && old.length && (!Array.isArray(now) || !now.length)) normalised[field] = old;
        }
      }
      await db.table('dashboard_snapshots').put({
        key, role: role || 'owner', target_id: targetId || 'all', data: normalised, updated_at: new Date().toISOString(),
      });
    } catch (err) { warn(`saveSnapshot error on key ${key}`, err); }
  }

  async function setSyncMetadata(entity, status, error = null, cursor = undefined) {
    if (!hasValue(entity)) return;
    try {
      const row = {
        entity, last_synced_at: new Date().toISOString(), sync_status: status,
        last_error: error == null ? null : String(error?.message ?? error),
      };
      if (cursor !== undefined && cursor !== null) row.last_server_cursor = cursor;
      else {
        const old = await db.table('sync_metadata').get(entity);
        if (old?.last_server_cursor) row.last_server_cursor = old.last_server_cursor;
      }
      await db.table('sync_metadata').put(row);
    } catch (err) { warn(`setSyncMetadata error on ${entity}:`, err); }
  }

  async function getSyncMetadata(entity) {
    try { return (await db.table('sync_metadata').get(entity)) ?? null; } catch (err) { warn(`getSyncMetadata error on ${entity}:`, err); return null; }
  }

  /**
   * Removes rows of other businesses (another user signed in on this
   * device). `who` is { role, ownerId, branchId, branchIds, branchOwnerId }.
   * Ids are compared case-insensitively on their text. Returns the number
   * of rows removed.
   */
  async function scrubForeignTenantIndexedDBData(who) {
    const role = who?.role;
    if (!role || role === 'sysadmin') return 0;
    let foreign;
    if (role === 'owner') {
      const owner = who.ownerId;
      if (!hasValue(owner)) return 0;
      const ids = (who.branchIds ?? []).filter(hasValue).map((x) => String(x).toLowerCase());
      foreign = (r) => (hasValue(r.owner_id) && !sameId(r.owner_id, owner))
        || (hasValue(r.branch_id) && ids.length > 0 && !ids.includes(String(r.branch_id).toLowerCase()));
    } else if (role === 'branch') {
      const branch = who.branchId;
      if (!hasValue(branch)) return 0;
      const owner = who.branchOwnerId;
      foreign = (r) => (hasValue(r.branch_id) && !sameId(r.branch_id, branch))
        || (hasValue(owner) && hasValue(r.owner_id) && !sameId(r.owner_id, owner));
    } else return 0;
    let total = 0;
    for (const store of TENANT_STORES) {
      try {
        const t = db.table(store);
        const gone = await t.filter((r) => foreign(r)).primaryKeys();
        if (gone.length) {
          await t.bulkDelete(gone);
          mirrorDelete(store, gone);
          syncLogger.log('localdb', `Purged ${gone.length} foreign records from local ${store}`);
          total += gone.length;
        }
      } catch (err) { syncLogger.warn('localdb', `Error scrubbing ${store}:`, err?.message ?? err); }
    }
    return total;
  }

  // --- the sync queue (Part of this database; the manager owns its meaning) ---
  const queue = {
    async add(entry) {
      try { return await db.table('sync_queue').add(entry); } catch (err) { warn('addToSyncQueue error on table sync_queue:', err); return null; }
    },
    async byStatus(status) {
      try { return await db.table('sync_queue').where('status').equals(status).sortBy('id'); } catch (err) { warn('sync_queue read error:', err); return []; }
    },
    async all() {
      try { return await db.table('sync_queue').orderBy('id').toArray(); } catch (err) { warn('sync_queue read error:', err); return []; }
    },
    async put(entry) {
      try { await db.table('sync_queue').put(entry); } catch (err) { warn('sync_queue write error:', err); }
    },
    /** Entries a closed page left "SYNCING" go back to "PENDING"; returns how many. */
    async recoverInterrupted() {
      try {
        return await db.table('sync_queue').where('status').equals('SYNCING').modify((e) => { e.status = 'PENDING'; });
      } catch (err) { warn('sync_queue recovery error:', err); return 0; }
    },
  };

  return {
    db, cacheLocalItems, getLocalItems, upsertLocalItem, deleteLocalItem, bulkDeleteLocalItems, updateLocalItem,
    getSnapshot, saveSnapshot, setSyncMetadata, getSyncMetadata, scrubForeignTenantIndexedDBData, queue,
    hasStore: (store) => Boolean(table(store)),
    /** Fills the read mirrors of these stores in the background (the first view read is then quick). */
    warm: async (stores) => {
      for (const st of stores) {
        const t = table(st);
        if (t) { try { await mirrorOf(st, t); } catch (err) { warn(`warm error on table ${st}:`, err); } }
      }
    },
    close: () => { try { channel?.close(); } catch { /* closed */ } db.close(); },
  };
}
