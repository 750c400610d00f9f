// The owner's payroll register (view `payroll`). The parts live in ./payroll/.
import { registerViewRefresh } from '../shell/realtime/registry.js';
import {
  renderPayrollModule, payrollRoot, renderAddPayrollView, handlePayrollStaffSelect, submitPayrollEntry, markPayrollPaid,
  deletePayrollEntry, registerPayrollPages,
} from './payroll/view.js';

const main = () => document.getElementById('mainContent');

registerPayrollPages();
// An entry added or paid on another device redraws the register.
registerViewRefresh('owner', 'payroll', 'payroll', () => (payrollRoot() ? renderPayrollModule(main()) : null));

/** Draws the register; context.open 'addPayroll' opens the add page at once. */
export function render(container, context = {}) {
  const drawn = renderPayrollModule(container);
  return context.open === 'addPayroll' ? drawn.then(() => renderAddPayrollView()) : drawn;
}

Object.assign(window, {
  renderPayrollModule: () => renderPayrollModule(main()), renderAddPayrollView, openPayrollModal: renderAddPayrollView,
  handlePayrollStaffSelect, submitPayrollEntry, markPayrollPaid, deletePayrollEntry,
});
