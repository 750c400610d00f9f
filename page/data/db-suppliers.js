// The business's supplier directory (`suppliers`, shared by the owner and
// every branch) and the branches' purchase orders (`purchase_orders` with
// their `po_items`).
//
// A new supplier that cannot reach the server is kept and queued with its
// id, so nothing typed is lost; a refusal by the server is raised instead of
// being queued as if it had been saved. A PO is made by one server call
// (create_purchase_order) carrying the client's id: the PO and its items are
// stored together or not at all, and a retry after a lost answer returns the
// PO made the first time.
import { supabase } from './client.js';
import { withTimeout, unwrapResult, isMissingId, generateClientUUID } from './repo-helpers.js';
import { cacheLocalItems, getLocalItems, upsertLocalItem, announceMutation, removeLocalItems } from './local-seam.js';
import { queueOfflineOperation, registerOperationReplayer } from './offline-sync.js';
import { failureKind } from './failure-kind.js';

const SUPPLIERS = 'suppliers';
const POS = 'purchase_orders';
const ITEMS = 'po_items';
const WRITE_MS = 5000;
const READ_MS = 3500;

const byName = (a, b) => String(a?.name ?? '').localeCompare(String(b?.name ?? ''));
const newestFirst = (a, b) => String(b?.created_at ?? '').localeCompare(String(a?.created_at ?? ''));

// The owner's suppliers as last read for the supplier choices of other forms.
let currentSuppliersList = null;
export const supplierListCache = {
  get: () => currentSuppliersList,
  forget() { currentSuppliersList = null; },
};

function refusal(result) {
  return Object.assign(new Error(result.error.message), { refused: true, code: result.error.code });
}

export const dbSuppliers = {
  /** The owner's suppliers by name; the cached ones when the server cannot answer. */
  async fetchAll(ownerId) {
    if (isMissingId(ownerId)) return [];
    try {
      const result = await withTimeout(supabase.from(SUPPLIERS).select('*').eq('enterprise_id', ownerId).order('name', { ascending: true }), READ_MS, 'fetchSuppliers');
      const rows = unwrapResult(result, 'fetchSuppliers') ?? [];
      if (rows.length) void cacheLocalItems(SUPPLIERS, rows);
      return rows;
    } catch (err) {
      console.warn('[dbSuppliers] fetchAll error, falling back to localDb:', err?.message ?? err);
      const mine = (r) => String(r?.enterprise_id) === String(ownerId) || String(r?.owner_id) === String(ownerId);
      return (await getLocalItems(SUPPLIERS, mine)).sort(byName);
    }
  },

  /** The owner's suppliers for a choice list, read once and kept until a supplier changes. */
  async choices(ownerId) {
    if (currentSuppliersList) return currentSuppliersList;
    const rows = await this.fetchAll(ownerId);
    currentSuppliersList = rows;
    return rows;
  },

  async fetchOne(id) {
    if (isMissingId(id)) return null;
    try {
      const result = await withTimeout(supabase.from(SUPPLIERS).select('*').eq('id', id).maybeSingle(), READ_MS, 'fetchSupplier');
      const row = unwrapResult(result, 'fetchSupplier');
      if (row) void upsertLocalItem(SUPPLIERS, row);
      return row ?? null;
    } catch (err) {
      const local = await getLocalItems(SUPPLIERS, (r) => String(r?.id) === String(id));
      if (local[0]) return local[0];
      throw err;
    }
  },

  /**
   * Adds a supplier and returns the stored row. When the server cannot be
   * reached it is queued (with its id) and the local copy is returned with
   * sync_status "PENDING"; a refusal is raised.
   */
  async add(record) {
    const { id: _i, owner_id: _o, sync_status: _s, ...fields } = record ?? {};
    const row = { ...fields, id: generateClientUUID() };
    currentSuppliersList = null;
    try {
      const result = await withTimeout(supabase.from(SUPPLIERS).insert(row).select().single(), WRITE_MS, 'addSupplier');
      if (result?.error && failureKind(result) === 'refused') throw refusal(result);
      const stored = { ...unwrapResult(result, 'addSupplier'), sync_status: 'SYNCED' };
      await upsertLocalItem(SUPPLIERS, stored);
      announceMutation(SUPPLIERS, 'INSERT', stored);
      return stored;
    } catch (err) {
      if (err?.refused) throw err;
      console.warn('[dbSuppliers.add] Cloud write failed or offline, queued:', err?.message ?? err);
      return this.keepForLater(row);
    }
  },

  /** Keeps a supplier made offline and queues it for the server. */
  async keepForLater(record) {
    const row = { ...record, id: record?.id ?? generateClientUUID() };
    currentSuppliersList = null;
    const queued = await queueOfflineOperation(SUPPLIERS, row);
    const local = { ...row, created_at: queued?.created_at ?? new Date().toISOString(), sync_status: 'PENDING' };
    await upsertLocalItem(SUPPLIERS, local);
    announceMutation(SUPPLIERS, 'INSERT', local);
    return local;
  },

  /** Writes the changes and returns the row as the server keeps it; a failure is raised. */
  async update(id, changes) {
    const { id: _i, owner_id: _o, enterprise_id: _e, sync_status: _s, created_at: _c, ...patch } = changes ?? {};
    currentSuppliersList = null;
    const result = await withTimeout(supabase.from(SUPPLIERS).update(patch).eq('id', id).select().maybeSingle(), WRITE_MS, 'updateSupplier');
    const row = unwrapResult(result, 'updateSupplier');
    if (!row) throw new Error('The supplier was not found or may not be changed from this account');
    await upsertLocalItem(SUPPLIERS, row);
    announceMutation(SUPPLIERS, 'UPDATE', row);
    return row;
  },

  /** Removes the supplier; its POs keep the name they were made with. */
  async delete(id) {
    currentSuppliersList = null;
    const result = await withTimeout(supabase.from(SUPPLIERS).delete().eq('id', id).select('id'), WRITE_MS, 'deleteSupplier');
    const rows = unwrapResult(result, 'deleteSupplier') ?? [];
    if (!rows.length) throw new Error('The supplier was not found or may not be removed from this account');
    await removeLocalItems(SUPPLIERS, [String(id)]);
    announceMutation(SUPPLIERS, 'DELETE', { id });
  },
};

