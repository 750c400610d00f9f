// Writing an import into a branch's stock. Items are matched by SKU
// (trimmed, any case) against what the branch already holds and against
// earlier rows of the same import, so importing a file twice adds nothing
// the second time. New items go in batches, one insert of many rows each,
// every row with its own client id: a batch the server refuses as a whole
// is sent again row by row, so exactly the refused rows are reported, and a
// batch sent twice (a lost answer) is answered with the stored rows instead
// of stored twice.
import { supabase } from './client.js';
import { withTimeout, unwrapResult, isMissingId, generateClientUUID } from './repo-helpers.js';
import { cacheLocalItems, announceMutation } from './local-seam.js';
import { inventoryInsertRow } from './inventory-rules.js';

const TABLE = 'inventory';
const READ_PAGE = 1000;
const BATCH_MS = 30000;
const ROW_MS = 5000;
const IMPORT_BATCH = 500;

const skuKey = (sku) => String(sku ?? '').trim().toLowerCase();

/** The SKUs the branch already has (lower case), read in pages. */
async function branchSkus(branchId) {
  const skus = new Set();
  for (let from = 0; ; from += READ_PAGE) {
    const result = await withTimeout(
      supabase.from(TABLE).select('id, sku').eq('branch_id', branchId).order('id').range(from, from + READ_PAGE - 1),
      BATCH_MS, 'importReadSkus');
    const rows = unwrapResult(result, 'importReadSkus') ?? [];
    for (const r of rows) if (skuKey(r.sku)) skus.add(skuKey(r.sku));
    if (rows.length < READ_PAGE) return skus;
  }
}

async function insertRows(rows, ms) {
  const result = await withTimeout(supabase.from(TABLE).insert(rows).select('*'), ms, 'importInventory');
  return unwrapResult(result, 'importInventory') ?? [];
}

const messageOf = (err) => String(err?.message ?? err);

/**
 * Adds `items` to the branch. Resolves to { written, skipped, failed } with
 * `skipped` and `failed` as [{ index, reason }] (indexes into `items`).
 * `progress(n)` is told how many items have been dealt with.
 */
export async function importInventoryItems(branchId, items, { batchSize = IMPORT_BATCH, progress = () => {}, skuTaken } = {}) {
  if (isMissingId(branchId)) throw new Error('No branch selected');
  const taken = await branchSkus(branchId);
  const skipped = [];
  const failed = [];
  const fresh = [];
  items.forEach((item, index) => {
    const key = skuKey(item.sku);
    if (key && taken.has(key)) {
      skipped.push({ index, reason: skuTaken ? skuTaken(item.sku) : `SKU ${item.sku} is already in the list` });
      return;
    }
    if (key) taken.add(key);
    fresh.push({ index, row: { ...inventoryInsertRow(branchId, item), id: generateClientUUID() } });
  });
  progress(skipped.length);

  let written = 0;
  const stored = [];
  for (let i = 0; i < fresh.length; i += batchSize) {
    const batch = fresh.slice(i, i + batchSize);
    try {
      stored.push(...await insertRows(batch.map((b) => b.row), BATCH_MS));
      written += batch.length;
    } catch (batchError) {
      // One bad row refuses its whole batch: find it by sending each alone.
      let storedHere = 0;
      for (const { index, row } of batch) {
        try {
          stored.push(...await insertRows([row], ROW_MS));
          storedHere += 1;
        } catch (err) {
          failed.push({ index, reason: messageOf(err) });
        }
      }
      written += storedHere;
      if (!storedHere) {
        // Not one row went in (no right to add stock, the server out of
        // reach): the rest would fail the same way, so it is not sent.
        for (const { index } of fresh.slice(i + batch.length)) failed.push({ index, reason: messageOf(batchError) });
        progress(items.length);
        break;
      }
    }
    progress(skipped.length + Math.min(fresh.length, i + batch.length));
  }
  if (stored.length) {
    void cacheLocalItems(TABLE, stored);
    // One announcement for the whole import (a whole stored row, since
    // receivers put it into their caches); their open lists are redrawn.
    announceMutation(TABLE, 'INSERT', stored[stored.length - 1]);
  }
  return { written, skipped, failed };
}
