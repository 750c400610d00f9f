// The owner's dashboard snapshot: a bundle of recent rows per owner and
// branch filter, kept in the local database ("dashboard_snapshots"). The
// overview paints the stored bundle at once, even offline, while a refresh
// runs in the background; realtime changes the server delivered patch it.
//
// Today's totals come from the server's per-branch figures
// (get_branch_profit_stats from local midnight), so a day with more sales
// than the snapshot holds still shows its true totals. An owner without
// branches reads nothing: the branch filter is then the nil id, never an
// unfiltered table.
import { supabase } from './client.js';
import { withTimeout, unwrapResult, isMissingId, NIL_UUID } from './repo-helpers.js';
import { cacheLocalItems, getLocalItems } from './local-seam.js';
import { localDb } from './offline-sync.js';
import { dbBranches } from './db-branches.js';
import { dbCentralInventory } from './db-central-inventory.js';
import { dbRequests } from './db-requests.js';
import { dbCapital } from './db-capital.js';
import { localMidnightIso } from './sales-figures.js';
import { saleActivity, patchSnapshot, patchBranchSnapshot, scopeIds, PATCHED, BRANCH_PATCHED, BRANCH_HELD } from './dashboard-patch.js';
import { dbSales } from './db-sales.js';
import { dbExpenses } from './db-expenses.js';
import { dbInventory } from './db-inventory.js';

export { scopeIds };

export const SNAPSHOT_LIMIT_MS = 15000;
const GRACE_MS = 500;
const SALES_HELD = 500;

export const ownerSnapshotKey = (ownerId, filter = 'all') => `owner_${ownerId}_${filter || 'all'}`;

const running = new Map();
const listeners = new Set();

function notify(key, snapshot) {
  for (const listener of [...listeners]) {
    try { listener(key, snapshot); } catch (err) { console.warn('[Dashboard] listener failed:', err?.message ?? err); }
  }
}

