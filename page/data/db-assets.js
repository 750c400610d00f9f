// The owner's fixed assets (`business_assets`), their maintenance logs
// (`asset_maintenance_logs`) and the business's own borrowings
// (`business_loans`, `loan_repayments`).
//
// Whatever moves money goes through one server procedure that also checks
// the caller owns every row: registering assets (with the drawing of each
// funded cost), editing one (only a cost difference or a newly linked
// account is drawn), logging maintenance (drawing and branch expense) and
// recording a repayment (the loan's balance and the drawing, all or
// nothing). Each creation carries its client id as the row id, so a queued
// replay of it is recognised and counted once.
import { supabase } from './client.js';
import { withTimeout, unwrapResult, isMissingId, isValidUUID, generateClientUUID, rowsById } from './repo-helpers.js';
import { cacheLocalItems, getLocalItems, upsertLocalItem, addToSyncQueue, announceMutation } from './local-seam.js';
import { scopeIdentity } from './tenant.js';
import { failureKind } from './failure-kind.js';
import { persist } from './storage.js';
import { assetEntry } from './capital-rules.js';

export { assetEntry } from './capital-rules.js';

const ASSETS = 'business_assets';
const LOGS = 'asset_maintenance_logs';
const LOGS_STORE = 'asset_maintenance';
const LOANS = 'business_loans';
const REPAYMENTS = 'loan_repayments';
const READ_MS = 3500;
const LIST_MS = 7000;
const WRITE_MS = 5000;

export const cachedAssetsKey = (ownerId) => `orv_cached_assets_${ownerId}`;
export const cachedRepaymentsKey = (ownerId) => `orv_cached_loan_repayments_${ownerId}`;

const ofOwner = (ownerId) => (r) => String(r?.owner_id) === String(ownerId);
const clientId = (id) => (isValidUUID(String(id ?? '')) ? String(id) : generateClientUUID());
const nowIso = () => new Date().toISOString();
const assetRows = rowsById(supabase, ASSETS);
const logRows = rowsById(supabase, LOGS);
const loanRows = rowsById(supabase, LOANS);

/**
 * Sends `call()`; a refusal is raised (with the server's reason), a failure
 * to reach the server queues `entry` and answers null.
 */
async function sendOrQueue(call, label, entry) {
  let result;
  try {
    result = await withTimeout(call(), WRITE_MS, label);
  } catch (err) {
    result = { error: err };
  }
  if (!result?.error) return result;
  if (failureKind(result) === 'refused') {
    throw Object.assign(new Error(result.error.message), { refused: true, code: result.error.code });
  }
  console.warn(`[${label}] Cloud write failed or offline, saving locally to sync queue:`, result.error?.message ?? result.error);
  await addToSyncQueue({ created_at: nowIso(), status: 'PENDING', attempt_count: 0, last_error: null, ...entry });
  return null;
}

async function readList({ table, store = table, ownerId, order, ms, label, storedKey }) {
  if (isMissingId(ownerId)) return [];
  try {
    let q = supabase.from(table).select('*').eq('owner_id', ownerId);
    for (const column of order) q = q.order(column, { ascending: false });
    const rows = unwrapResult(await withTimeout(q, ms, label), label) ?? [];
    if (rows.length) {
      if (store) void cacheLocalItems(store, rows);
      if (storedKey) persist.set(storedKey, JSON.stringify(rows));
    }
    return rows;
  } catch (err) {
    console.warn(`[${label}] error, falling back to localDb:`, err?.message ?? err);
    return heldList({ store, ownerId, order, storedKey });
  }
}

/** What this device holds of a list: the cached rows (with creations not yet sent), else the stored copy. */
async function heldList({ store, ownerId, order, storedKey }) {
  if (isMissingId(ownerId)) return [];
  const local = store ? await getLocalItems(store, ofOwner(ownerId), order[0], false) : [];
  if (local.length) return local;
  const stored = storedKey ? persist.getJSON(storedKey) : null;
  return Array.isArray(stored) ? stored : [];
}

