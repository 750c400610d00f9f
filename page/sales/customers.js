// Customers of a branch: the directory (view `customers`) with, as modal
// pages, adding (or asking the owner to approve) a customer, the profile,
// editing, the import and taking a payment against credit; and the loyalty
// program (view `loyalty`). The parts live in ./customers/.
import { openDetailsModal } from '../shell/ui/index.js';
import { drawsInMainArea } from '../shell/ui/navigate.js';
import {
  drawCustomersView, customersRoot, reloadCustomersList, changeCustomersPage, toggleCustomerSelection,
  toggleSelectAllCustomers, updateCustomerBulkActionBar, bulkDeleteSelectedCustomers,
} from './customers/list.js';
import { registerCustomerForms, openAddCustomer, handleAddCustomer, handleEditCustomer } from './customers/forms.js';
import { registerCustomerDetails } from './customers/details.js';
import { openCustomerTagModal as openTags } from './customers/tags.js';
import {
  registerPaymentPage, openPartialPaymentView, updatePaymentPreview, submitPartialPayment, shareWhatsAppReceipt,
  shareWhatsAppReceiptByCustomerId,
} from './customers/payment.js';
import { registerLoyalty, renderLoyaltyModule as drawLoyalty, loyaltyRoot, openLoyaltyModal, submitLoyaltyTransaction } from './customers/loyalty.js';
import { registerViewRefresh } from '../shell/realtime/registry.js';

/** Redraws the directory when it is on screen. */
export function redraw() {
  return customersRoot() ? reloadCustomersList() : null;
}

const openCustomerTagModal = (id, bulk = false) => openTags(id, bulk, () => void redraw());
const importGuide = () => import('./customers/import.js');
const importCustomersCSV = () => importGuide().then((m) => m.openImportGuide());
const downloadCustomersCSVTemplate = () => importGuide().then((m) => m.downloadCustomersCSVTemplate());

const handlers = {
  openAdd: () => openAddCustomer(),
  openImport: () => importCustomersCSV(),
  openDetails: (id) => openDetailsModal('customer', id),
  openBulkTag: () => openCustomerTagModal(null, true),
  openPayment: (id) => openPartialPaymentView(id),
  remind: (id) => shareWhatsAppReceiptByCustomerId(id),
};

registerCustomerForms();
registerCustomerDetails();
registerPaymentPage();
registerLoyalty();
// A customer added, paid, changed or deleted on another device redraws the open view.
registerViewRefresh('branch', 'customers', 'customers', redraw);
registerViewRefresh('branch', 'customer_tags', 'customers', redraw);
registerViewRefresh('branch', '_loyalty_customers', 'loyalty', () => (loyaltyRoot() ? drawLoyalty() : null));

/**
 * Draws the view into the main area: the loyalty program for `loyalty`,
 * else the directory; context.open 'addCustomer' opens the add form at once.
 */
export function render(container, context = {}) {
  if (context.viewId === 'loyalty') return drawLoyalty(container);
  const drawn = drawCustomersView(container, handlers);
  return context.open === 'addCustomer' ? drawn.then(() => openAddCustomer()) : drawn;
}

export const renderCustomersModule = drawsInMainArea(render);
export const renderLoyaltyModule = drawsInMainArea((container) => render(container, { viewId: 'loyalty' }));

Object.assign(window, {
  renderCustomersModule, changeCustomersPage, toggleCustomerSelection, toggleSelectAllCustomers, updateCustomerBulkActionBar,
  bulkDeleteSelectedCustomers, openCustomerTagModal, importCustomersCSV, downloadCustomersCSVTemplate, openPartialPaymentView,
  updatePaymentPreview, submitPartialPayment, shareWhatsAppReceipt, shareWhatsAppReceiptByCustomerId, handleAddCustomer,
  handleEditCustomer, renderLoyaltyModule, openLoyaltyModal, submitLoyaltyTransaction,
});