/** Registers listener(key, snapshot), called after every refresh or patch; answers its removal. */
export function onDashboardSnapshot(listener) {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

const asList = (v) => (Array.isArray(v) ? v : Array.isArray(v?.data) ? v.data : Array.isArray(v?.items) ? v.items : null);

async function serverToday(ids) {
  const since = localMidnightIso();
  const byBranch = {};
  await Promise.all(ids.filter((id) => id !== NIL_UUID).map(async (id) => {
    const result = await supabase.rpc('get_branch_profit_stats', { p_branch_id: id, p_today_start: since });
    const row = (unwrapResult(result, 'get_branch_profit_stats') ?? [])[0];
    if (row) byBranch[id] = { revenue: Number(row.revenue) || 0, cost: Number(row.cost) || 0, profit: Number(row.gross_profit) || 0, count: Number(row.sale_count) || 0 };
  }));
  return byBranch;
}

/** Each read under the common limit, plus a short grace; a read not answered by then is missing (null). */
function bounded(reads) {
  const deadline = new Promise((resolve) => setTimeout(resolve, SNAPSHOT_LIMIT_MS + GRACE_MS));
  return Promise.all(reads.map((read) => Promise.race([
    Promise.resolve().then(read).catch((err) => { console.warn('[Dashboard] query failed:', err?.message ?? err); return null; }),
    deadline.then(() => null),
  ])));
}

async function refreshOwner(ownerId, filter, givenBranches) {
  const key = ownerSnapshotKey(ownerId, filter);
  const stored = (await localDb.getSnapshot(key))?.data ?? {};
  // the branches as read now (a branch opened since sign-in counts), else the given ones
  let branches = await dbBranches.fetchAll(ownerId).catch(() => []);
  if (!branches?.length) branches = Array.isArray(givenBranches) ? givenBranches : [];
  const ids = scopeIds(branches, filter);
  const [sales, inventory, central, tasks, requests, accounts, today] = await bounded([
    async () => unwrapResult(await withTimeout(supabase.from('sales').select('*').in('branch_id', ids)
      .order('created_at', { ascending: false }).limit(SALES_HELD), SNAPSHOT_LIMIT_MS, 'snapshot sales'), 'snapshot sales'),
    async () => unwrapResult(await withTimeout(supabase.from('inventory').select('*, branches(name)').in('branch_id', ids), SNAPSHOT_LIMIT_MS, 'snapshot inventory'), 'snapshot inventory'),
    () => dbCentralInventory.fetchAll(ownerId),
    async () => unwrapResult(await withTimeout(supabase.from('tasks').select('branch_id, status').in('branch_id', ids), SNAPSHOT_LIMIT_MS, 'snapshot tasks'), 'snapshot tasks'),
    () => dbRequests.fetchAll(ownerId),
    () => dbCapital.fetchAccounts(ownerId),
    () => serverToday(ids),
  ]);
  let failed = false;
  const inScope = (r) => ids.includes(String(r?.branch_id));
  const orCache = async (list, table, mark) => {
    if (asList(list)) return asList(list);
    if (mark) failed = true;
    return getLocalItems(table, inScope, 'created_at', false);
  };
  const salesList = await orCache(sales, 'sales', true);
  const branchStock = await orCache(inventory, 'inventory', true);
  const taskList = await orCache(tasks, 'tasks', true);
  const centralList = asList(central) ?? [];
  if (asList(sales)?.length) void cacheLocalItems('sales', asList(sales));
  if (asList(inventory)?.length) void cacheLocalItems('inventory', asList(inventory));
  const data = {
    sales: salesList,
    inventory: filter === 'all' && centralList.length ? centralList : branchStock,
    capital_accounts: asList(accounts) ?? [],
    tasks: taskList,
    requests: asList(requests) ?? [],
    branches,
    activities: salesList.slice(0, 20).map((s) => saleActivity(s, branches)),
    today_by_branch: today ?? stored.today_by_branch ?? null,
    today_date: today ? localMidnightIso() : (stored.today_date ?? null),
    syncedAt: new Date().toISOString(),
    _isAuthoritativeCloudSync: !failed && today !== null,
    _hasQueryFailures: failed || today === null,
  };
  // an empty fresh list does not blank what was held when the refresh failed
  if (failed || (stored.sales?.length && !data.sales.length)) {
    for (const field of ['sales', 'inventory', 'capital_accounts']) {
      if (!data[field].length && Array.isArray(stored[field]) && stored[field].length) data[field] = stored[field];
    }
  }
  await localDb.saveSnapshot(key, 'owner', filter, data);
  const saved = (await localDb.getSnapshot(key))?.data ?? data;
  notify(key, saved);
  return saved;
}

/**
 * The stored snapshot of the owner and filter at once ({ data, syncedAt,
 * exists }), and a background refresh of it (one per key at a time).
 */
export async function getOwnerDashboardSnapshot(ownerId, filter = 'all', branches = []) {
  if (isMissingId(ownerId)) return { data: {}, syncedAt: null, exists: false, refresh: Promise.resolve(null) };
  const key = ownerSnapshotKey(ownerId, filter);
  const stored = await localDb.getSnapshot(key);
  if (!running.has(key)) {
    running.set(key, refreshOwner(ownerId, filter, branches)
      .catch((err) => { console.warn('[Dashboard] refresh failed:', err?.message ?? err); return null; })
      .finally(() => running.delete(key)));
  }
  return { data: stored?.data ?? {}, syncedAt: stored?.updated_at ?? null, exists: !!stored, refresh: running.get(key) };
}

/**
 * Applies one change the server delivered (a realtime row change) to the
 * owner's stored snapshots: the "all" one and the record's branch's.
 * Records of another owner or of a branch not of this owner are ignored.
 */
export async function patchOwnerDashboardWithLiveRecord(ownerId, table, eventType, record, knownBranchIds = []) {
  if (!PATCHED[table] || !record || isMissingId(ownerId)) return;
  if (record.owner_id && String(record.owner_id) !== String(ownerId)) return;
  const keys = [ownerSnapshotKey(ownerId, 'all')];
  if (record.branch_id) keys.push(ownerSnapshotKey(ownerId, record.branch_id));
  for (const key of keys) {
    const stored = await localDb.getSnapshot(key);
    if (!stored) continue;
    const data = patchSnapshot(stored.data, table, eventType, record, { ownerId, knownBranchIds, wholeBusiness: key.endsWith('_all') });
    if (!data) continue;
    await localDb.saveSnapshot(key, 'owner', key.slice(`owner_${ownerId}_`.length), data);
    notify(key, data);
  }
}

export const branchSnapshotKey = (branchId) => `branch_${branchId}`;

async function refreshBranch(branchId) {
  const key = branchSnapshotKey(branchId);
  const stored = (await localDb.getSnapshot(key))?.data ?? {};
  const page = { page: 1, pageSize: BRANCH_HELD };
  const [sales, expenses, tasks, inventory, requests, branch, today] = await bounded([
    () => dbSales.fetchAll(branchId, page),
    () => dbExpenses.fetchAll(branchId, page),
    async () => unwrapResult(await withTimeout(supabase.from('tasks').select('*').eq('branch_id', branchId)
      .order('created_at', { ascending: false }).limit(BRANCH_HELD), SNAPSHOT_LIMIT_MS, 'snapshot tasks'), 'snapshot tasks'),
    () => dbInventory.fetchAll(branchId, page),
    () => dbRequests.fetchByBranch(branchId),
    async () => unwrapResult(await withTimeout(supabase.from('branches').select('*').eq('id', branchId).maybeSingle(), SNAPSHOT_LIMIT_MS, 'snapshot branch'), 'snapshot branch'),
    // the server's total of today: the held sales are only the newest ones
    async () => (unwrapResult(await withTimeout(supabase.rpc('get_branch_sales_summary', { p_branch_id: branchId, p_today_start: localMidnightIso() }),
      SNAPSHOT_LIMIT_MS, 'snapshot today'), 'snapshot today') ?? [])[0] ?? null,
  ]);
  let failed = false;
  const mine = (r) => String(r?.branch_id) === String(branchId);
  const orCache = async (list, table) => {
    if (asList(list)) return asList(list);
    failed = true;
    return getLocalItems(table, mine, 'created_at', false);
  };
  const data = {
    sales: await orCache(sales, 'sales'),
    expenses: await orCache(expenses, 'expenses'),
    tasks: await orCache(tasks, 'tasks'),
    inventory: await orCache(inventory, 'inventory'),
    requests: asList(requests) ?? (await getLocalItems('requests', mine, 'created_at', false)),
    branch: branch ?? stored.branch ?? null,
    today_summary: today ? { today_total: Number(today.today_total) || 0, transaction_count: Number(today.transaction_count) || 0 } : (stored.today_summary ?? null),
    today_date: today ? localMidnightIso() : (stored.today_date ?? null),
    syncedAt: new Date().toISOString(),
  };
  if (!today) failed = true;
  if (asList(tasks)?.length) void cacheLocalItems('tasks', asList(tasks));
  if (failed || (stored.sales?.length && !data.sales.length)) {
    for (const field of ['sales', 'inventory', 'expenses']) {
      if (!data[field].length && Array.isArray(stored[field]) && stored[field].length) { data[field] = stored[field]; failed = true; }
    }
  }
  data._isAuthoritativeCloudSync = !failed;
  data._hasQueryFailures = failed;
  await localDb.saveSnapshot(key, 'branch', branchId, data);
  const saved = (await localDb.getSnapshot(key))?.data ?? data;
  notify(key, saved);
  return saved;
}

/**
 * The branch's stored snapshot at once ({ data, syncedAt, exists, refresh })
 * and a background refresh of it; empty without a branch.
 */
export async function getBranchDashboardSnapshot(branchId) {
  if (isMissingId(branchId)) return { data: {}, syncedAt: null, exists: false, refresh: Promise.resolve(null) };
  const key = branchSnapshotKey(branchId);
  const stored = await localDb.getSnapshot(key);
  if (!running.has(key)) {
    running.set(key, refreshBranch(branchId)
      .catch((err) => { console.warn('[Dashboard] branch refresh failed:', err?.message ?? err); return null; })
      .finally(() => running.delete(key)));
  }
  return { data: stored?.data ?? {}, syncedAt: stored?.updated_at ?? null, exists: !!stored, refresh: running.get(key) };
}

/** Applies one change the server delivered to the branch's stored snapshot (other branches' rows are ignored). */
export async function patchBranchDashboardWithLiveRecord(branchId, table, eventType, record) {
  if (!BRANCH_PATCHED[table] || !record || isMissingId(branchId)) return;
  const key = branchSnapshotKey(branchId);
  const stored = await localDb.getSnapshot(key);
  if (!stored) return;
  const data = patchBranchSnapshot(stored.data, branchId, table, eventType, record);
  if (!data) return;
  await localDb.saveSnapshot(key, 'branch', branchId, data);
  notify(key, data);
}

export const dbDashboard = {
  getOwnerDashboardSnapshot, getBranchDashboardSnapshot, onDashboardSnapshot,
  patchOwnerDashboardWithLiveRecord, patchBranchDashboardWithLiveRecord, ownerSnapshotKey, branchSnapshotKey,
};
