// The owner's central catalogue (`central_inventory`) and every move of its
// stock. Creation, deletion, dispatch, return, transfer, restock and a
// correction of the main-store figure are server procedures, each one
// transaction that writes its own ledger rows; the page never computes a
// new quantity itself. Catalogue fields (names, prices) are plain updates,
// pushed down to the linked branch items.
import { supabase } from './client.js';
import { withTimeout, unwrapResult, isMissingId, generateClientUUID, idFromRpcResult } from './repo-helpers.js';
import { cacheLocalItems, getLocalItems, upsertLocalItem, removeLocalItems, addToSyncQueue, announceMutation } from './local-seam.js';
import { scopeIdentity } from './tenant.js';
import { failureKind } from './failure-kind.js';
import { centralItemArgs, retailOf, wholesaleOf } from './central-stock-rules.js';

const TABLE = 'central_inventory';
const LIST_MS = 7000;
const READ_MS = 3500;
const WRITE_MS = 5000;
const MOVE_MS = 15000;

const live = (r) => r && !r.deleted_at && r.is_active !== false;
const byName = (a, b) => String(a?.name ?? '').localeCompare(String(b?.name ?? ''));
// A backend without the procedure answers one of these; only then may a
// delete fall back to the plain row delete. A refusal is never retried
// another way.
const isMissingProcedure = (error) => error?.code === 'PGRST202' || error?.code === '42883';

function ownerOf(ownerId) {
  if (!isMissingId(ownerId)) return ownerId;
  const who = scopeIdentity();
  return [who.ownerId, who.branchProfile?.owner_id, who.profile?.id].find((v) => !isMissingId(v)) ?? null;
}

async function rpc(name, args, ms = MOVE_MS) {
  const result = await withTimeout(supabase.rpc(name, args), ms, name);
  if (result?.error) {
    console.error(`[dbCentralInventory] ${name} refused:`, result.error.message);
    const err = new Error(result.error.message);
    err.code = result.error.code;
    throw err;
  }
  return result.data;
}

async function readBack(id) {
  const result = await withTimeout(supabase.from(TABLE).select('*').eq('id', id).maybeSingle(), READ_MS, 'fetchCentralItem');
  const row = unwrapResult(result, 'fetchCentralItem');
  if (row) void upsertLocalItem(TABLE, row);
  return row;
}

function announceMove(result, centralItemId, ownerId, branchIds) {
  announceMutation(TABLE, 'UPDATE', { id: centralItemId, owner_id: ownerId });
  for (const b of branchIds) {
    announceMutation('inventory', 'UPDATE', { branch_id: b, central_item_id: centralItemId });
    announceMutation('stock_movements', 'INSERT', { branch_id: b, central_item_id: centralItemId, owner_id: ownerId });
  }
  return result;
}

