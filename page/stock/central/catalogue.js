// Reads the owner's catalogue with every branch's items, so each central
// item knows what the branches hold of it. A branch that cannot be read
// counts as empty.
import { state } from '../../shell/state.js';
import { dbBranches, dbCentralInventory, dbInventory } from '../../data/index.js';
import { enrichCentralItems } from '../../data/central-stock-rules.js';
import { catalogueCache } from './state.js';

// Read afresh (the repository falls back to its cache): a branch added a
// moment ago must get its share of a dispatch list at once.
export async function ownerBranches() {
  const read = await dbBranches.fetchAll(state.ownerId).catch(() => []);
  if (read.length) return read;
  return Array.isArray(state.branches) ? state.branches : [];
}

export async function branchItems(branchId) {
  try {
    return (await dbInventory.fetchAll(branchId, { page: 1, pageSize: 10000 })).items;
  } catch {
    return [];
  }
}

/** The enriched catalogue, from the cache of this run unless `fresh`. */
export async function loadCatalogue({ fresh = false } = {}) {
  if (!fresh && catalogueCache.get()) return catalogueCache.get();
  const [items, branches] = await Promise.all([dbCentralInventory.fetchAll(state.ownerId), ownerBranches()]);
  const held = (await Promise.all(branches.map((b) => branchItems(b.id)))).flat();
  const enriched = enrichCentralItems(items, held);
  catalogueCache.set(enriched);
  return enriched;
}
