// Shift schedules (view `shifts`, owner and branch manager). The parts live
// in ./attendance/.
import { registerViewRefresh } from '../shell/realtime/registry.js';
import { renderShiftsModule, shiftsRoot, renderAddShiftView, submitShift, deleteShift, registerShiftPages } from './attendance/shifts.js';

const main = () => document.getElementById('mainContent');
const redraw = () => (shiftsRoot() ? renderShiftsModule(main()) : null);

registerShiftPages();
// A shift scheduled or removed on another device redraws the roster.
registerViewRefresh('owner', 'shifts', 'shifts', redraw);
registerViewRefresh('branch', 'shifts', 'shifts', redraw);

/** Draws the roster; context.open 'addShift' opens the scheduling page at once. */
export function render(container, context = {}) {
  const drawn = renderShiftsModule(container);
  return context.open === 'addShift' ? drawn.then(() => renderAddShiftView()) : drawn;
}

Object.assign(window, {
  renderShiftsModule: () => renderShiftsModule(main()), renderAddShiftView, openShiftModal: renderAddShiftView, submitShift, deleteShift,
});
