// The till of a branch: the view `cash_drawer` (sessions, cash in and out,
// reconciliation and close) and the view `shift_summary`, with the quick
// open-till dialog the branch dashboard offers. The parts live in ./drawer/.
import { registerViewRefresh } from '../shell/realtime/registry.js';
import {
  renderCashDrawerModule, drawerRoot, openDrawerSession, openCashTxModal, submitCashTransaction,
  renderTillReconciliationView, updateTillVariancePreview, submitTillClose, registerTillPages,
} from './drawer/till.js';
import {
  openQuickTillModal, closeQuickTillModal, setQuickTillFloat, submitQuickOpenTill,
  checkAndShowQuickOpenTillModal, triggerOpenTillAction,
} from './drawer/quick-open.js';
import { renderShiftSummaryModule, summaryRoot, submitShiftSummary } from './drawer/summary.js';

const main = () => document.getElementById('mainContent');
const redrawDrawer = () => (drawerRoot() ? renderCashDrawerModule(main()) : null);
// A note typed into the summary survives its redraw (it lives in state._shiftNote).
const redrawSummary = () => (summaryRoot() ? renderShiftSummaryModule(main()) : null);

registerTillPages();
// Another device's session, movement or sale redraws the till on screen;
// the summary follows the day's rows the same way.
for (const table of ['cash_drawer', 'cash_transactions', 'sales']) registerViewRefresh('branch', table, 'cash_drawer', redrawDrawer);
for (const table of ['cash_drawer', 'sales', 'expenses', 'attendance']) registerViewRefresh('branch', table, 'shift_summary', redrawSummary);

/** Draws the till or the shift summary, as context.viewId asks. */
export function render(container, context = {}) {
  return context.viewId === 'shift_summary' ? renderShiftSummaryModule(container) : renderCashDrawerModule(container);
}

Object.assign(window, {
  renderCashDrawerModule: () => renderCashDrawerModule(main()), openDrawerSession, openCashTxModal, submitCashTransaction,
  renderTillReconciliationView, updateTillVariancePreview, submitTillClose,
  openQuickTillModal, closeQuickTillModal, setQuickTillFloat, submitQuickOpenTill, checkAndShowQuickOpenTillModal, triggerOpenTillAction,
  renderShiftSummaryModule: () => renderShiftSummaryModule(main()), submitShiftSummary,
});
