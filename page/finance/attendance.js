// Staff attendance of a branch (view `attendance`). The parts live in
// ./attendance/.
import { registerViewRefresh } from '../shell/realtime/registry.js';
import {
  renderAttendanceModule, attendanceRoot, openAttendanceModal, submitAttendance, clockOutStaff, deleteAttendance, registerAttendancePages,
} from './attendance/view.js';

const main = () => document.getElementById('mainContent');

registerAttendancePages();
// A record marked or clocked out on another device redraws the sheet.
registerViewRefresh('branch', 'attendance', 'attendance', () => (attendanceRoot() ? renderAttendanceModule(main()) : null));

/** Draws the attendance sheet; context.open 'markAttendance' opens the form at once. */
export function render(container, context = {}) {
  const drawn = renderAttendanceModule(container);
  return context.open === 'markAttendance' ? drawn.then(() => openAttendanceModal()) : drawn;
}

Object.assign(window, {
  renderAttendanceModule: () => renderAttendanceModule(main()), openAttendanceModal, submitAttendance, clockOutStaff, deleteAttendance,
});
