// Branch management (view `branches` of the owner): the branch list, the
// forms that create, edit and delete branches with their manager accounts,
// the allowlist, and a branch's details page with quick restock. The parts
// live in ./branches/.
import { drawsInMainArea } from '../shell/ui/navigate.js';
import { registerViewRefresh } from '../shell/realtime/registry.js';
import { renderBranchesManagement as drawList, branchesRoot } from './branches/list.js';
import {
  registerBranchForms, deleteBranchRow, handleAddBranch, handleEditBranch, handleResetManagerPassword,
  openBranchPreferencesModal, toggleBranchPrefUI, handleSaveBranchPreferences,
} from './branches/forms.js';
import {
  registerBranchDetails, refreshBranchDetails, setBranchDetailsTab, onBranchDetailsSearch, renderBranchDetailsTable,
  onBranchItemQuickRestockInput, adjustBranchItemQuickRestock, updateBranchRestockAllVisibility,
  applyBranchItemQuickRestock, applyBranchDetailsRestockAll,
} from './branches/details.js';

/** Redraws the list, or the open details page, after a change on another device. */
export function redraw() {
  if (branchesRoot()) return drawList(branchesRoot().parentElement);
  return refreshBranchDetails();
}

registerBranchForms({ changed: () => void redraw() });
registerBranchDetails();
registerViewRefresh('owner', 'branches', 'branches', redraw);
registerViewRefresh('owner', '_branches_inventory', 'branches', redraw);
registerViewRefresh('owner', '_branches_sales', 'branches', redraw);

/** Draws the view into the main area. */
export function render(container) {
  return drawList(container);
}

export const renderBranchesManagement = drawsInMainArea(render);

Object.assign(window, {
  renderBranchesManagement, deleteBranchRow, handleAddBranch, handleEditBranch, handleResetManagerPassword,
  openBranchPreferencesModal, toggleBranchPrefUI, handleSaveBranchPreferences, setBranchDetailsTab,
  onBranchDetailsSearch, renderBranchDetailsTable, onBranchItemQuickRestockInput, adjustBranchItemQuickRestock,
  updateBranchRestockAllVisibility, applyBranchItemQuickRestock, applyBranchDetailsRestockAll,
});
