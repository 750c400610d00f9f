// Quotations: the branch's list with its create and details pages, and the
// owner's monitor across branches (view `quotations` of each role). The
// parts live in ./documents/.
import { drawsInMainArea } from '../shell/ui/navigate.js';
import { state } from '../shell/state.js';
import { registerViewRefresh } from '../shell/realtime/registry.js';
import {
  renderQuotationsModule as drawBranch, renderOwnerQuotationsModule as drawOwner, redrawQuotations, redrawOwnerQuotations,
  changeQuotationsPage, toggleQuotationSelection, toggleSelectAllQuotations, updateQuotationBulkActionBar, bulkDeleteSelectedQuotations,
} from './documents/quotes-view.js';
import {
  registerQuoteForms, openCreateQuotation, addQuoteItemRow, calcQuoteTotal, handleCreateQuotation, updateQuotationStatus,
} from './documents/quote-forms.js';
import { downloadQuotationPDF } from './documents/output.js';

registerQuoteForms(() => void (state.role === 'owner' ? redrawOwnerQuotations() : redrawQuotations()));
// A quotation made or changed on another device redraws the open list.
registerViewRefresh('branch', 'quotations', 'quotations', () => redrawQuotations());
registerViewRefresh('owner', 'quotations', 'quotations', () => redrawOwnerQuotations());

/** Draws the role's view; context.open 'addQuotation' opens the create form at once (branch). */
export function render(container, context = {}) {
  if (state.role === 'owner') return drawOwner(container);
  const drawn = drawBranch(container);
  return context.open === 'addQuotation' ? drawn.then(() => openCreateQuotation()) : drawn;
}

export const renderQuotationsModule = drawsInMainArea((c) => drawBranch(c));
export const renderOwnerQuotationsModule = drawsInMainArea((c) => drawOwner(c));
const initQuoteModal = () => openCreateQuotation();

Object.assign(window, {
  renderQuotationsModule, changeQuotationsPage, toggleQuotationSelection, toggleSelectAllQuotations, updateQuotationBulkActionBar,
  bulkDeleteSelectedQuotations, initQuoteModal, addQuoteItemRow, calcQuoteTotal, handleCreateQuotation, updateQuotationStatus,
  downloadQuotationPDF, renderOwnerQuotationsModule,
});
