// Reads the owner's catalogue with every branch's items, so each central
// item knows what the branches hold of it. A branch that cannot be read
// counts as empty.
import { state } from '../../shell/state.js';
import { dbBranches, dbCentralInventory, dbInventory } from '../../data/index.js';
import { enrichCentralItems } from '../../data/central-stock-rules.js';
import { catalogueCache } from './state.js';

export async function ownerBranches() {
  const fromState = Array.isArray(state.branches) ? state.branches : [];
  if (fromState.length) return fromState;
  return dbBranches.fetchAll(state.ownerId).catch(() => []);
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
