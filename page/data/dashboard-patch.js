// How one row change the server delivered patches a stored dashboard
// snapshot, as a plain function of the snapshot's data: no database, no
// client, so it is tested as it is.

import { isMissingId, NIL_UUID } from './repo-helpers.js';
import { isTodaySale } from './sales-figures.js';

export const SALES_HELD = 500;
export const ACTIVITIES_HELD = 50;

/** The activity line of a sale: "Sale to <customer>", or "New sale recorded" for none or a walk-in. */
export function saleActivity(sale, branches) {
  // sales recorded by the server name their customer in `customer` as well
  const customer = String(sale?.customer_name || sale?.customer || '').trim();
  const branch = branches.find((b) => String(b.id) === String(sale?.branch_id))?.name ?? sale?.branches?.name ?? 'Branch';
  const when = new Date(sale?.created_at ?? Date.now());
  return {
    type: 'sale', message: !customer || customer === 'Walk-in Customer' ? 'New sale recorded' : `Sale to ${customer}`,
    branch, amount: Number(sale?.amount) || 0, created_at: sale?.created_at ?? when.toISOString(),
    time: `${String(when.getHours()).padStart(2, '0')}:${String(when.getMinutes()).padStart(2, '0')}`,
  };
}

function patchList(list, eventType, record, { matchTx = false } = {}) {
  const rows = Array.isArray(list) ? list.slice() : [];
  const same = (r) => String(r?.id) === String(record?.id) || (matchTx && record?.client_tx_id && String(r?.client_tx_id) === String(record.client_tx_id));
  const at = rows.findIndex(same);
  if (eventType === 'DELETE') return at >= 0 ? rows.filter((_, i) => i !== at) : rows;
  if (at >= 0) rows[at] = eventType === 'UPDATE' ? { ...rows[at], ...record } : record;
  else rows.unshift(record);
  return rows;
}

export const PATCHED = { sales: 'sales', inventory: 'inventory', central_inventory: 'inventory', capital_accounts: 'capital_accounts', tasks: 'tasks', requests: 'requests' };

/**
 * The snapshot data after one change, or null when the change is not this
 * snapshot's (another owner's row, a branch the snapshot does not know, the
 * central store in a one-branch snapshot). A sale new to the snapshot adds
 * its activity and moves the server's totals of today once; a sale already
 * held (its id or client id) is replaced, never counted twice.
 */
export function patchSnapshot(stored, table, eventType, record, { ownerId, knownBranchIds = [], wholeBusiness = true } = {}) {
  const field = PATCHED[table];
  if (!field || !record) return null;
  if (record.owner_id && String(record.owner_id) !== String(ownerId)) return null;
  if (table === 'central_inventory' && !wholeBusiness) return null;
  const known = new Set([...knownBranchIds, ...(stored?.branches ?? []).map((b) => b?.id)].filter(Boolean).map(String));
  if (record.branch_id && known.size && !known.has(String(record.branch_id))) return null;
  const data = { ...(stored ?? {}) };
  const held = (data[field] ?? []).some((r) => String(r?.id) === String(record.id)
    || (table === 'sales' && record.client_tx_id && String(r?.client_tx_id) === String(record.client_tx_id)));
  data[field] = patchList(data[field], eventType, record, { matchTx: table === 'sales' });
  if (table === 'sales') {
    data.sales = data.sales.slice(0, SALES_HELD);
    if (eventType === 'INSERT' && !held) {
      data.activities = [saleActivity(record, data.branches ?? []), ...(data.activities ?? [])].slice(0, ACTIVITIES_HELD);
      const today = data.today_by_branch?.[String(record.branch_id)];
      if (today) {
        const gross = Number(record.gross_profit);
        const profit = record.gross_profit !== null && record.gross_profit !== undefined && record.gross_profit !== '' && Number.isFinite(gross)
          ? gross : (Number(record.amount) || 0) - (Number(record.cost_amount) || 0);
        data.today_by_branch = { ...data.today_by_branch, [String(record.branch_id)]: {
          revenue: today.revenue + (Number(record.amount) || 0), cost: today.cost + (Number(record.cost_amount) || 0),
          profit: today.profit + Math.max(0, profit), count: today.count + 1,
        } };
      }
    }
  }
  data.syncedAt = new Date().toISOString();
  data._isAuthoritativeCloudSync = false;
  data._hasQueryFailures = false;
  return data;
}

/** The ids of the branches in scope, or the nil id so that nothing is read. */
export function scopeIds(branches, filter) {
  const ids = (branches ?? []).map((b) => String(b?.id ?? '')).filter((id) => !isMissingId(id));
  const chosen = filter && filter !== 'all' ? ids.filter((id) => id === String(filter)) : ids;
  return chosen.length ? chosen : [NIL_UUID];
}

export const BRANCH_PATCHED = { sales: 'sales', expenses: 'expenses', inventory: 'inventory', tasks: 'tasks', requests: 'requests' };
export const BRANCH_HELD = 1000;

/**
 * The branch snapshot's data after one change, or null when the change is
 * not this branch's. A sale new to the snapshot (or confirming one that was
 * still waiting on this device) moves the server's total of today once.
 */
export function patchBranchSnapshot(stored, branchId, table, eventType, record) {
  const field = BRANCH_PATCHED[table];
  if (!field || !record || isMissingId(branchId)) return null;
  // a deletion may carry only the row's id: removing an id from this branch's own snapshot is safe
  if (record.branch_id ? String(record.branch_id) !== String(branchId) : eventType !== 'DELETE') return null;
  const data = { ...(stored ?? {}) };
  const before = (data[field] ?? []).find((r) => String(r?.id) === String(record.id)
    || (table === 'sales' && record.client_tx_id && String(r?.client_tx_id) === String(record.client_tx_id)));
  data[field] = patchList(data[field], eventType, record, { matchTx: table === 'sales' }).slice(0, BRANCH_HELD);
  const waiting = before && (before.sync_status === 'LOCAL_PENDING' || String(before.id ?? '').startsWith('off_sale_'));
  if (table === 'sales' && eventType === 'INSERT' && (!before || waiting) && data.today_summary && isTodaySale(record)) {
    data.today_summary = {
      today_total: (Number(data.today_summary.today_total) || 0) + (Number(record.amount) || 0),
      transaction_count: (Number(data.today_summary.transaction_count) || 0) + 1,
    };
  }
  data.syncedAt = new Date().toISOString();
  data._isAuthoritativeCloudSync = false;
  data._hasQueryFailures = false;
  return data;
}
