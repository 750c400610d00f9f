// Suppliers & POs (view `suppliers`). The owner gets the monitor of the
// directory and every branch's purchase orders; a branch manager gets the
// directory and the branch's own POs in two tabs. The parts live in ./suppliers/.
import { state } from '../shell/state.js';
import { registerViewRefresh } from '../shell/realtime/registry.js';
import {
  renderSuppliersModule, renderOwnerSuppliersModule, switchSuppliersTab, changeSuppliersPage, toggleSupplierSelection,
  toggleSelectAllSuppliers, updateSupplierBulkActionBar, bulkDeleteSelectedSuppliers, listsRoot,
} from './suppliers/lists.js';
import {
  registerSupplierPages, openAddSupplier, openEditSupplier, handleAddSupplier, handleEditSupplier, initPoModal, addPoItemRow,
  calcPoTotal, handleCreatePO, openNewPO, openPO, updatePOStatus, populateSupplierSelect,
} from './suppliers/forms.js';

const main = () => document.getElementById('mainContent');
const isOwner = (role = state.role) => role !== 'branch' && role !== 'cashier';

/** Redraws the list on screen (none when another view is shown). */
function redraw() {
  if (!listsRoot()) return null;
  return isOwner() ? renderOwnerSuppliersModule(main(), handlers) : renderSuppliersModule(main(), handlers);
}

const handlers = {
  redraw,
  addSupplier: () => openAddSupplier(),
  editSupplier: (id) => openEditSupplier(id),
  newPO: () => openNewPO(),
  openPO: (id) => openPO(id),
};

// After a save the page closes and the view comes back by itself; a PO's
// status change redraws the list behind its page when it is shown.
registerSupplierPages({ afterSupplierSaved: redraw, afterPoChanged: redraw });
registerViewRefresh('owner', 'suppliers', 'suppliers', redraw);
registerViewRefresh('owner', 'purchase_orders', 'suppliers', redraw);
registerViewRefresh('branch', 'suppliers', 'suppliers', redraw);
registerViewRefresh('branch', 'purchase_orders', 'suppliers', redraw);

/** Draws the view for the signed-in role. */
export function render(container, context = {}) {
  return isOwner(context.role ?? state.role) ? renderOwnerSuppliersModule(container, handlers) : renderSuppliersModule(container, handlers);
}

Object.assign(window, {
  renderSuppliersModule: () => renderSuppliersModule(main(), handlers), renderOwnerSuppliersModule: () => renderOwnerSuppliersModule(main(), handlers),
  switchSuppliersTab, changeSuppliersPage, toggleSupplierSelection, toggleSelectAllSuppliers, updateSupplierBulkActionBar,
  bulkDeleteSelectedSuppliers, handleAddSupplier, handleEditSupplier, initPoModal, addPoItemRow, calcPoTotal, handleCreatePO,
  updatePOStatus, populateSupplierSelect,
});
