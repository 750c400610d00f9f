// The report engine's reads. Reports look at whole periods of whole
// businesses, so lists are read in pages of 1000 rows (the page size hosted
// back ends cap a response at) until a short page; each read falls back to
// the local cache with the same filters, so a report can still be made
// without the network from what the device holds.
import { supabase } from './client.js';
import { withTimeout, unwrapResult, isMissingId, NIL_UUID } from './repo-helpers.js';
import { SALE_WITH_LINES } from './stored-sale-lines.js';
import { getLocalItems } from './local-seam.js';

const PAGE = 1000;
const LIMIT_MS = 7000;

function inRange(value, startIso, endIso) {
  const t = Date.parse(value ?? '');
  return Number.isFinite(t) && t >= Date.parse(startIso) && t < Date.parse(endIso);
}

async function readPaged(label, build, cap = Infinity) {
  const rows = [];
  for (let from = 0; from < cap; from += PAGE) {
    const to = Math.min(from + PAGE, cap) - 1;
    const batch = unwrapResult(await withTimeout(build().range(from, to), LIMIT_MS, label), label) ?? [];
    rows.push(...batch);
    if (batch.length < to - from + 1) break;
  }
  return rows;
}

async function withFallback(table, label, remote, localFilter, sortDesc = true) {
  try {
    return await remote();
  } catch (err) {
    console.warn(`[dbReports] ${label} error, falling back to localDb:`, err?.message ?? err);
    const local = await getLocalItems(table, localFilter);
    if (sortDesc) local.sort((a, b) => String(b?.created_at ?? '').localeCompare(String(a?.created_at ?? '')));
    return local;
  }
}

const branchFilter = (ids) => (row) => ids.includes(String(row?.branch_id));

function limitToBranches(query, ids) {
  return ids.length === 1 ? query.eq('branch_id', ids[0]) : query.in('branch_id', ids);
}

// Tables read per branch over a period, newest first.
const PERIOD_TABLES = new Set(['sales', 'expenses', 'product_returns', 'shifts', 'tasks']);

export const dbReports = {
  /** Rows of a branch-level table created in [startIso, endIso) for the given branches, newest first. */
  async periodRows(table, branchIds, { startIso, endIso }) {
    if (!PERIOD_TABLES.has(table)) throw new Error(`Unknown report table ${table}`);
    const ids = branchIds.length ? branchIds.map(String) : [NIL_UUID];
    return withFallback(table, `report ${table}`,
      () => readPaged(`report ${table}`, () => limitToBranches(supabase.from(table).select(table === 'sales' ? SALE_WITH_LINES : '*'), ids)
        .gte('created_at', startIso).lt('created_at', endIso)
        .order('created_at', { ascending: false }).order('id', { ascending: true })),
      (row) => branchFilter(ids)(row) && inRange(row?.created_at, startIso, endIso));
  },

  /** Branch stock of the given branches by name. */
  async branchInventory(branchIds) {
    const ids = branchIds.length ? branchIds.map(String) : [NIL_UUID];
    const rows = await withFallback('inventory', 'report inventory',
      () => readPaged('report inventory', () => limitToBranches(supabase.from('inventory').select('*'), ids)
        .order('name', { ascending: true }).order('id', { ascending: true })),
      branchFilter(ids), false);
    return rows.sort((a, b) => String(a?.name ?? '').localeCompare(String(b?.name ?? '')));
  },

  /** The ledger rows (loans, repayments, income) of the given branches, newest first. */
  async loans(branchIds) {
    const ids = branchIds.length ? branchIds.map(String) : [NIL_UUID];
    return withFallback('loans', 'report loans',
      () => readPaged('report loans', () => limitToBranches(supabase.from('loans').select('*'), ids)
        .order('created_at', { ascending: false }).order('id', { ascending: true })),
      branchFilter(ids));
  },

  /** The owner's main-store items that are not deleted. */
  async centralItems(ownerId) {
    if (isMissingId(ownerId)) return [];
    return withFallback('central_inventory', 'report central inventory',
      () => readPaged('report central inventory', () => supabase.from('central_inventory').select('*')
        .eq('owner_id', ownerId).is('deleted_at', null).order('name', { ascending: true }).order('id', { ascending: true })),
      (row) => String(row?.owner_id) === String(ownerId) && !row?.deleted_at, false);
  },

  /** The newest `limit` stock movements of the owner. */
  async movements(ownerId, { limit = 1000 } = {}) {
    if (isMissingId(ownerId)) return [];
    return withFallback('stock_movements', 'report stock movements',
      () => readPaged('report stock movements', () => supabase.from('stock_movements').select('*')
        .eq('owner_id', ownerId).order('created_at', { ascending: false }).order('id', { ascending: true }), limit),
      (row) => String(row?.owner_id) === String(ownerId));
  },

  /** Every row of an owner's table (for the archive and the hub's cards). */
  async ownerRows(table, ownerId, { order = 'created_at', ascending = false, limit = Infinity } = {}) {
    if (!OWNER_TABLES.has(table)) throw new Error(`Unknown report table ${table}`);
    if (isMissingId(ownerId)) return [];
    return withFallback(table, `report ${table}`,
      () => readPaged(`report ${table}`, () => supabase.from(table).select('*').eq('owner_id', ownerId)
        .order(order, { ascending }).order('id', { ascending: true }), limit),
      (row) => String(row?.owner_id) === String(ownerId));
  },

  /** The owner's business profile row, or null. */
  async profile(ownerId) {
    if (isMissingId(ownerId)) return null;
    try {
      const result = await withTimeout(supabase.from('profiles').select('*').eq('id', ownerId).maybeSingle(), 3500, 'report profile');
      return unwrapResult(result, 'report profile') ?? null;
    } catch (err) {
      console.warn('[dbReports] profile error:', err?.message ?? err);
      return null;
    }
  },
};

const OWNER_TABLES = new Set([
  'branches', 'inventory', 'customers', 'suppliers', 'staff', 'sales', 'expenses',
  'capital_accounts', 'business_assets', 'asset_maintenance_logs',
]);
