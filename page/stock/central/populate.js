// populateCentralItemsWithBranchInventory: central items with what each
// branch of the owner holds of them.
import { enrichCentralItems } from '../../data/central-stock-rules.js';
import { ownerBranches, branchItems } from './catalogue.js';

export async function populateCentralItems(items) {
  const branches = await ownerBranches();
  const held = (await Promise.all(branches.map((b) => branchItems(b.id)))).flat();
  return enrichCentralItems(items, held);
}
