// The branch's attendance sheet (view `attendance`): a day's records with
// their clock times and hours, marking a record, clocking out and deleting.
// Times are entered and shown on the business's clock and stored as
// instants, so an 08:00–17:00 day is nine hours on every device.
import {
  el, html, raw, t, showToast, modalPageFrame, registerModalPage, openModal, closeModal, confirmModal,
  renderPremiumLoader, showFieldError, clearFieldErrors, setFormBusy,
} from '../../shell/ui/index.js';
import { statCard } from '../../shell/ui/list-parts.js';
import { state } from '../../shell/state.js';
import { businessDay, businessTimeZone } from '../../shell/business-day.js';
import { dbAttendance } from '../../data/db-attendance.js';
import { dbStaff } from '../../data/db-staff.js';
import { STATUSES, attendanceCounts, hoursText, mayClockOut, clockInstant, clockText, quarterNow } from './rules.js';

const ROOT = '[data-view="attendance"]';
const FORM = 'attendanceForm';
const main = () => document.getElementById('mainContent');
export const attendanceRoot = () => document.querySelector(`#mainContent > ${ROOT}`);
const branchId = () => state.branchId ?? state.branchProfile?.id ?? null;
const zone = () => businessTimeZone(state);
const today = () => businessDay(new Date(), zone()).date;
const shownDay = () => (state._attendanceDate && state._attendanceDate <= today() ? state._attendanceDate : today());
const failed = (err) => `${t('att_failed', 'Failed:')} ${err?.message ?? err}`;
const statusLabel = (s) => (STATUSES.find(([c]) => c === s)?.[1] ?? String(s ?? '').replace(/_/g, ' '));

function rowOf(r) {
  const id = String(r.id);
  const actions = el('div', { className: 'flex gap-2' });
  if (mayClockOut(r)) {
    const out = el('button', { className: 'orv-btn orv-btn-sm orv-btn-ghost', text: t('att_clock_out', 'Clock Out'), attrs: { type: 'button', 'data-clock-out': id } });
    out.addEventListener('click', () => void clockOutStaff(id));
    actions.append(out);
  }
  const del = el('button', { className: 'orv-btn orv-btn-sm orv-btn-ghost text-red-600', text: t('att_delete', 'Delete'), attrs: { type: 'button', 'data-delete-attendance': id } });
  del.addEventListener('click', () => void deleteAttendance(id));
  actions.append(del);
  const name = String(r.staff_name ?? '');
  return el('li', { className: 'flex flex-wrap items-center gap-3 py-3', attrs: { 'data-attendance-id': id }, children: [
    el('span', { className: 'flex h-9 w-9 items-center justify-center rounded-full bg-indigo-100 text-sm font-bold text-indigo-700 dark:bg-indigo-900/40 dark:text-indigo-200', text: name.slice(0, 1).toUpperCase(), attrs: { 'aria-hidden': 'true' } }),
    el('div', { className: 'min-w-0 flex-1', children: [
      el('p', { className: 'font-semibold', text: name }),
      el('p', { className: 'text-xs text-slate-600 dark:text-slate-300', children: [
        el('span', { text: `${t('att_in', 'In:')} ` }), el('span', { text: clockText(r.clock_in, zone()), attrs: { 'data-clock-in': '' } }),
        el('span', { text: ` · ${t('att_out', 'Out:')} ` }), el('span', { text: clockText(r.clock_out, zone()), attrs: { 'data-clock-out-time': '' } }),
        el('span', { text: ' · ' }), el('span', { text: hoursText(r, t('att_in_progress', 'In progress')), attrs: { 'data-hours': '' } }),
      ] }),
      r.notes ? el('p', { className: 'text-xs text-slate-600 dark:text-slate-300', text: r.notes }) : null,
    ] }),
    el('span', { className: `orv-badge ${r.status === 'absent' ? 'orv-badge-red' : r.status === 'late' ? 'orv-badge-amber' : 'orv-badge-green'}`, text: statusLabel(r.status) }),
    actions,
  ] });
}

let drawSeq = 0;

