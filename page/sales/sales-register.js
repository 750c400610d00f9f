// The sales register (view `sales` of a branch manager): today's figures,
// the branch's sales page by page, and a sale's details, edit form and
// deletion as modal pages. The parts live in ./register/. The sale form and
// the receipt belong to the point of sale; they are loaded when asked for.
import { openDetailsModal } from '../shell/ui/index.js';
import { drawsInMainArea } from '../shell/ui/navigate.js';
import {
  drawRegister, registerRoot, reloadRegister, changeSalesPage, handleSalesSearchInput,
  toggleSaleSelection, toggleSelectAllSales, updateBulkActionBar, bulkDeleteSelectedSales,
} from './register/list.js';
import { registerSalePages, handleEditSale } from './register/details.js';
import { bulkTagSelectedSales as openBulkTag } from './register/tags.js';
import { registerViewRefresh } from '../shell/realtime/registry.js';

/** Redraws the register when it is on screen. */
export function redraw() {
  return registerRoot() ? reloadRegister() : null;
}

const openSaleForm = (options) => import('./pos.js').then((m) => m.openSaleForm(options));
const openReceiptDialog = (sale) => import('./receipt.js').then((m) => m.openReceiptDialog(sale));
// the camera scanner: a code read shows its item
const openScanner = () => import('../stock/scanner.js').then((m) => m.openCameraScannerModal());
const bulkTagSelectedSales = () => openBulkTag(() => void redraw());

const handlers = {
  openSaleForm: () => openSaleForm(),
  openDetails: (id) => openDetailsModal('sale', id),
  openTagDialog: () => bulkTagSelectedSales(),
  openReceipt: (sale) => openReceiptDialog(sale),
  openScanner: () => openScanner(),
};

registerSalePages(handlers);
// A sale recorded, edited or deleted on another device redraws the register.
registerViewRefresh('branch', 'sales', 'sales', redraw);

/** Draws the view into the main area. */
export function render(container) {
  return drawRegister(container, handlers);
}

const renderSalesModule = drawsInMainArea(render);

Object.assign(window, {
  renderSalesModule, changeSalesPage, handleSalesSearchInput, toggleSaleSelection, toggleSelectAllSales,
  updateBulkActionBar, bulkDeleteSelectedSales, bulkTagSelectedSales, handleEditSale,
});
