// The owner's main store: the central catalogue (view `central_inventory`),
// the Central Dispatch Hub (`central_dispatch`) and the main-store restock
// (`central_restock`), with the item forms and the stock operations dialog
// as modal pages. The parts live in ./central/.
import { runStore } from '../shell/ui/dom.js';
import { showView, drawsInMainArea } from '../shell/ui/navigate.js';
import { onShellEvent } from '../shell/events.js';
import { registerViewRefresh, registerListForget } from '../shell/realtime/registry.js';
import {
  drawCentralInventoryView, drawList, centralRoot, setInventoryActiveTab, filterCentralInventoryList,
  deleteSelectedCentralItems, deleteSingleCentralItem,
} from './central/list.js';
import {
  registerItemPages, openCentralItemModal, openEditCentralItemModal, toggleCentralItemType, calcCentralFinancials,
  saveCentralItem, updateCentralItem,
} from './central/item-form.js';
import { registerStockOpsPage, openStockOpsModal } from './central/stock-ops.js';
import { openCentralRestockView, formatProductRestockOptions, renderStockStatusBadge } from './central/restock.js';
import { openCentralDispatchView, downloadDispatchCSVTemplate, importDispatchCSV } from './central/dispatch-hub.js';
import { openCentralImport, downloadCentralCSVTemplate, importCentralCSV } from './central/import.js';
import { registerCataloguePage, showCentralInventoryModal } from './central/catalogue-page.js';
import { populateCentralItems } from './central/populate.js';
import { catalogueCache, centralSelection, SUBVIEW_KEY, RESTOCK_ITEMS_KEY, DISPATCH_BRANCH_KEY, STOCK_OPS_KEY } from './central/state.js';

const handlers = {
  openAdd: (type) => openCentralItemModal(type),
  openEdit: (id) => openEditCentralItemModal(id),
  openStockOps: (item, tab) => openStockOpsModal(item, tab),
  openRestock: (ids) => showView('central_restock', { itemIds: ids }),
  openDispatchHub: () => showView('central_dispatch'),
  openCatalogue: (filter, services) => showCentralInventoryModal(filter, services),
  remove: (id, name) => deleteSingleCentralItem(id, name),
  afterDelete: () => afterImport(),
  openImport: () => openCentralImport({ onImported: afterImport }),
};

// Whatever the import wrote (or skipped), the list shows the catalogue as the server now holds it.
function afterImport() {
  catalogueCache.forget();
  if (centralRoot()) void drawList({ fresh: true });
}

/** Redraws the catalogue when it is on screen (another device moved stock or changed the catalogue). */
export function redraw() {
  catalogueCache.forget();
  if (centralRoot()) return drawList({ fresh: true });
  return undefined;
}

registerItemPages({ onImported: afterImport });
registerCataloguePage(handlers);
registerStockOpsPage(() => { if (centralRoot()) void drawList({ fresh: true }); });
registerViewRefresh('owner', 'central_inventory', 'central_inventory', redraw);
// A move changes branch items too; the list shows what the branches hold.
registerViewRefresh('owner', '_centrallist_inventory', 'central_inventory', redraw);
registerListForget(['central_inventory', 'inventory'], () => catalogueCache.forget());

onShellEvent('signing-out', () => {
  for (const k of [SUBVIEW_KEY, RESTOCK_ITEMS_KEY, DISPATCH_BRANCH_KEY, STOCK_OPS_KEY]) runStore.remove(k);
  catalogueCache.forget();
  centralSelection.clear();
});

function restockIds(context) {
  if (context?.itemIds) return context.itemIds;
  try { return JSON.parse(runStore.get(RESTOCK_ITEMS_KEY) || '[]'); } catch { return []; }
}

/** Draws the view into the main area: the catalogue, or the hub or restock view it names. */
export function render(container, context = {}) {
  const viewId = context.viewId ?? 'central_inventory';
  const sub = runStore.get(SUBVIEW_KEY);
  if (viewId === 'central_dispatch' || (viewId === 'central_inventory' && sub === 'dispatch_hub' && !context.fromList)) {
    return openCentralDispatchView(container, context.branchId ?? null, { onOpenItem: (item, branchId) => openStockOpsModal(item, 'dispatch', branchId) });
  }
  if (viewId === 'central_restock' || (viewId === 'central_inventory' && sub === 'restock_hub' && !context.fromList)) {
    return openCentralRestockView(container, restockIds(context));
  }
  runStore.remove(SUBVIEW_KEY);
  return drawCentralInventoryView(container, handlers);
}

const renderOwnerInventoryModule = drawsInMainArea(render);
const openCentralDispatch = (branchId) => showView('central_dispatch', { branchId });
const openCentralRestock = (itemIds) => showView('central_restock', { itemIds: [].concat(itemIds ?? []) });
/**
 * The stock operations page of a main-store item, as callers name it:
 * openDispatchModal(centralItemId, name, currentStock, tab, preselectBranchId).
 * An item object in the first place is taken too, with (item, tab, branchId).
 */
export function openDispatchModal(centralItemId, name, currentStock, tab, preselectBranchId) {
  if (centralItemId && typeof centralItemId === 'object') {
    return openStockOpsModal(centralItemId, typeof name === 'string' ? name : 'dispatch', currentStock ?? null);
  }
  return openStockOpsModal({ centralItemId, itemName: name, currentStock }, tab || 'dispatch', preselectBranchId ?? null);
}

Object.assign(window, {
  renderOwnerInventoryModule, setInventoryActiveTab, filterCentralInventoryList, deleteSelectedCentralItems, deleteSingleCentralItem,
  openCentralItemModal, openEditCentralItemModal, toggleCentralItemType, calcCentralFinancials, saveCentralItem, updateCentralItem,
  openStockOpsModal, openDispatchModal, openCentralDispatchView: openCentralDispatch, openCentralRestockView: openCentralRestock,
  showCentralInventoryModal, formatProductRestockOptions,
  downloadCentralCSVTemplate, importCentralCSV: () => importCentralCSV({ onImported: afterImport }), downloadDispatchCSVTemplate, importDispatchCSV, renderStockStatusBadge, populateCentralItemsWithBranchInventory: populateCentralItems,
});
