// Writing an import into a branch's stock. Items are matched by SKU
// (trimmed, any case) against earlier rows of the same import here, and
// against what the branch already holds by the server, so importing a file
// twice adds nothing the second time. New items go in batches to `import_branch_items`, one
// statement per batch on the server, every row with its own client id: the
// server answers the rows it stored and the rows it refused (by position,
// with the reason); a batch it cannot read as a whole is sent again row by
// row, so exactly the bad rows are reported; a batch sent twice (a lost
// answer) is answered with the stored rows instead of stored twice. The
// server announces the import once, not row by row.
import { supabase } from './client.js';
import { withTimeout, unwrapResult, isMissingId, generateClientUUID } from './repo-helpers.js';
import { cacheLocalItems, announceMutation } from './local-seam.js';
import { inventoryInsertRow } from './inventory-rules.js';

const TABLE = 'inventory';
const BATCH_MS = 30000;
const ROW_MS = 5000;
export const IMPORT_BATCH = 5000;

const skuKey = (sku) => String(sku ?? '').trim().toLowerCase();

/**
 * { stored: [row], refused: [{ position, reason }], present: [position] } of
 * one batch. The server answers the ids it stored; the rows are the ones
 * sent, with the owner and the time it gave them.
 */
async function insertRows(branchId, rows, ms) {
  const result = await withTimeout(supabase.rpc('import_branch_items', { p_branch_id: branchId, p_rows: rows }), ms, 'importInventory');
  const answer = unwrapResult(result, 'importInventory') ?? {};
  const sent = new Map(rows.map((r) => [String(r.id), r]));
  const stored = (answer.stored ?? []).map((id) => ({
    ...sent.get(String(id)), id, owner_id: answer.owner_id, created_at: answer.at, updated_at: answer.at,
  }));
  return { stored, refused: answer.refused ?? [], present: answer.present ?? [] };
}

const messageOf = (err) => String(err?.message ?? err);

/**
 * Adds `items` to the branch. Resolves to { written, skipped, failed } with
 * `skipped` and `failed` as [{ index, reason }] (indexes into `items`).
 * `progress(n)` is told how many items have been dealt with.
 */
export async function importInventoryItems(branchId, items, { batchSize = IMPORT_BATCH, progress = () => {}, skuTaken } = {}) {
  if (isMissingId(branchId)) throw new Error('No branch selected');
  const taken = new Set();
  const skipped = [];
  const present = (item) => (skuTaken ? skuTaken(item.sku) : `SKU ${item.sku} is already in the list`);
  const failed = [];
  const fresh = [];
  items.forEach((item, index) => {
    const key = skuKey(item.sku);
    if (key && taken.has(key)) {
      skipped.push({ index, reason: present(item) });
      return;
    }
    if (key) taken.add(key);
    fresh.push({ index, row: { ...inventoryInsertRow(branchId, item), id: generateClientUUID() } });
  });
  const duplicates = skipped.length;
  progress(duplicates);

  let written = 0;
  const stored = [];
  for (let i = 0; i < fresh.length; i += batchSize) {
    const batch = fresh.slice(i, i + batchSize);
    try {
      const answer = await insertRows(branchId, batch.map((b) => b.row), BATCH_MS);
      stored.push(...answer.stored);
      for (const r of answer.refused) failed.push({ index: batch[r.position]?.index ?? -1, reason: String(r.reason) });
      for (const position of answer.present) skipped.push({ index: batch[position]?.index ?? -1, reason: present(items[batch[position]?.index] ?? {}) });
      written += answer.stored.length;
    } catch (batchError) {
      // A batch the server cannot read at all (a character the database
      // stores in no text): find the row by sending each alone.
      let storedHere = 0;
      let answered = 0;
      for (const { index, row } of batch) {
        try {
          const answer = await insertRows(branchId, [row], ROW_MS);
          stored.push(...answer.stored);
          storedHere += answer.stored.length;
          answered += 1;
          for (const r of answer.refused) failed.push({ index, reason: String(r.reason) });
          if (answer.present.length) skipped.push({ index, reason: present(items[index] ?? {}) });
        } catch (err) {
          failed.push({ index, reason: messageOf(err) });
        }
      }
      written += storedHere;
      if (!answered) {
        // Not one row went in (no right to add stock, the server out of
        // reach): the rest would fail the same way, so it is not sent.
        for (const { index } of fresh.slice(i + batch.length)) failed.push({ index, reason: messageOf(batchError) });
        progress(items.length);
        break;
      }
    }
    progress(duplicates + Math.min(fresh.length, i + batch.length));
  }
  if (stored.length) {
    // the local copy is written after the answer is on screen
    setTimeout(() => void cacheLocalItems(TABLE, stored), 0);
    // One announcement for the whole import (a whole stored row, since
    // receivers put it into their caches); their open lists are redrawn.
    announceMutation(TABLE, 'INSERT', stored[stored.length - 1]);
  }
  failed.sort((a, b) => a.index - b.index);
  skipped.sort((a, b) => a.index - b.index);
  return { written, skipped, failed };
}