export const dbCentralInventory = {
  /** The owner's live catalogue by name, with each supplier's name; the cache when the server cannot answer. */
  async fetchAll(ownerId) {
    const owner = ownerOf(ownerId);
    if (!owner) return [];
    try {
      let result = await withTimeout(
        supabase.from(TABLE).select('*, suppliers(name)').eq('owner_id', owner).order('name', { ascending: true }), LIST_MS, 'fetchCentralInventory');
      if (result?.error) {
        result = await withTimeout(
          supabase.from(TABLE).select('*').eq('owner_id', owner).order('name', { ascending: true }), LIST_MS, 'fetchCentralInventory');
      }
      const rows = (unwrapResult(result, 'fetchCentralInventory') ?? [])
        .filter(live)
        .map(({ suppliers, ...r }) => ({ ...r, supplier_name: suppliers?.name ?? r.supplier_name ?? null }));
      if (rows.length) void cacheLocalItems(TABLE, rows);
      return rows;
    } catch (err) {
      console.warn('[dbCentralInventory] fetchAll error, falling back to localDb:', err?.message ?? err);
      const local = await getLocalItems(TABLE, (r) => String(r?.owner_id) === String(owner) && live(r));
      return local.slice().sort(byName);
    }
  },

  /** The owner's suppliers (id, name, phone) for the item and restock forms; none when unreadable. */
  async fetchSuppliers(ownerId) {
    const owner = ownerOf(ownerId);
    if (!owner) return [];
    try {
      const result = await withTimeout(supabase.from('suppliers').select('id, name, phone').eq('owner_id', owner).order('name'), READ_MS, 'fetchSuppliers');
      return unwrapResult(result, 'fetchSuppliers') ?? [];
    } catch {
      return [];
    }
  },

  async fetchOne(id) {
    if (isMissingId(id)) return null;
    try {
      return await readBack(id);
    } catch {
      const local = await getLocalItems(TABLE, (r) => String(r?.id) === String(id));
      return local[0] ?? null;
    }
  },

  /**
   * Registers an item with its stock, prices, type, unit and (optionally)
   * the capital account that pays for it, in one server transaction. Under
   * the client's id: when the server cannot be reached the item is kept
   * locally and queued, and the replay of that id is the same item.
   */
  async add(item = {}) {
    const owner = ownerOf(item.owner_id);
    const id = item.id && !isMissingId(item.id) ? String(item.id) : generateClientUUID();
    const args = centralItemArgs(item, id);
    if (!args.p_name) throw new Error('Item name is required');
    try {
      const data = await rpc('create_central_item', args, WRITE_MS);
      const newId = idFromRpcResult(data, 'create_central_item') ?? id;
      const row = (await readBack(newId).catch(() => null)) ?? { ...item, id: newId, owner_id: owner };
      const stored = { ...row, sync_status: 'SYNCED' };
      void upsertLocalItem(TABLE, stored);
      announceMutation(TABLE, 'INSERT', stored);
      return stored;
    } catch (err) {
      if (failureKind(err) === 'refused') throw err;
      console.warn('[dbCentralInventory.add] Cloud write failed or offline, saving locally to sync queue:', err?.message ?? err);
      const now = new Date().toISOString();
      const local = {
        ...item, id, owner_id: owner, main_store_stock: args.p_main_store_stock, retail_price: args.p_retail_price,
        price: args.p_retail_price, wholesale_price: args.p_wholesale_price, item_type: args.p_item_type,
        created_at: now, updated_at: now, sync_status: 'PENDING',
      };
      await upsertLocalItem(TABLE, local);
      await addToSyncQueue({
        operation_id: id, operation_type: 'CREATE_CENTRAL_ITEM', entity_type: TABLE, entity_id: id,
        payload: item, created_at: now, status: 'PENDING', attempt_count: 0, last_error: null,
      });
      announceMutation(TABLE, 'INSERT', local);
      return local;
    }
  },

  /**
   * Writes the catalogue fields and pushes name, code, category, prices and
   * type down to the linked branch items. `main_store_stock` is not written
   * here: a changed figure goes through setStock with the figure that was read.
   */
  async update(id, fields = {}) {
    const { main_store_stock: _stock, id: _id, owner_id: _o, ...patch } = fields;
    const result = await withTimeout(supabase.from(TABLE).update(patch).eq('id', id).select().single(), WRITE_MS, 'updateCentralItem');
    const row = unwrapResult(result, 'updateCentralItem');
    void upsertLocalItem(TABLE, row);
    const push = {
      name: row.name, sku: row.sku, category: row.category, price: retailOf(row), cost_price: Number(row.cost_price) || 0,
      retail_price: retailOf(row), wholesale_price: wholesaleOf(row), item_type: row.item_type || 'product',
    };
    const linked = await withTimeout(supabase.from('inventory').update(push).eq('central_item_id', id), LIST_MS, 'pushCentralFields');
    if (linked?.error) console.warn('[dbCentralInventory] branch items not updated:', linked.error.message);
    announceMutation(TABLE, 'UPDATE', row);
    return row;
  },

  /** Replaces the main-store figure `expected` (as read) with `next`; the server records the adjustment. */
  async setStock(id, expected, next, notes = null) {
    const data = await rpc('set_central_item_stock', {
      p_item_id: id, p_expected_stock: Number(expected) || 0, p_new_stock: Math.trunc(Number(next) || 0), p_notes: notes || null,
    });
    announceMutation(TABLE, 'UPDATE', { id });
    return data;
  },

  async delete(id) {
    if (isMissingId(id)) return 0;
    return this.bulkDelete([id]);
  },

  /** Deletes the items with their linked branch items; answers how many. */
  async bulkDelete(ids) {
    const list = (Array.isArray(ids) ? ids : []).filter((id) => !isMissingId(id)).map(String);
    if (!list.length) return 0;
    const result = await withTimeout(supabase.rpc('bulk_delete_central_items', { p_item_ids: list }), LIST_MS, 'bulk_delete_central_items');
    if (result?.error) {
      if (!isMissingProcedure(result.error)) {
        const err = new Error(result.error.message);
        err.code = result.error.code;
        throw err;
      }
      unwrapResult(await withTimeout(supabase.from(TABLE).delete().in('id', list), LIST_MS, 'deleteCentralItems'), 'deleteCentralItems');
    }
    await removeLocalItems(TABLE, list);
    for (const id of list) announceMutation(TABLE, 'DELETE', { id });
    return list.length;
  },

  async dispatchStock(centralItemId, branchId, qty, notes) {
    const data = await rpc('dispatch_central_stock', {
      p_central_item_id: centralItemId, p_branch_id: branchId, p_qty: Math.trunc(Number(qty) || 0), p_notes: String(notes ?? '').trim() || null,
    });
    return announceMove(data, centralItemId, scopeIdentity().ownerId, [branchId]);
  },

  async returnStockToMain(branchId, centralItemId, qty, notes) {
    const data = await rpc('return_stock_to_main_store', {
      p_branch_id: branchId, p_central_item_id: centralItemId, p_qty: Math.trunc(Number(qty) || 0), p_notes: String(notes ?? '').trim() || null,
    });
    return announceMove(data, centralItemId, scopeIdentity().ownerId, [branchId]);
  },

  async transferBranchStock(fromBranchId, toBranchId, centralItemId, qty, notes) {
    const data = await rpc('transfer_branch_to_branch_stock', {
      p_from_branch_id: fromBranchId, p_to_branch_id: toBranchId, p_central_item_id: centralItemId,
      p_qty: Math.trunc(Number(qty) || 0), p_notes: String(notes ?? '').trim() || null,
    });
    announceMutation('stock_transfers', 'INSERT', { from_branch_id: fromBranchId, to_branch_id: toBranchId, owner_id: scopeIdentity().ownerId });
    return announceMove(data, centralItemId, scopeIdentity().ownerId, [fromBranchId, toBranchId]);
  },

  /**
   * Receives a purchase into the main store: every line adds to the stored
   * figure on the server, with its "restock" movement and (when a capital
   * account is named) the batch's expense, all in one transaction.
   */
  async batchRestock({ items = [], supplier_id = null, reference_no = null, capital_account_id = null, notes = null } = {}) {
    if (!items.length) throw new Error('No items provided for batch restock.');
    const data = await rpc('restock_central_items', {
      p_items: items.map((i) => ({ item_id: i.item_id, quantity: Math.trunc(Number(i.quantity) || 0), cost_price: Number(i.cost_price) || 0 })),
      p_supplier_id: supplier_id || null, p_reference_no: reference_no || null,
      p_capital_account_id: capital_account_id || null, p_notes: notes || null,
    });
    for (const row of data?.items ?? []) {
      void upsertLocalItem(TABLE, row);
      announceMutation(TABLE, 'UPDATE', row);
    }
    announceMutation('stock_movements', 'INSERT', { owner_id: scopeIdentity().ownerId });
    return data;
  },
};
