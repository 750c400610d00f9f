// Branch requests (view `requests`): for a branch manager "My Requests"
// with the Request Attention and edit forms, for the owner "Requests &
// Approvals" with the decisions. The parts live in ./requests/.
import { state } from '../shell/state.js';
import { registerViewRefresh } from '../shell/realtime/registry.js';
import {
  renderBranchRequestsModule, renderBranchRequestsList, branchRoot, registerBranchRequestPages,
  editBranchComment, editBranchRequest, cancelBranchRequest, openRequestModal, handleRequestAttention,
  handleEditGeneralRequest, handleEditInventoryAddRequest,
} from './requests/branch-view.js';
import {
  renderRequestsModule, renderRequestsList, ownerRoot, handleRequestAction, openAdminResponseModal,
} from './requests/owner-view.js';

registerBranchRequestPages();

/** Redraws the list on screen (a request changed on another device). */
export function redraw() {
  if (branchRoot()) return renderBranchRequestsList();
  if (ownerRoot()) return renderRequestsList();
  return null;
}

registerViewRefresh('branch', 'requests', 'requests', redraw);
registerViewRefresh('owner', 'requests', 'requests', redraw);
// a return filed by a branch waits in the owner's queue
registerViewRefresh('owner', 'product_returns', 'requests', redraw);

/** Draws the view into the main area; context.highlightId outlines one request for the owner. */
export function render(container, context = {}) {
  return state.role === 'branch'
    ? renderBranchRequestsModule(container)
    : renderRequestsModule(context?.highlightId ?? null, container);
}

Object.assign(window, {
  renderBranchRequestsModule, renderBranchRequestsList, editBranchComment, editBranchRequest, cancelBranchRequest,
  openRequestModal, handleRequestAttention, handleEditGeneralRequest, handleEditInventoryAddRequest,
  renderRequestsModule, renderRequestsList, handleRequestAction, openAdminResponseModal,
});