export const dbAssets = {
  fetchAll(ownerId = scopeIdentity().ownerId) {
    return readList({ table: ASSETS, ownerId, order: ['purchase_date', 'created_at'], ms: LIST_MS, label: 'fetchAssets', storedKey: cachedAssetsKey(ownerId) });
  },

  /** The assets this device holds, for a view that cannot wait for the server. */
  held(ownerId = scopeIdentity().ownerId) {
    return heldList({ store: ASSETS, ownerId, order: ['purchase_date'], storedKey: cachedAssetsKey(ownerId) });
  },

  async add(record) {
    return (await this.addBatch([record]))[0];
  },

  /**
   * Registers the assets in one server call (each funded cost drawn from its
   * account there). Offline, each is kept with its id and queued.
   */
  async addBatch(records) {
    const entries = (Array.isArray(records) ? records : []).map(assetEntry);
    if (!entries.length) return [];
    let result;
    try {
      result = await withTimeout(supabase.rpc('register_business_assets', { p_assets: entries }), LIST_MS, 'register_business_assets');
    } catch (err) {
      result = { error: err };
    }
    if (result.error && failureKind(result) === 'refused') {
      throw Object.assign(new Error(result.error.message), { refused: true, code: result.error.code });
    }
    if (result.error) {
      console.warn('[dbAssets.addBatch] Cloud write failed or offline, saving locally to sync queue:', result.error?.message ?? result.error);
      const kept = [];
      for (const entry of entries) {
        const row = { ...entry, created_at: nowIso(), updated_at: nowIso(), sync_status: 'PENDING' };
        await upsertLocalItem(ASSETS, row);
        await addToSyncQueue({
          operation_id: entry.id, operation_type: 'CREATE_ASSET', entity_type: ASSETS, entity_id: entry.id,
          payload: entry, created_at: nowIso(), status: 'PENDING', attempt_count: 0, last_error: null,
        });
        kept.push(row);
      }
      announceMutation(ASSETS, 'INSERT', { owner_id: entries[0].owner_id, records: kept });
      return kept;
    }
    const stored = (unwrapResult(result, 'register_business_assets') ?? []).map((r) => ({ ...r, sync_status: 'SYNCED' }));
    if (stored.length) void cacheLocalItems(ASSETS, stored);
    announceMutation(ASSETS, 'INSERT', { owner_id: entries[0].owner_id, records: stored });
    if (entries.some((e) => e.capital_account_id)) announceMutation('capital_accounts', 'UPDATE', { owner_id: entries[0].owner_id });
    return stored;
  },

  /** Name, category, branch, funding account, cost, date, useful life and serial; the server draws only what changed. */
  async update(id, changes = {}) {
    const result = await withTimeout(supabase.rpc('update_business_asset', { p_asset_id: id, p_changes: changes }), WRITE_MS, 'update_business_asset');
    const row = unwrapResult(result, 'update_business_asset');
    void upsertLocalItem(ASSETS, row);
    announceMutation(ASSETS, 'UPDATE', row);
    announceMutation('capital_accounts', 'UPDATE', { owner_id: row?.owner_id });
    return row;
  },

  delete(id) {
    return assetRows.remove([id], 'deleteAsset');
  },
};

export const dbAssetMaintenance = {
  fetchAll(ownerId = scopeIdentity().ownerId) {
    return readList({ table: LOGS, store: LOGS_STORE, ownerId, order: ['service_date', 'created_at'], ms: READ_MS, label: 'fetchAssetMaintenance' });
  },

  /**
   * Logs a job: its drawing from the paying account and its expense under
   * the asset's branch are written by the server in the same transaction.
   * Answers the server's { id, expense_recorded, asset_has_branch } (or
   * { id, queued: true } offline).
   */
  async add(record = {}) {
    const id = clientId(record.id);
    const args = {
      p_id: id, p_asset_id: record.asset_id, p_maintenance_type: record.maintenance_type, p_service_date: record.service_date || null,
      p_cost: Number(record.cost) || 0, p_service_provider: record.service_provider ?? null,
      p_next_service_due: record.next_service_due || null, p_notes: record.notes ?? null,
      p_capital_account_id: isMissingId(record.capital_account_id) ? null : record.capital_account_id,
    };
    const result = await sendOrQueue(() => supabase.rpc('log_asset_maintenance', args), 'log_asset_maintenance', {
      operation_id: id, operation_type: 'LOG_ASSET_MAINTENANCE', entity_type: LOGS, entity_id: id, payload: args,
    });
    if (!result) return { id, queued: true };
    const answer = unwrapResult(result, 'log_asset_maintenance') ?? {};
    announceMutation(LOGS, 'INSERT', { id, asset_id: record.asset_id });
    if (args.p_capital_account_id) announceMutation('capital_accounts', 'UPDATE', { id: args.p_capital_account_id });
    return answer;
  },

  delete(id) {
    return logRows.remove([id], 'deleteAssetMaintenance');
  },
};