// A queued supplier goes in under the id it was made with; when an earlier
// attempt did reach the server (its answer was lost) the stored row answers.
registerOperationReplayer(SUPPLIERS, async (_branch, payload) => {
  const { sync_status: _s, client_tx_id: _t, ...row } = payload ?? {};
  const sent = await supabase.from(SUPPLIERS).upsert(row, { onConflict: 'id', ignoreDuplicates: true });
  if (sent.error) throw Object.assign(new Error(sent.error.message), { code: sent.error.code });
  return unwrapResult(await supabase.from(SUPPLIERS).select('*').eq('id', row.id).single(), 'replaySupplier');
});

const PO_COLUMNS = '*, suppliers(*)';

export const dbPurchaseOrders = {
  /** The branch's POs with their supplier, newest first; the cached ones when the server cannot answer. */
  async fetchAll(branchId) {
    if (isMissingId(branchId)) return [];
    try {
      const result = await withTimeout(supabase.from(POS).select(PO_COLUMNS).eq('branch_id', branchId).order('created_at', { ascending: false }), READ_MS, 'fetchPurchaseOrders');
      const rows = unwrapResult(result, 'fetchPurchaseOrders') ?? [];
      if (rows.length) void cacheLocalItems(POS, rows);
      return rows;
    } catch (err) {
      console.warn('[dbPurchaseOrders] fetchAll error, falling back to localDb:', err?.message ?? err);
      return (await getLocalItems(POS, (r) => String(r?.branch_id) === String(branchId))).sort(newestFirst);
    }
  },

  /** The POs made to one supplier that the caller may read, newest first. */
  async fetchBySupplier(supplierId) {
    if (isMissingId(supplierId)) return [];
    const result = await withTimeout(supabase.from(POS).select('*').eq('supplier_id', supplierId).order('created_at', { ascending: false }), READ_MS, 'fetchSupplierPOs');
    return unwrapResult(result, 'fetchSupplierPOs') ?? [];
  },

  /** The PO with its supplier and, as `items`, its lines. */
  async fetchWithItems(id) {
    const po = unwrapResult(await withTimeout(supabase.from(POS).select(PO_COLUMNS).eq('id', id).maybeSingle(), READ_MS, 'fetchPurchaseOrder'), 'fetchPurchaseOrder');
    if (!po) throw new Error('Purchase order not found');
    const items = unwrapResult(await withTimeout(supabase.from(ITEMS).select('*').eq('po_id', id).order('created_at', { ascending: true }), READ_MS, 'fetchPoItems'), 'fetchPoItems') ?? [];
    return { ...po, items };
  },

  /**
   * Makes the PO and its lines in one server call and returns the stored PO
   * (with `items`). `clientTxId` names this creation: sending it again
   * returns the same PO.
   */
  async createWithItems(po, items, clientTxId = generateClientUUID()) {
    const { branch_id, supplier_id, expected_date, po_number, status, notes } = po ?? {};
    const result = await withTimeout(supabase.rpc('create_purchase_order', {
      p_branch_id: branch_id, p_supplier_id: supplier_id || null,
      p_po_data: { expected_date: expected_date || null, po_number, status, notes: notes ?? null },
      p_items: (items ?? []).map((i) => ({ inventory_id: i.inventory_id ?? null, item_name: i.item_name, quantity: i.quantity, unit_cost: i.unit_price })),
      p_client_tx_id: clientTxId,
    }), WRITE_MS, 'createPurchaseOrder');
    const stored = unwrapResult(result, 'createPurchaseOrder');
    const { items: _lines, ...row } = stored ?? {};
    void upsertLocalItem(POS, row);
    announceMutation(POS, 'INSERT', row);
    return stored;
  },

  async updateStatus(id, status) {
    const result = await withTimeout(supabase.from(POS).update({ status, updated_at: new Date().toISOString() }).eq('id', id).select().maybeSingle(), WRITE_MS, 'updatePoStatus');
    const row = unwrapResult(result, 'updatePoStatus');
    if (!row) throw new Error('Purchase order not found');
    void upsertLocalItem(POS, row);
    announceMutation(POS, 'UPDATE', row);
    return row;
  },

  /** Removes the PO; its lines go with it on the server. */
  async delete(id) {
    const result = await withTimeout(supabase.from(POS).delete().eq('id', id).select('id, branch_id'), WRITE_MS, 'deletePurchaseOrder');
    const rows = unwrapResult(result, 'deletePurchaseOrder') ?? [];
    if (!rows.length) throw new Error('Purchase order not found');
    await removeLocalItems(POS, [String(id)]);
    announceMutation(POS, 'DELETE', rows[0]);
  },
};
