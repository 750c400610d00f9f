// The branch's stock (`inventory`) and its tags (`inventory_tags`). Reads
// fall back to the local cache with the same filters; a new item that cannot
// reach the server is kept locally and queued under its own id, so the
// replay and a late answer to the first attempt are one item.
import { supabase } from './client.js';
import {
  withTimeout, unwrapResult, isMissingId, generateClientUUID, pageLocal, textMatches, rowsById,
} from './repo-helpers.js';
import { cacheLocalItems, getLocalItems, upsertLocalItem, addToSyncQueue, announceMutation } from './local-seam.js';
import { scopeIdentity } from './tenant.js';
import { failureKind } from './failure-kind.js';
import { containsAnyFilter } from './search-filter.js';
import { isLowStock, stockValue, inventoryInsertRow } from './inventory-rules.js';

const TABLE = 'inventory';
const SEARCH_COLUMNS = ['name', 'sku', 'category'];
const LIST_MS = 7000;
const READ_MS = 3500;
const WRITE_MS = 5000;

const sameBranch = (branchId) => (r) => String(r?.branch_id) === String(branchId);
const itemRows = rowsById(supabase, TABLE);

async function cachedBranchRows(branchId, extra = () => true) {
  return getLocalItems(TABLE, (r) => sameBranch(branchId)(r) && extra(r), 'name', true);
}

// New items go through `create_branch_item`: the server checks the branch's
// add right, writes the opening stock's movement with the item and answers a
// replay of the same id with the item it made.
async function createThroughProcedure(branchId, row, id) {
  const result = await withTimeout(supabase.rpc('create_branch_item', {
    p_branch_id: branchId, p_name: row.name, p_sku: row.sku, p_category: row.category,
    p_price: row.retail_price, p_cost_price: row.cost_price || 0, p_min_threshold: row.min_threshold ?? 5,
    p_retail_price: row.retail_price, p_wholesale_price: row.wholesale_price || 0, p_unit: row.unit,
    p_quantity: row.quantity || 0, p_item_type: row.item_type || 'product',
    p_central_item_id: row.central_item_id ?? null, p_id: id, p_supplier: row.supplier ?? null,
  }), WRITE_MS, 'create_branch_item');
  return unwrapResult(result, 'create_branch_item');
}

