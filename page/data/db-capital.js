// The owner's capital accounts (`capital_accounts`) and their ledger
// (`capital_transactions`).
//
// A balance is changed only by the server's `adjust_capital_balance` (an
// atomic balance + delta, never below 0, with its ledger row in the same
// transaction), so two devices adjusting one account at once both count.
// Every change the page makes carries a movement id made here: a change
// whose answer was lost, or that waited in the sync queue, is recognised by
// the server and counted once. An offline change is queued whole; the
// cached balance is never changed on its own.
import { supabase } from './client.js';
import { withTimeout, unwrapResult, isMissingId, isValidUUID, generateClientUUID, writeThrough, rowsById } from './repo-helpers.js';
import { cacheLocalItems, getLocalItems, upsertLocalItem, addToSyncQueue, announceMutation } from './local-seam.js';
import { scopeIdentity } from './tenant.js';
import { failureKind } from './failure-kind.js';
import { persist } from './storage.js';
import { adjustmentArgs } from './capital-rules.js';

export { adjustmentArgs, EXTERNAL_SOURCE } from './capital-rules.js';

const ACCOUNTS = 'capital_accounts';
const LEDGER = 'capital_transactions';
const LIST_MS = 7000;
const WRITE_MS = 5000;

export const capitalAccountsKey = (ownerId) => `orv_cap_accs_${ownerId}`;

const accountRows = rowsById(supabase, ACCOUNTS);
const ofOwner = (ownerId) => (r) => String(r?.owner_id) === String(ownerId);
const todayUtc = () => new Date().toISOString().slice(0, 10);

/** A refusal by the server (no right, a bad amount, an unknown account): sending it again would be refused too. */
function refusal(result) {
  if (!result?.error || failureKind(result) !== 'refused') return null;
  return Object.assign(new Error(result.error.message), { refused: true, code: result.error.code });
}