export const dbBusinessLoans = {
  fetchAll(ownerId = scopeIdentity().ownerId) {
    return readList({ table: LOANS, ownerId, order: ['created_at'], ms: READ_MS, label: 'fetchBusinessLoans' });
  },

  held(ownerId = scopeIdentity().ownerId) {
    return heldList({ store: LOANS, ownerId, order: ['created_at'] });
  },

  heldRepayments(ownerId = scopeIdentity().ownerId) {
    return heldList({ store: null, ownerId, order: ['payment_date'], storedKey: cachedRepaymentsKey(ownerId) });
  },

  /** Registers a loan owing its principal; kept and queued when the server cannot be reached. */
  async create(record = {}) {
    const principal = Number(record.principal_amount) || 0;
    const row = {
      id: clientId(record.id), owner_id: record.owner_id ?? scopeIdentity().ownerId ?? null,
      lender_name: String(record.lender_name ?? '').trim(), loan_type: record.loan_type || 'bank_loan',
      principal_amount: principal, remaining_balance: principal,
      interest_rate_annual: record.interest_rate_annual === '' || record.interest_rate_annual == null ? null : Number(record.interest_rate_annual) || 0,
      start_date: record.start_date || null, due_date: record.due_date || null,
      account_number: String(record.account_number ?? '').trim() || null, status: 'active',
    };
    const result = await sendOrQueue(() => supabase.from(LOANS).insert(row).select().single(), 'createBusinessLoan', {
      operation_id: row.id, operation_type: 'CREATE_BUSINESS_LOAN', entity_type: LOANS, entity_id: row.id, payload: row,
    });
    const stored = result ? { ...unwrapResult(result, 'createBusinessLoan'), sync_status: 'SYNCED' }
      : { ...row, created_at: nowIso(), updated_at: nowIso(), sync_status: 'PENDING' };
    await upsertLocalItem(LOANS, stored);
    announceMutation(LOANS, 'INSERT', stored);
    return stored;
  },

  /** Lender, type, principal, rate, dates and reference; never the remaining balance. */
  update(id, changes = {}) {
    const { remaining_balance: _r, ...fields } = changes;
    return loanRows.update(id, fields, 'updateBusinessLoan', WRITE_MS);
  },

  delete(id) {
    return loanRows.remove([id], 'deleteBusinessLoan');
  },

  fetchRepayments(ownerId = scopeIdentity().ownerId) {
    return readList({ table: REPAYMENTS, store: null, ownerId, order: ['payment_date', 'created_at'], ms: READ_MS, label: 'fetchLoanRepayments', storedKey: cachedRepaymentsKey(ownerId) });
  },

  /**
   * Records a repayment: its row, the loan's lower balance and the drawing
   * from the paying account, in one server transaction. Answers the server's
   * { id, remaining_balance, status } (or { id, queued: true } offline); a
   * refusal is raised with the server's reason and changed nothing.
   */
  async addRepayment(record = {}) {
    const id = clientId(record.id);
    const args = {
      p_id: id, p_loan_id: record.loan_id, p_amount: Number(record.amount_paid) || 0, p_payment_date: record.payment_date || null,
      p_payment_method: record.payment_method ?? null, p_receipt_no: record.receipt_no ?? null, p_notes: record.notes ?? null,
      p_capital_account_id: isMissingId(record.capital_account_id) ? null : record.capital_account_id,
    };
    const result = await sendOrQueue(() => supabase.rpc('record_loan_repayment', args), 'record_loan_repayment', {
      operation_id: id, operation_type: 'LOAN_REPAYMENT', entity_type: REPAYMENTS, entity_id: id, payload: args,
    });
    if (!result) return { id, queued: true };
    const answer = unwrapResult(result, 'record_loan_repayment') ?? {};
    announceMutation(REPAYMENTS, 'INSERT', { id, loan_id: record.loan_id });
    announceMutation(LOANS, 'UPDATE', { id: record.loan_id, remaining_balance: answer.remaining_balance, status: answer.status });
    if (args.p_capital_account_id) announceMutation('capital_accounts', 'UPDATE', { id: args.p_capital_account_id });
    return answer;
  },
};
