// A branch's invoices and receipts (`documents`, `document_items`). A
// document and its items are created by one server procedure under a
// client id (a retry answers the same document; a refused item leaves no
// empty document). Payments are added by the server on the locked invoice,
// never written as figures the page computed: two payments at once both
// count, and the paid amount stops at the invoice amount.
import { supabase } from './client.js';
import { withTimeout, unwrapResult, isMissingId, isValidUUID, generateClientUUID, rowsById } from './repo-helpers.js';
import { getLocalItems, upsertLocalItem, announceMutation, removeLocalItems } from './local-seam.js';
import { readWithCache } from './db-quotations.js';

const TABLE = 'documents';
const READ_MS = 5000;
const WRITE_MS = 8000;
const rows = rowsById(supabase, TABLE);
const ofBranch = (branchId) => (r) => String(r?.branch_id) === String(branchId);
const inOrder = (doc) => ({
  ...doc, document_items: (doc?.document_items ?? []).slice().sort((a, b) => (Number(a.line_no) || 0) - (Number(b.line_no) || 0)),
});

export const dbDocuments = {
  /** The branch's documents with their items, newest first (`limit` of them when given). */
  async fetchAll(branchId, { type = null, limit = null } = {}) {
    if (isMissingId(branchId)) return [];
    const list = await readWithCache(TABLE, 'fetchDocuments', () => {
      let q = supabase.from(TABLE).select('*, document_items(*)').eq('branch_id', branchId);
      if (type) q = q.eq('type', type);
      q = q.order('created_at', { ascending: false });
      return limit ? q.limit(limit) : q;
    }, (r) => ofBranch(branchId)(r) && (!type || r?.type === type));
    return (limit ? list.slice(0, limit) : list).map(inOrder);
  },

  fetchInvoices(branchId) {
    return this.fetchAll(branchId, { type: 'invoice' });
  },

  async fetchOne(id) {
    if (isMissingId(id)) return null;
    try {
      const result = await withTimeout(supabase.from(TABLE).select('*, document_items(*)').eq('id', id).maybeSingle(), READ_MS, 'fetchDocument');
      const row = unwrapResult(result, 'fetchDocument');
      if (row) void upsertLocalItem(TABLE, row);
      return row ? inOrder(row) : null;
    } catch (err) {
      const local = await getLocalItems(TABLE, (r) => String(r?.id) === String(id)).catch(() => []);
      if (local[0]) return inOrder(local[0]);
      throw err;
    }
  },

  /** Creates the document with its items in one server transaction; answers it with its items. */
  async add(branchId, document, items, clientId = null) {
    const id = isValidUUID(String(clientId ?? '')) ? String(clientId) : generateClientUUID();
    const result = await withTimeout(supabase.rpc('create_document', {
      p_branch_id: branchId, p_document: document, p_items: items, p_client_tx_id: id,
    }), WRITE_MS, 'create_document');
    const stored = inOrder(unwrapResult(result, 'create_document'));
    await upsertLocalItem(TABLE, stored);
    announceMutation(TABLE, 'INSERT', stored);
    return stored;
  },

  /** Adds a payment to an invoice on the server; answers the invoice as stored. */
  async recordPayment(id, amount, method) {
    const result = await withTimeout(supabase.rpc('record_invoice_payment', {
      p_document_id: id, p_amount: Number(amount), p_method: method ?? null,
    }), WRITE_MS, 'record_invoice_payment');
    const stored = unwrapResult(result, 'record_invoice_payment');
    void upsertLocalItem(TABLE, stored);
    announceMutation(TABLE, 'UPDATE', stored);
    return stored;
  },

  async delete(id) {
    await removeLocalItems(TABLE, [String(id)]).catch(() => {});
    return rows.remove([id], 'deleteDocument');
  },
};