export const dbCapital = {
  /** The owner's accounts, newest first; the cached ones (else the stored copy) when the server does not answer. */
  async fetchAccounts(ownerId = scopeIdentity().ownerId) {
    if (isMissingId(ownerId)) return [];
    try {
      const result = await withTimeout(supabase.from(ACCOUNTS).select('*').eq('owner_id', ownerId)
        .order('created_at', { ascending: false }), LIST_MS, 'fetchCapitalAccounts');
      const rows = unwrapResult(result, 'fetchCapitalAccounts') ?? [];
      if (rows.length) {
        void cacheLocalItems(ACCOUNTS, rows);
        persist.set(capitalAccountsKey(ownerId), JSON.stringify(rows));
      }
      return rows;
    } catch (err) {
      console.warn('[dbCapital] fetchAccounts error, falling back to localDb:', err?.message ?? err);
      return this.heldAccounts(ownerId);
    }
  },

  /** The accounts this device holds (with ones not yet sent), else the stored copy. */
  async heldAccounts(ownerId = scopeIdentity().ownerId) {
    if (isMissingId(ownerId)) return [];
    const local = await getLocalItems(ACCOUNTS, ofOwner(ownerId), 'created_at', false);
    if (local.length) return local;
    const stored = persist.getJSON(capitalAccountsKey(ownerId));
    return Array.isArray(stored) ? stored : [];
  },

  fetchAll(ownerId = scopeIdentity().ownerId) {
    return this.fetchAccounts(ownerId);
  },

  /** Opens an account with its opening balance; kept and queued when the server cannot be reached. */
  addAccount(record = {}) {
    const fields = {
      owner_id: record.owner_id ?? scopeIdentity().ownerId ?? null,
      branch_id: isMissingId(record.branch_id) ? null : record.branch_id,
      account_name: String(record.account_name ?? '').trim(),
      account_type: record.account_type || 'bank',
      account_number: String(record.account_number ?? '').trim() || null,
      bank_name: String(record.bank_name ?? '').trim() || null,
      balance: Math.max(0, Number(record.balance ?? record.initial_balance ?? 0) || 0),
    };
    return writeThrough({
      repository: 'dbCapital', table: ACCOUNTS, fields, label: 'addCapitalAccount',
      operationType: 'CREATE_CAPITAL_ACCOUNT', syncedStatus: 'SYNCED', timeoutMs: WRITE_MS,
      id: isValidUUID(String(record.id ?? '')) ? String(record.id) : generateClientUUID(),
      send: (id) => supabase.from(ACCOUNTS).insert({ ...fields, id }).select().single(),
    });
  },

  /**
   * Writes name, type, branch and number directly. A new balance is a
   * correction of the balance the form showed (`expectedBalance`): the
   * server refuses it when the balance has changed since.
   */
  async updateAccount(id, changes = {}, { expectedBalance } = {}) {
    const { balance, ...fields } = changes;
    if (balance !== undefined && expectedBalance !== undefined && Number(balance) !== Number(expectedBalance)) {
      const result = await withTimeout(supabase.rpc('set_capital_balance', {
        p_account_id: id, p_expected: Number(expectedBalance) || 0, p_balance: Number(balance) || 0,
      }), WRITE_MS, 'set_capital_balance');
      unwrapResult(result, 'set_capital_balance');
    }
    return accountRows.update(id, fields, 'updateCapitalAccount', WRITE_MS);
  },

  deleteAccount(id) {
    return accountRows.remove([id], 'deleteCapitalAccount');
  },

  /** The owner's ledger, newest first by date; none when the server does not answer. */
  async fetchTransactions(ownerId = scopeIdentity().ownerId) {
    if (isMissingId(ownerId)) return [];
    try {
      const result = await withTimeout(supabase.from(LEDGER).select('*').eq('owner_id', ownerId)
        .order('transaction_date', { ascending: false }).order('created_at', { ascending: false }), LIST_MS, 'fetchCapitalTransactions');
      return unwrapResult(result, 'fetchCapitalTransactions') ?? [];
    } catch (err) {
      console.warn('[dbCapital] fetchTransactions error:', err?.message ?? err);
      return [];
    }
  },

  /** A ledger row on its own (no balance change); queued when the server cannot be reached. */
  addTransaction(record = {}) {
    const fields = {
      owner_id: record.owner_id ?? scopeIdentity().ownerId ?? null, account_id: isMissingId(record.account_id) ? null : record.account_id,
      transaction_type: record.transaction_type, amount: Math.abs(Number(record.amount) || 0),
      transaction_date: record.transaction_date || todayUtc(), notes: record.notes ?? null, reference_no: record.reference_no ?? null,
    };
    return writeThrough({
      repository: 'dbCapital', table: LEDGER, fields, label: 'addCapitalTransaction', operationType: 'CREATE_CAPITAL_TX',
      syncedStatus: 'SYNCED', timeoutMs: WRITE_MS, hasUpdatedAt: false,
      send: (id) => supabase.from(LEDGER).insert({ ...fields, id }).select().single(),
    });
  },

  /**
   * Adds `delta` (signed) to the account's balance on the server and writes
   * its ledger row (`movement`: notes, reference_no, transaction_date).
   * Account `external`: money from outside any account, a ledger row only.
   * Answers { balance, queued }: queued when the server could not be reached
   * (the change waits in the sync queue under its movement id). A refusal
   * is raised, so the caller can show its reason.
   */
  async adjustBalance(accountId, delta, movement = null) {
    if (isMissingId(accountId) || !(Number(delta) || 0)) return { balance: null, queued: false };
    const id = isValidUUID(String(movement?.id ?? '')) ? String(movement.id) : generateClientUUID();
    const args = adjustmentArgs(accountId, delta, { ...(movement ?? {}), id });
    let result;
    try {
      result = await withTimeout(supabase.rpc('adjust_capital_balance', args), WRITE_MS, 'adjust_capital_balance');
    } catch (err) {
      result = { error: err };
    }
    const refused = refusal(result);
    if (refused) throw refused;
    if (result.error) {
      console.warn('[dbCapital.adjustBalance] Cloud write failed or offline, queued:', result.error?.message ?? result.error);
      await addToSyncQueue({
        operation_id: id, operation_type: 'ADJUST_CAPITAL_BALANCE', entity_type: LEDGER, entity_id: id,
        payload: args, created_at: new Date().toISOString(), status: 'PENDING', attempt_count: 0, last_error: null,
      });
      return { balance: null, queued: true };
    }
    const balance = result.data;
    if (!args.p_external) {
      const cached = (await getLocalItems(ACCOUNTS, (r) => String(r?.id) === String(accountId)))[0];
      if (cached && balance !== null) await upsertLocalItem(ACCOUNTS, { ...cached, balance, updated_at: new Date().toISOString() });
      announceMutation(ACCOUNTS, 'UPDATE', { id: accountId, owner_id: cached?.owner_id ?? scopeIdentity().ownerId ?? null, balance });
    }
    announceMutation(LEDGER, 'INSERT', { id, account_id: args.p_account_id });
    return { balance, queued: false };
  },
};
