// Branch inventory (view `inventory` of a branch manager): the stock list
// and, as modal pages, adding an item, an item's details, editing it and
// asking the owner to restock it. The parts live in ./inventory/.
import { runStore } from '../shell/ui/dom.js';
import { showView, drawsInMainArea } from '../shell/ui/navigate.js';
import { onShellEvent } from '../shell/events.js';
import {
  drawInventoryView, inventoryRoot, changeInventoryPage, handleInventorySearchInput,
  toggleInventorySelection, toggleSelectAllInventory, updateInventoryBulkActionBar, reloadInventoryList,
} from './inventory/list.js';
import { registerAddItemPage, openAddItemPage, toggleBranchAddInvType, handleAddInventoryItem } from './inventory/add-item.js';
import {
  registerDetailsPage, openBranchProductDetailsView, closeBranchProductDetailsView, refreshProductDetails,
} from './inventory/details.js';
import { registerEditItemPage } from './inventory/edit-item.js';
import { registerRestockPage, openRestockRequestView, submitRestockRequest } from './inventory/restock.js';
import { openInventoryTagModal as openTags } from './inventory/tags.js';
import { SUBVIEW_KEY } from './inventory/state.js';
import { registerViewRefresh } from '../shell/realtime/registry.js';
import { openStocktakingModal, downloadLabelSheetPDF } from './audit/index.js';
import { openInventoryImport, mayImport } from './inventory/import.js';

/** Redraws whatever of the view is on screen: the list, or an item's details. */
export function redraw() {
  if (inventoryRoot()) return reloadInventoryList();
  return refreshProductDetails();
}

function openInventoryTagModal(itemId, bulk = false) {
  return openTags(itemId, bulk, () => void redraw());
}

const handlers = {
  openAddItem: () => openAddItemPage(),
  openDetails: (id) => openBranchProductDetailsView(id),
  openRestock: (id) => openRestockRequestView(id),
  openTagDialog: (id, bulk) => openInventoryTagModal(id, bulk),
  openTags: (id) => openInventoryTagModal(id, false),
  openSales: () => showView('sales'),
  openStockAudit: () => openStocktakingModal(),
  mayImport: () => mayImport(),
  openImport: () => openInventoryImport({ onImported: () => void redraw() }),
  printLabels: (items) => downloadLabelSheetPDF(items),
};

registerAddItemPage();
// Another device's stock change or sale redraws the open list or item.
registerViewRefresh('branch', 'inventory', 'inventory', redraw);
registerViewRefresh('branch', '_details_sales', 'inventory', redraw);
registerDetailsPage(handlers);
registerEditItemPage();
registerRestockPage();

// The next account to sign in on this page must not be shown this one's item.
onShellEvent('signing-out', () => runStore.remove(SUBVIEW_KEY));

// The first draw after a page load leaves the reload restore its key; any
// later draw of the list means the details page was left.
let firstDraw = true;

/** Draws the view into the main area. */
export function render(container) {
  if (!firstDraw) runStore.remove(SUBVIEW_KEY);
  firstDraw = false;
  return drawInventoryView(container, handlers);
}

const renderInventoryModule = drawsInMainArea(render);

Object.assign(window, {
  renderInventoryModule, handleInventorySearchInput, changeInventoryPage, toggleInventorySelection, toggleSelectAllInventory,
  updateInventoryBulkActionBar, openInventoryTagModal, openBranchProductDetailsView, closeBranchProductDetailsView,
  openRestockRequestView, submitRestockRequest, toggleBranchAddInvType, handleAddInventoryItem,
});
