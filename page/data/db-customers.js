// A branch's customers (`customers`), their tags (`customer_tags`), the
// payments against their credit and their loyalty points.
//
// A customer is created under a client id that is also the row's id: an
// attempt whose answer was lost, its queued replay and the owner's approval
// of the same request are one customer on the server. Credit and points are
// the server's figures: a payment and a loyalty change are each one
// procedure that moves the balance and writes its record together, so the
// page never writes a balance it computed itself.
import { supabase } from './client.js';
import {
  withTimeout, unwrapResult, isMissingId, isValidUUID, generateClientUUID, pageLocal, rowsById, fallbackRead, textMatches, tagRepository,
} from './repo-helpers.js';
import { cacheLocalItems, getLocalItems, upsertLocalItem, addToSyncQueue, announceMutation } from './local-seam.js';
import { scopeIdentity } from './tenant.js';
import { failureKind } from './failure-kind.js';
import { registerOperationReplayer } from './offline-sync.js';

const TABLE = 'customers';
const TAGS = 'customer_tags';
const READ_MS = 3500;
const LIST_MS = 7000;
const WRITE_MS = 5000;
export const SEARCH_COLUMNS = ['name', 'phone', 'email', 'address'];
const ofBranch = (branchId) => (r) => String(r?.branch_id) === String(branchId);
const customerRows = rowsById(supabase, TABLE);
const blankToNull = (v) => (String(v ?? '').trim() ? String(v).trim() : null);

/** A refusal by the server (no right, a bad value): raised at once, since a replay would be refused too. */
function raiseIfRefused(result) {
  if (result?.error && failureKind(result) === 'refused') {
    throw Object.assign(new Error(result.error.message), { refused: true, code: result.error.code });
  }
}

function createArgs(branchId, fields, id) {
  return {
    p_branch_id: branchId, p_name: String(fields.name ?? '').trim(), p_phone: blankToNull(fields.phone),
    p_email: blankToNull(fields.email), p_address: blankToNull(fields.address), p_client_tx_id: id,
  };
}

/** The creation as the server is asked for it; the queue's replay sends the same. */
export function sendCreateCustomer(branchId, fields, id) {
  return supabase.rpc('create_customer', createArgs(branchId, fields, id));
}

export const dbCustomers = {
  /**
   * One page of the branch's customers, newest first, with the total count;
   * a search text matches name, phone, e-mail or address (ignoring case,
   * taken literally). The cached rows answer when the server does not.
   */
  async fetchAll(branchId, { page = 1, pageSize = 10, search = '' } = {}) {
    if (isMissingId(branchId)) return { items: [], count: 0 };
    const size = Math.max(1, Number(pageSize) || 10);
    const from = (Math.max(1, Number(page) || 1) - 1) * size;
    const text = String(search ?? '').trim();
    try {
      let items;
      let count;
      if (text) {
        // The server matches the text literally over the four columns with
        // an index (a large directory is never read whole for a search).
        const result = await withTimeout(supabase.rpc('search_customers', {
          p_branch_id: branchId, p_search: text, p_limit: size, p_offset: from,
        }), LIST_MS, 'searchCustomers');
        const data = unwrapResult(result, 'searchCustomers');
        items = Array.isArray(data?.items) ? data.items : [];
        count = Number(data?.count) || 0;
      } else {
        const result = await withTimeout(supabase.from(TABLE).select('*', { count: 'exact' }).eq('branch_id', branchId)
          .order('created_at', { ascending: false }).range(from, from + size - 1), LIST_MS, 'fetchCustomers');
        items = unwrapResult(result, 'fetchCustomers') ?? [];
        count = typeof result.count === 'number' ? result.count : items.length;
      }
      if (items.length) void cacheLocalItems(TABLE, items);
      return { items, count };
    } catch (err) {
      console.warn('[dbCustomers] fetchAll error, falling back to localDb:', err?.message ?? err);
      const local = (await getLocalItems(TABLE, ofBranch(branchId), 'created_at', false))
        .filter((r) => textMatches(r, SEARCH_COLUMNS, text));
      return pageLocal(local, page, size);
    }
  },

  /** Every customer of the branch by name; from the local cache when the server cannot answer. */
  async fetchAllList(branchId) {
    if (isMissingId(branchId)) return [];
    return fallbackRead({
      repository: 'dbCustomers', operation: 'fetchAllList', table: TABLE, timeoutMs: LIST_MS,
      run: () => supabase.from(TABLE).select('*').eq('branch_id', branchId).order('name', { ascending: true }),
      localFilter: ofBranch(branchId), sortKey: 'name', ascending: true,
    });
  },

  fetchOne(id) {
    return customerRows.fetchOne(id, 'fetchCustomer', READ_MS);
  },

  /**
   * Adds a customer. The client id (a given well-formed one, else a new one)
   * is the row's id. A failure to reach the server keeps the customer here
   * and queues its creation; a refusal by the server is raised.
   */
  async add(branchId, fields = {}, clientId = null) {
    const given = clientId ?? fields.id;
    const id = isValidUUID(String(given ?? '')) ? String(given) : generateClientUUID();
    const now = new Date().toISOString();
    const insert = { branch_id: branchId, name: String(fields.name ?? '').trim(), phone: blankToNull(fields.phone), email: blankToNull(fields.email), address: blankToNull(fields.address) };
    const row = { ...insert, id, credit_balance: 0, loyalty_points: 0, loyalty_tier: 'bronze', created_at: now, updated_at: now, sync_status: 'PENDING' };
    try {
      const result = await withTimeout(sendCreateCustomer(branchId, insert, id), WRITE_MS, 'create_customer');
      raiseIfRefused(result);
      const stored = { ...unwrapResult(result, 'create_customer'), sync_status: 'SYNCED' };
      await upsertLocalItem(TABLE, stored);
      announceMutation(TABLE, 'INSERT', stored);
      return stored;
    } catch (err) {
      if (err?.refused) throw err;
      console.warn('[dbCustomers.add] Cloud write failed or offline, saving locally to sync queue:', err?.message ?? err);
      await upsertLocalItem(TABLE, row);
      await addToSyncQueue({
        operation_id: id, operation_type: 'CREATE_CUSTOMER', entity_type: TABLE, entity_id: id,
        payload: insert, created_at: now, status: 'PENDING', attempt_count: 0, last_error: null,
      });
      announceMutation(TABLE, 'INSERT', row);
      return row;
    }
  },

  /** Writes the contact fields (balances are the server's). */
  update(id, { name, phone, email, address }) {
    const patch = { name: String(name ?? '').trim(), phone: blankToNull(phone), email: blankToNull(email), address: blankToNull(address) };
    return customerRows.update(id, patch, 'updateCustomer', READ_MS);
  },

  /**
   * A payment against the customer's credit, one server transaction: the
   * balance falls by the amount (refused above what is owed) and the
   * payment is recorded. Answers { customer, payment, cleared } as the
   * server has them; the client id makes a repeated call one payment.
   */
  async recordPayment(customerId, { amount, note = null } = {}, clientTxId = null) {
    const tx = isValidUUID(String(clientTxId ?? '')) ? String(clientTxId) : generateClientUUID();
    const result = await withTimeout(supabase.rpc('record_customer_payment', {
      p_customer_id: customerId, p_amount: Number(amount), p_note: blankToNull(note), p_client_tx_id: tx,
    }), WRITE_MS, 'record_customer_payment');
    const data = unwrapResult(result, 'record_customer_payment');
    if (data?.customer) {
      await upsertLocalItem(TABLE, data.customer);
      announceMutation(TABLE, 'UPDATE', data.customer);
    }
    return data;
  },

  delete(id) {
    return this.bulkDelete([id]);
  },

  bulkDelete(ids) {
    return customerRows.remove(ids, 'deleteCustomers', { branchId: () => scopeIdentity().branchId });
  },

  /** One insert of many rows (an import); each row carries its own id so a retry cannot double it. */
  async bulkAdd(rows) {
    const list = (Array.isArray(rows) ? rows : []).map((r) => ({ ...r, id: isValidUUID(String(r.id ?? '')) ? r.id : generateClientUUID() }));
    if (!list.length) return [];
    const result = await withTimeout(supabase.from(TABLE).insert(list).select(), LIST_MS, 'bulkAddCustomers');
    const stored = unwrapResult(result, 'bulkAddCustomers') ?? [];
    if (stored.length) void cacheLocalItems(TABLE, stored);
    announceMutation(TABLE, 'INSERT', { branch_id: list[0].branch_id, records: stored });
    return stored;
  },
};

