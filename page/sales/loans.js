// The branch's ledger of other income, loans given and received and
// repayments (view `loans` of a branch manager, "Loans & Income"): the list
// and, as modal pages, adding a record, its details and editing it. The
// parts live in ./loans/.
import { openDetailsModal } from '../shell/ui/index.js';
import { drawsInMainArea } from '../shell/ui/navigate.js';
import {
  drawLoansView, loansRoot, reloadLoansList, changeLoansPage, toggleLoanSelection, toggleSelectAllLoans,
  updateLoanBulkActionBar, bulkDeleteSelectedLoans,
} from './loans/list.js';
import { registerLoanForms, openAddLoan, handleAddLoan, handleEditLoan } from './loans/forms.js';
import { registerLoanDetails } from './loans/details.js';
import { openLoansTagModal as openTags } from './loans/tags.js';
import { registerViewRefresh } from '../shell/realtime/registry.js';

export function redraw() {
  return loansRoot() ? reloadLoansList() : null;
}

const openLoansTagModal = (id, bulk = false) => openTags(id, bulk, () => void redraw());

const handlers = {
  openAdd: () => openAddLoan(),
  openDetails: (id) => openDetailsModal('loan', id),
  openBulkTag: () => openLoansTagModal(null, true),
};

registerLoanForms();
registerLoanDetails();
// A record written, changed or deleted on another device redraws the list.
registerViewRefresh('branch', 'loans', 'loans', redraw);
registerViewRefresh('branch', 'loan_tags', 'loans', redraw);

/** Draws the view into the main area; context.open 'addLoan' opens the form at once. */
export function render(container, context = {}) {
  const drawn = drawLoansView(container, handlers);
  return context.open === 'addLoan' ? drawn.then(() => openAddLoan()) : drawn;
}

export const renderLoansModule = drawsInMainArea(render);

Object.assign(window, {
  renderLoansModule, changeLoansPage, toggleLoanSelection, toggleSelectAllLoans, updateLoanBulkActionBar,
  bulkDeleteSelectedLoans, openLoansTagModal, handleAddLoan, handleEditLoan,
});