/** Draws the attendance of the chosen day. */
export async function renderAttendanceModule(container = main()) {
  if (!container) return;
  const mine = ++drawSeq;
  container.innerHTML = renderPremiumLoader(t('att_loading', 'Loading attendance...'));
  const day = shownDay();
  let rows;
  try {
    rows = await dbAttendance.fetchByBranchAndDate(branchId(), day);
  } catch (err) {
    if (mine === drawSeq) container.replaceChildren(el('div', { className: 'orv-card text-red-700', text: failed(err), attrs: { role: 'alert' } }));
    return;
  }
  if (mine !== drawSeq) return;
  const counts = attendanceCounts(rows);
  const picker = el('input', { className: 'orv-input', attrs: { type: 'date', id: 'attDate', max: today(), value: day, 'aria-label': t('att_day', 'Day') } });
  picker.addEventListener('change', () => { if (picker.value) { state._attendanceDate = picker.value; void renderAttendanceModule(container); } });
  const mark = el('button', { className: 'orv-btn orv-btn-primary', text: t('att_mark', 'Mark Attendance'), attrs: { type: 'button', id: 'attMarkBtn' } });
  mark.addEventListener('click', () => void openAttendanceModal());
  const list = el('ul', { className: 'divide-y divide-slate-100 dark:divide-slate-800', attrs: { id: 'attRows', 'aria-label': t('att_log', "Today's Log") } });
  if (rows.length) list.append(...rows.map(rowOf));
  else list.append(el('li', { className: 'py-8 text-center text-sm text-slate-600 dark:text-slate-300', children: [
    el('p', { className: 'font-semibold', text: t('att_none', 'No attendance records for this date') }),
    el('p', { text: t('att_none_hint', 'Click "Mark Attendance" to add records') })] }));
  container.replaceChildren(el('section', { className: 'mx-auto max-w-6xl space-y-5', attrs: { 'data-view': 'attendance', 'data-day': day, 'aria-labelledby': 'attHeading' }, children: [
    el('div', { className: 'flex flex-wrap items-end justify-between gap-3', children: [
      el('div', { children: [
        el('h2', { className: 'text-2xl font-bold text-slate-900 dark:text-white', text: t('att_title', 'Staff Attendance'), attrs: { id: 'attHeading' } }),
        el('p', { className: 'text-xs text-slate-600 dark:text-slate-300', text: t('att_times_note', 'Times are in the business time zone ({zone}).', { zone: zone() }) })] }),
      el('div', { className: 'flex flex-wrap items-center gap-2', children: [picker, mark] })] }),
    el('div', { className: 'grid grid-cols-3 gap-3', children: [
      statCard({ label: t('att_present', 'Present'), value: String(counts.present), icon: 'user-check', tone: 'green', id: 'attPresent' }),
      statCard({ label: t('att_absent', 'Absent'), value: String(counts.absent), icon: 'user-x', tone: 'red', id: 'attAbsent' }),
      statCard({ label: t('att_half_day', 'Half Day'), value: String(counts.halfDay), icon: 'clock', tone: 'amber', id: 'attHalf' })] }),
    el('div', { className: 'orv-card space-y-3', children: [
      el('div', { className: 'flex items-center justify-between', children: [
        el('h3', { className: 'text-lg font-bold', text: t('att_log', "Today's Log") }),
        el('span', { className: 'orv-badge orv-badge-slate', text: t('att_records', '{n} records', { n: rows.length }) })] }),
      list] }),
  ] }));
}

const redraw = () => (attendanceRoot() ? renderAttendanceModule(main()) : null);