export const dbCustomerTags = tagRepository(supabase, TAGS, 'customer_id', 'CustomerTag', READ_MS);

export const dbLoyalty = {
  /** The branch's customers with their points, most points first; empty on any failure. */
  async fetchCustomers(branchId) {
    if (isMissingId(branchId)) return [];
    try {
      const result = await withTimeout(supabase.from(TABLE).select('id, name, loyalty_points, loyalty_tier, created_at')
        .eq('branch_id', branchId).order('loyalty_points', { ascending: false }), LIST_MS, 'fetchLoyaltyCustomers');
      return unwrapResult(result, 'fetchLoyaltyCustomers') ?? [];
    } catch (err) {
      console.warn('[dbLoyalty] fetchCustomers failed:', err?.message ?? err);
      return [];
    }
  },

  /** The branch's latest awards and redemptions with the customer's name; empty on any failure. */
  async fetchTransactions(branchId, limit = 30) {
    if (isMissingId(branchId)) return [];
    try {
      const result = await withTimeout(supabase.from('loyalty_transactions').select('*, customers(name)')
        .eq('branch_id', branchId).order('created_at', { ascending: false }).limit(limit), LIST_MS, 'fetchLoyaltyTransactions');
      return unwrapResult(result, 'fetchLoyaltyTransactions') ?? [];
    } catch (err) {
      console.warn('[dbLoyalty] fetchTransactions failed:', err?.message ?? err);
      return [];
    }
  },

  /**
   * Awards (`earn`) or redeems (`redeem`) points in one server transaction:
   * the history row, the new balance and its tier. Answers { customer,
   * transaction }. `branchId` is the customer's branch (the server reads it
   * from the customer).
   */
  async recordTransaction({ branchId: _branchId, customerId, points, type, reason = null }, clientTxId = null) {
    const tx = isValidUUID(String(clientTxId ?? '')) ? String(clientTxId) : generateClientUUID();
    const result = await withTimeout(supabase.rpc('record_loyalty_change', {
      p_customer_id: customerId, p_points: Math.trunc(Number(points)), p_type: type, p_reason: blankToNull(reason), p_client_tx_id: tx,
    }), WRITE_MS, 'record_loyalty_change');
    const data = unwrapResult(result, 'record_loyalty_change');
    if (data?.customer) {
      await upsertLocalItem(TABLE, data.customer);
      announceMutation(TABLE, 'UPDATE', data.customer);
    }
    if (data?.transaction) announceMutation('loyalty_transactions', 'INSERT', data.transaction);
    return data;
  },
};

// A customer the add form queued while offline is created through the same
// procedure, under the id it was given here.
registerOperationReplayer(TABLE, async (branchId, payload) => {
  const result = await sendCreateCustomer(branchId, payload, payload.id);
  return unwrapResult(result, 'create_customer');
});