export const dbInventory = {
  /**
   * One page of the branch's items by name, or with `lowStockOnly` every low
   * item (no paging). `search` matches name, SKU or category literally.
   */
  async fetchAll(branchId, { page = 1, pageSize = 10, lowStockOnly = false, search = '' } = {}) {
    if (isMissingId(branchId)) return { items: [], count: 0 };
    const term = String(search ?? '').trim();
    try {
      let query = supabase.from(TABLE).select('*', { count: 'exact' }).eq('branch_id', branchId);
      const filter = containsAnyFilter(SEARCH_COLUMNS, term);
      if (filter) query = query.or(filter);
      query = query.order('name', { ascending: true });
      if (!lowStockOnly) {
        const from = (Math.max(1, Number(page) || 1) - 1) * Math.max(1, Number(pageSize) || 10);
        query = query.range(from, from + Math.max(1, Number(pageSize) || 10) - 1);
      }
      const result = await withTimeout(query, LIST_MS, 'fetchInventory');
      const rows = unwrapResult(result, 'fetchInventory') ?? [];
      if (rows.length) void cacheLocalItems(TABLE, rows);
      if (lowStockOnly) {
        const low = rows.filter(isLowStock);
        return { items: low, count: low.length };
      }
      return { items: rows, count: typeof result.count === 'number' ? result.count : rows.length };
    } catch (err) {
      console.warn('[dbInventory] fetchAll error, falling back to localDb:', err?.message ?? err);
      const rows = await cachedBranchRows(branchId, (r) => textMatches(r, SEARCH_COLUMNS, term) && (!lowStockOnly || isLowStock(r)));
      if (lowStockOnly || Number(pageSize) >= 500) return { items: rows, count: rows.length };
      return pageLocal(rows, page, pageSize);
    }
  },

  async fetchLowStockCount(branchId) {
    if (isMissingId(branchId)) return 0;
    try {
      const result = await withTimeout(
        supabase.from(TABLE).select('id, quantity, min_threshold, item_type, is_service').eq('branch_id', branchId), LIST_MS, 'fetchLowStockCount');
      return (unwrapResult(result, 'fetchLowStockCount') ?? []).filter(isLowStock).length;
    } catch (err) {
      console.warn('[dbInventory] fetchLowStockCount error, falling back to localDb:', err?.message ?? err);
      return (await cachedBranchRows(branchId, isLowStock)).length;
    }
  },

  /** Σ quantity × retail price of the branch's products. */
  async fetchTotalValue(branchId) {
    if (isMissingId(branchId)) return 0;
    try {
      const result = await withTimeout(
        supabase.from(TABLE).select('id, quantity, price, retail_price, item_type, is_service').eq('branch_id', branchId), LIST_MS, 'fetchTotalValue');
      return stockValue(unwrapResult(result, 'fetchTotalValue') ?? []);
    } catch (err) {
      console.warn('[dbInventory] fetchTotalValue error, falling back to localDb:', err?.message ?? err);
      return stockValue(await cachedBranchRows(branchId));
    }
  },

  /** The item, or null when neither the server nor the cache has it; other failures raise. */
  fetchOne(id) {
    return itemRows.fetchOne(id, 'fetchInventoryItem', READ_MS);
  },

  /**
   * A new item for the branch through `create_branch_item`, under a client
   * id. A failure to reach the server keeps the item locally (sync_status
   * "PENDING") and queues it under the same id; a refusal is raised.
   */
  async add(branchId, item = {}) {
    if (isMissingId(branchId)) throw new Error('No branch selected');
    const row = inventoryInsertRow(branchId, item);
    if (!row.name) throw new Error('Item name is required');
    const id = generateClientUUID();
    try {
      const created = await createThroughProcedure(branchId, row, id);
      const stored = { ...created, sync_status: 'SYNCED' };
      void upsertLocalItem(TABLE, stored);
      announceMutation(TABLE, 'INSERT', stored);
      return stored;
    } catch (err) {
      if (failureKind(err) !== 'transient') throw err;
      return this.keepForLater(branchId, item, id);
    }
  },

  /** The offline road: the item is listed at once and sent by the sync queue later. */
  async keepForLater(branchId, item = {}, id = generateClientUUID()) {
    const row = inventoryInsertRow(branchId, item);
    const now = new Date().toISOString();
    const local = { ...row, id, created_at: now, updated_at: now, sync_status: 'PENDING' };
    await upsertLocalItem(TABLE, local);
    await addToSyncQueue({
      operation_id: id, operation_type: 'CREATE_INVENTORY', entity_type: TABLE, entity_id: id,
      payload: { ...row, id }, created_at: now, status: 'PENDING', attempt_count: 0, last_error: null,
    });
    announceMutation(TABLE, 'INSERT', local);
    return local;
  },

  /** Sets the quantity (the server refuses a raise without the branch's restock right). */
  async updateQty(id, quantity) {
    const result = await withTimeout(
      supabase.from(TABLE).update({ quantity: Math.max(0, Number(quantity) || 0) }).eq('id', id).select().single(), READ_MS, 'updateInventoryQty');
    const row = unwrapResult(result, 'updateInventoryQty');
    void upsertLocalItem(TABLE, row);
    announceMutation(TABLE, 'UPDATE', { id, quantity: row?.quantity, branch_id: scopeIdentity().branchId ?? row?.branch_id });
    return row;
  },

  /**
   * Adds units to the item on the server, which writes the restock movement
   * in the same transaction. Answers the stored item.
   */
  async restock(id, quantity, { referenceNo = null, notes = null } = {}) {
    const result = await withTimeout(supabase.rpc('restock_branch_item', {
      p_item_id: id, p_quantity: quantity, p_reference_no: referenceNo, p_notes: notes,
    }), WRITE_MS, 'restockItem');
    const { item } = unwrapResult(result, 'restockItem') ?? {};
    if (item) {
      void upsertLocalItem(TABLE, item);
      announceMutation(TABLE, 'UPDATE', item);
      announceMutation('stock_movements', 'INSERT', { branch_id: item.branch_id, item_id: item.id });
    }
    return item;
  },

  /** Changes the given fields; `price` follows the retail price so the two never drift. */
  async update(id, fields = {}) {
    const patch = { ...fields };
    delete patch.id; delete patch.branch_id; delete patch.owner_id; delete patch.sync_status;
    if ('retail_price' in patch) patch.price = patch.retail_price;
    return itemRows.update(id, patch, 'updateInventory', READ_MS);
  },

  async delete(id) {
    return this.bulkDelete([id]);
  },

  /** Deletes the items (their tags go with them); the cached copies are dropped. */
  bulkDelete(ids) {
    return itemRows.remove(ids, 'deleteInventory', { branchId: () => scopeIdentity().branchId, ms: LIST_MS });
  },
};

export const dbInventoryTags = {
  async fetchAll(branchId) {
    if (isMissingId(branchId)) return [];
    const result = await withTimeout(
      supabase.from('inventory_tags').select('*').eq('branch_id', branchId).order('created_at', { ascending: true }), READ_MS, 'fetchInventoryTags');
    return unwrapResult(result, 'fetchInventoryTags') ?? [];
  },

  async add(branchId, inventoryId, tag) {
    const text = String(tag ?? '').trim();
    if (!text) throw new Error('Tag is empty');
    const result = await withTimeout(
      supabase.from('inventory_tags').insert({ id: generateClientUUID(), branch_id: branchId, inventory_id: inventoryId, tag: text }).select().single(),
      READ_MS, 'addInventoryTag');
    const row = unwrapResult(result, 'addInventoryTag');
    announceMutation('inventory_tags', 'INSERT', row);
    return row;
  },

  async delete(id) {
    const result = await withTimeout(supabase.from('inventory_tags').delete().eq('id', id), READ_MS, 'deleteInventoryTag');
    unwrapResult(result, 'deleteInventoryTag');
    announceMutation('inventory_tags', 'DELETE', { id });
  },
};