function buildForm({ staff = [] } = {}) {
  const now = quarterNow(new Date(), zone());
  const staffField = staff.length
    ? html`<select id="attStaff" name="staff_id" class="orv-input">${staff.map((s, i) => html`<option value="${s.id}" ${raw(i === 0 ? 'selected' : '')}>${t('att_staff_option', '{name} ({role})', { name: s.name || s.full_name || '', role: s.role || 'Staff' })}</option>`)}</select>`
    : html`<input id="attStaffName" name="staff_name" type="text" class="orv-input no-number-format" autocomplete="off" placeholder="${t('att_staff_placeholder', 'e.g. Jane Smith')}">
      <p class="text-xs text-slate-600 dark:text-slate-300">${t('att_no_staff', 'No staff records found. Type name manually.')}</p>`;
  const body = html`<form id="attendanceFormEl" class="mx-auto max-w-xl space-y-4" novalidate>
    <div class="orv-card grid gap-4">
      <div class="space-y-1"><label for="${staff.length ? 'attStaff' : 'attStaffName'}" class="text-xs font-semibold text-slate-700 dark:text-slate-200">${t('att_staff', 'Staff Member *')}</label>${staffField}</div>
      <div class="space-y-1"><label for="attFormDate" class="text-xs font-semibold text-slate-700 dark:text-slate-200">${t('att_date', 'Date')}</label>
        <input id="attFormDate" name="date" type="date" class="orv-input" max="${today()}" value="${shownDay()}"></div>
      <div class="space-y-1"><label for="attStatus" class="text-xs font-semibold text-slate-700 dark:text-slate-200">${t('att_status', 'Status *')}</label>
        <select id="attStatus" name="status" class="orv-input">${STATUSES.map(([c, label]) => html`<option value="${c}">${t(`att_${c}`, label)}</option>`)}</select></div>
      <div class="grid grid-cols-2 gap-3">
        <div class="space-y-1"><label for="attClockIn" class="text-xs font-semibold text-slate-700 dark:text-slate-200">${t('att_clock_in_label', 'Clock In')}</label>
          <input id="attClockIn" name="clock_in" type="time" step="900" min="05:00" class="orv-input" value="${now}"></div>
        <div class="space-y-1"><label for="attClockOut" class="text-xs font-semibold text-slate-700 dark:text-slate-200">${t('att_clock_out_label', 'Clock Out')}</label>
          <input id="attClockOut" name="clock_out" type="time" step="900" class="orv-input" placeholder="${t('att_not_yet', 'Not yet')}"></div>
      </div>
      <div class="space-y-1"><label for="attNotes" class="text-xs font-semibold text-slate-700 dark:text-slate-200">${t('att_notes', 'Notes')}</label>
        <textarea id="attNotes" name="notes" rows="2" class="orv-input no-number-format"></textarea></div>
    </div>
  </form>`;
  const footer = html`<button type="button" class="orv-btn orv-btn-ghost" data-modal-close>${t('cancel', 'Cancel')}</button>
    <button type="submit" form="attendanceFormEl" class="orv-btn orv-btn-primary" id="attSubmit">${t('att_mark', 'Mark Attendance')}</button>`;
  return modalPageFrame({ title: t('att_mark', 'Mark Attendance'), subtitle: t('att_mark_sub', 'Record staff daily attendance and clock hours'), icon: 'clipboard-check', body: String(body), footer: String(footer) });
}

/** Opens the form with the branch's employees (a typed name when there are none). */
export async function openAttendanceModal() {
  let staff = [];
  try { staff = (await dbStaff.fetchAll(branchId())).filter((s) => String(s.branch_id) === String(branchId())); } catch { staff = []; }
  openModal(FORM, { staff: staff.map((s) => ({ id: s.id, name: s.name || s.full_name, role: s.role })) });
}

/** Saves the form: one record per employee and day when an employee is picked. */
export async function submitAttendance() {
  const form = document.getElementById('attendanceFormEl');
  if (!form) return;
  clearFieldErrors(form);
  const staffId = form.staff_id?.value || null;
  const typedName = form.staff_name?.value.trim() || '';
  const date = form.date.value;
  const status = form.status.value;
  if ((!staffId && !typedName) || !date || !status || date > today()) {
    showToast(t('att_required', 'Staff name, date and status are required'), 'error');
    if (!staffId && !typedName) showFieldError(form.staff_name ? 'attStaffName' : 'attStaff', t('att_required', 'Staff name, date and status are required'));
    return;
  }
  const record = {
    branch_id: branchId(), date, status, notes: form.notes.value.trim() || null,
    clock_in: clockInstant(date, form.clock_in.value, zone()), clock_out: clockInstant(date, form.clock_out.value, zone()),
  };
  setFormBusy(form, true);
  try {
    // The server fills the employee's name and branch from the register.
    if (staffId) await dbAttendance.mark({ ...record, staff_id: staffId });
    else await dbAttendance.create({ ...record, staff_name: typedName });
  } catch (err) {
    setFormBusy(form, false);
    showToast(failed(err), 'error');
    return;
  }
  state._attendanceDate = date;
  showToast(t('att_recorded', 'Attendance recorded!'), 'success');
  await closeModal();
}

export async function clockOutStaff(id) {
  try {
    await dbAttendance.clockOut(id);
    showToast(t('att_clocked_out', 'Clocked out!'), 'success');
    await redraw();
  } catch (err) {
    showToast(failed(err), 'error');
  }
}

export async function deleteAttendance(id) {
  const ok = await confirmModal(t('att_delete_title', 'Delete Record'), t('att_delete_q', 'Remove this attendance record?'), t('att_delete', 'Delete'), t('cancel', 'Cancel'));
  if (!ok) return;
  try {
    await dbAttendance.delete(id, branchId());
    showToast(t('att_deleted', 'Deleted'), 'info');
    await redraw();
  } catch (err) {
    showToast(failed(err), 'error');
  }
}

let wired = false;
export function registerAttendancePages() {
  registerModalPage(FORM, buildForm);
  if (wired) return;
  wired = true;
  document.addEventListener('submit', (e) => {
    if (e.target?.id === 'attendanceFormEl') { e.preventDefault(); void submitAttendance(); }
  });
}
