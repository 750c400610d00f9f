// A branch's ledger of other income, loans given and received and
// repayments (`loans`), and its tags (`loan_tags`).
//
// A record is created through `create_loan` under a client id that is also
// the row's id, so an attempt whose answer was lost and its queued replay
// are one record. A write that cannot reach the server is kept here and
// queued; a refusal (a bad amount, no right) is raised at once.
import { supabase } from './client.js';
import {
  withTimeout, unwrapResult, isMissingId, isValidUUID, generateClientUUID, pageLocal, rowsById, tagRepository,
} from './repo-helpers.js';
import { cacheLocalItems, getLocalItems, upsertLocalItem, addToSyncQueue, announceMutation } from './local-seam.js';
import { scopeIdentity } from './tenant.js';
import { failureKind } from './failure-kind.js';
import { registerOperationReplayer } from './offline-sync.js';

const TABLE = 'loans';
const TAGS = 'loan_tags';
const READ_MS = 3500;
const LIST_MS = 7000;
const WRITE_MS = 5000;

const ofBranch = (branchId) => (r) => String(r?.branch_id) === String(branchId);
const loanRows = rowsById(supabase, TABLE);
const blankToNull = (v) => (String(v ?? '').trim() ? String(v).trim() : null);

function recordOf(branchId, fields) {
  return {
    branch_id: branchId, type: fields.type || 'income', party: String(fields.party ?? '').trim() || 'Unknown',
    amount: Number(fields.amount), notes: blankToNull(fields.notes),
  };
}

function sendCreate(record, id) {
  return supabase.rpc('create_loan', {
    p_branch_id: record.branch_id, p_type: record.type, p_party: record.party, p_amount: record.amount,
    p_notes: record.notes, p_client_tx_id: id,
  });
}

export const dbLoans = {
  /** One page of the branch's records, newest first, with their count; the cached rows when the server does not answer. */
  async fetchAll(branchId, { page = 1, pageSize = 10 } = {}) {
    if (isMissingId(branchId)) return { items: [], count: 0 };
    const size = Math.max(1, Number(pageSize) || 10);
    const from = (Math.max(1, Number(page) || 1) - 1) * size;
    try {
      const result = await withTimeout(supabase.from(TABLE).select('*', { count: 'exact' }).eq('branch_id', branchId)
        .order('created_at', { ascending: false }).range(from, from + size - 1), LIST_MS, 'fetchLoans');
      const rows = unwrapResult(result, 'fetchLoans') ?? [];
      if (rows.length) void cacheLocalItems(TABLE, rows);
      return { items: rows, count: typeof result.count === 'number' ? result.count : rows.length };
    } catch (err) {
      console.warn('[dbLoans] fetchAll error, falling back to localDb:', err?.message ?? err);
      return pageLocal(await getLocalItems(TABLE, ofBranch(branchId), 'created_at', false), page, size);
    }
  },

  fetchOne(id) {
    return loanRows.fetchOne(id, 'fetchLoan', READ_MS);
  },

  /** Records an entry (see the module's note); answers the row, `sync_status` "PENDING" when it was queued. */
  async add(branchId, fields = {}, clientId = null) {
    const given = clientId ?? fields.id;
    const id = isValidUUID(String(given ?? '')) ? String(given) : generateClientUUID();
    const now = new Date().toISOString();
    const record = recordOf(branchId, fields);
    const row = { ...record, id, created_at: now, updated_at: now, sync_status: 'PENDING' };
    try {
      const result = await withTimeout(sendCreate(record, id), WRITE_MS, 'create_loan');
      if (result?.error && failureKind(result) === 'refused') throw Object.assign(new Error(result.error.message), { refused: true, code: result.error.code });
      const stored = { ...unwrapResult(result, 'create_loan'), sync_status: 'SYNCED' };
      await upsertLocalItem(TABLE, stored);
      announceMutation(TABLE, 'INSERT', stored);
      return stored;
    } catch (err) {
      if (err?.refused) throw err;
      console.warn('[dbLoans.add] Cloud write failed or offline, saving locally to sync queue:', err?.message ?? err);
      await upsertLocalItem(TABLE, row);
      await addToSyncQueue({
        operation_id: id, operation_type: 'CREATE_LOAN', entity_type: TABLE, entity_id: id,
        payload: record, created_at: now, status: 'PENDING', attempt_count: 0, last_error: null,
      });
      announceMutation(TABLE, 'INSERT', row);
      return row;
    }
  },

  update(id, { type, party, amount, notes }) {
    return loanRows.update(id, { type, party: String(party ?? '').trim() || 'Unknown', amount: Number(amount), notes: blankToNull(notes) }, 'updateLoan', READ_MS);
  },

  delete(id) {
    return this.bulkDelete([id]);
  },

  bulkDelete(ids) {
    return loanRows.remove(ids, 'deleteLoans', { branchId: () => scopeIdentity().branchId });
  },
};

export const dbLoanTags = tagRepository(supabase, TAGS, 'loan_id', 'LoanTag', READ_MS);

// A record the add form queued while offline goes through the same procedure, under its id.
registerOperationReplayer(TABLE, async (branchId, payload) => {
  const result = await sendCreate(recordOf(branchId, payload), payload.id);
  return unwrapResult(result, 'create_loan');
});
