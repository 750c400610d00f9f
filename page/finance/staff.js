// Staff & HR (view `staff`). The owner gets the directory of every
// branch's employees with HR actions and the custom role matrix; a branch
// manager gets the branch's roster. The parts live in ./staff/.
import { state } from '../shell/state.js';
import { renderOwnerStaffModule, filterOwnerStaff, directoryRoot, directoryRows } from './staff/directory.js';
import { registerOwnerStaffForm, openOwnerAddStaffModal, handleSaveOwnerStaff, toggleStaffCustomRoleInput } from './staff/owner-form.js';
import { registerHrActionPage, openHRActionModal, toggleHRActionFields, handleExecuteHRAction } from './staff/hr-action.js';
import { registerStaffDetails, showStaffDetailModal, openBranchStaffDetailModal } from './staff/details.js';
import { registerRolePages, renderCustomRoleMatrix, openCreateRoleModal, saveNewCustomRole } from './staff/roles.js';
import { renderStaffModule, rosterRoot, changeStaffPage } from './staff/roster.js';
import { registerBranchStaffForms, openBranchAddStaff, openBranchEditStaff, handleAddStaff, handleEditStaff } from './staff/branch-forms.js';
import { registerViewRefresh } from '../shell/realtime/registry.js';

const main = () => document.getElementById('mainContent');

/** Redraws whichever of the two lists is on screen. */
export function redraw() {
  if (directoryRoot()) return renderOwnerStaffModule(main(), ownerHandlers);
  if (rosterRoot()) return renderStaffModule(main(), branchHandlers);
  return null;
}

const branchNameOf = (id) => directoryRows().find((r) => String(r.id) === String(id))?.branch_name;

const ownerHandlers = {
  openAdd: () => openOwnerAddStaffModal(null, redraw),
  openEdit: (id) => openOwnerAddStaffModal(id, redraw),
  openHrAction: (id) => openHRActionModal(id, redraw),
  openDetails: (id) => showStaffDetailModal(id, branchNameOf(id)),
  openRoleMatrix: () => renderCustomRoleMatrix(main()),
};
const branchHandlers = {
  openAdd: () => openBranchAddStaff(),
  openDetails: (id) => openBranchStaffDetailModal(id),
};

registerOwnerStaffForm(redraw);
registerHrActionPage(redraw);
registerStaffDetails({ ...ownerHandlers, openBranchEdit: (id) => openBranchEditStaff(id) });
registerRolePages();
registerBranchStaffForms(redraw);
// Another device's change to an employee (or attendance) reloads the list on screen.
registerViewRefresh('owner', 'staff', 'staff', redraw);
registerViewRefresh('owner', 'attendance', 'staff', redraw);
registerViewRefresh('branch', 'staff', 'staff', redraw);

/** Draws the view for the signed-in role; context.open names a form to open at once. */
export function render(container, context = {}) {
  const owner = (context.role ?? state.role) !== 'branch';
  const drawn = owner ? renderOwnerStaffModule(container, ownerHandlers) : renderStaffModule(container, branchHandlers);
  if (context.open !== 'addStaff') return drawn;
  return drawn.then(() => (owner ? ownerHandlers.openAdd() : openBranchAddStaff()));
}

Object.assign(window, {
  renderOwnerStaffModule: () => renderOwnerStaffModule(main(), ownerHandlers), renderStaffModule: () => renderStaffModule(main(), branchHandlers),
  filterOwnerStaff, openOwnerAddStaffModal, handleSaveOwnerStaff, toggleStaffCustomRoleInput, showStaffDetailModal,
  openHRActionModal, toggleHRActionFields, handleExecuteHRAction, renderCustomRoleMatrix, openCreateRoleModal, saveNewCustomRole,
  changeStaffPage, openBranchStaffDetailModal, handleAddStaff, handleEditStaff,
});
