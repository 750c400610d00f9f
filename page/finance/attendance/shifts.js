// The shift roster (view `shifts`): the owner's seven-day matrix of every
// branch's morning, evening and night shifts, and scheduling a shift. A
// branch manager sees and schedules their own branch's shifts.
import {
  el, html, raw, t, showToast, modalPageFrame, registerModalPage, openModal, closeModal, confirmModal,
  renderPremiumLoader, moduleOfflinePanel, setFormBusy,
} from '../../shell/ui/index.js';
import { state } from '../../shell/state.js';
import { dateLocale } from '../../shell/ui/format.js';
import { businessDay, businessTimeZone } from '../../shell/business-day.js';
import { dbShifts } from '../../data/db-attendance.js';
import { dbStaff } from '../../data/db-staff.js';
import { dbBranches } from '../../data/db-branches.js';
import { SHIFT_TYPES, rosterDates, shiftIndex, shownCount } from './rules.js';

const ROOT = '[data-view="shifts"]';
const FORM = 'addShift';
const main = () => document.getElementById('mainContent');
export const shiftsRoot = () => document.querySelector(`#mainContent > ${ROOT}`);
const zone = () => businessTimeZone(state);
const today = () => businessDay(new Date(), zone()).date;
const isBranch = () => state.role === 'branch';
const typeLabel = (c) => t(`sh_${c}`, SHIFT_TYPES.find(([x]) => x === c)?.[1] ?? c);
const TONE = { morning: 'amber', evening: 'blue', night: 'slate' };
const heading = (d) => new Date(`${d}T12:00:00Z`).toLocaleDateString(dateLocale(), { weekday: 'short', month: 'short', day: 'numeric', timeZone: 'UTC' });

async function branchesInScope() {
  if (isBranch()) return state.branchProfile ? [state.branchProfile] : [];
  return dbBranches.fetchAll(state.ownerId);
}

function cell(index, date, branch) {
  const parts = [];
  for (const [type, , symbol] of SHIFT_TYPES) {
    const s = index.get(`${date}|${branch.id}|${type}`);
    if (!s) continue;
    const remove = el('button', { className: 'ml-1 text-xs font-bold', text: '×', attrs: { type: 'button', 'data-remove-shift': s.id, 'aria-label': t('sh_remove_label', 'Remove {type} shift of {date}', { type: typeLabel(type), date }) } });
    remove.addEventListener('click', () => void deleteShift(s.id));
    parts.push(el('span', { className: `orv-badge orv-badge-${TONE[type]} mr-1`, attrs: { 'data-shift-id': s.id, 'data-shift-type': type, title: `${typeLabel(type)}${s.staff_members ? ` — ${s.staff_members}` : ''}` },
      children: [el('span', { text: `${symbol} ${shownCount(s.staff_count)}` }), remove] }));
  }
  return parts.length ? parts : [el('span', { className: 'text-slate-400', text: '—' })];
}

let drawSeq = 0;

/** Draws the seven-day roster: today and the six following days. */
export async function renderShiftsModule(container = main()) {
  if (!container) return;
  const mine = ++drawSeq;
  container.innerHTML = renderPremiumLoader(t('sh_loading', 'Loading staff shift schedules...'));
  let branches; let shifts;
  try {
    branches = await branchesInScope();
    shifts = await dbShifts.fetchAll(state.ownerId, branches.map((b) => b.id));
  } catch (err) {
    if (mine === drawSeq) container.replaceChildren(moduleOfflinePanel({ viewId: 'shifts', title: 'Staff Shift Schedules', retryAction: () => renderShiftsModule(container) }));
    return;
  }
  if (mine !== drawSeq) return;
  const dates = rosterDates(today());
  const index = shiftIndex(shifts);
  const add = el('button', { className: 'orv-btn orv-btn-primary', text: t('sh_schedule', 'Schedule Shift'), attrs: { type: 'button', id: 'shiftAddBtn' } });
  add.addEventListener('click', () => void renderAddShiftView());
  const table = el('table', { className: 'w-full min-w-[720px] text-sm', attrs: { id: 'shiftRoster' }, children: [
    el('thead', { children: [el('tr', { children: [
      el('th', { className: 'p-2 text-left', text: t('sh_branch_col', 'Branch'), attrs: { scope: 'col' } }),
      ...dates.map((d) => el('th', { className: 'p-2 text-left', text: heading(d), attrs: { scope: 'col', 'data-date': d } }))] })] }),
    el('tbody', { children: branches.map((b) => el('tr', { className: 'border-t border-slate-100 dark:border-slate-800', attrs: { 'data-branch-id': b.id }, children: [
      el('th', { className: 'p-2 text-left font-semibold', text: b.name || 'Branch', attrs: { scope: 'row' } }),
      ...dates.map((d) => el('td', { className: 'p-2 align-top', attrs: { 'data-cell': `${d}|${b.id}` }, children: cell(index, d, b) }))] })) }),
  ] });
  container.replaceChildren(el('section', { className: 'mx-auto max-w-6xl space-y-5', attrs: { 'data-view': 'shifts', 'aria-labelledby': 'shHeading' }, children: [
    el('div', { className: 'flex flex-wrap items-end justify-between gap-3', children: [
      el('div', { children: [
        el('div', { className: 'flex items-center gap-2', children: [
          el('h2', { className: 'text-2xl font-bold text-slate-900 dark:text-white', text: t('sh_title', 'Shift Roster & Timetable'), attrs: { id: 'shHeading' } }),
          el('span', { className: 'orv-badge orv-badge-blue', text: t('sh_matrix', '7-Day Matrix') })] }),
        el('p', { className: 'text-sm text-slate-600 dark:text-slate-300', text: t('sh_sub', 'Organize morning, evening, and night work rotations across branch personnel') })] }),
      add] }),
    el('div', { className: 'orv-card overflow-x-auto', children: [table] }),
    el('div', { className: 'flex flex-wrap items-center gap-2 text-xs text-slate-600 dark:text-slate-300', children: [
      ...SHIFT_TYPES.map(([c, , symbol]) => el('span', { className: `orv-badge orv-badge-${TONE[c]}`, text: `${symbol} ${typeLabel(c)}` })),
      el('span', { text: t('sh_legend', 'Badges show assigned staff count per shift') })] }),
  ] }));
}

const redraw = () => (shiftsRoot() ? renderShiftsModule(main()) : null);

function buildForm({ branches = [], staff = [] } = {}) {
  const names = [...new Map(staff.filter((s) => s.name).map((s) => [s.name, s])).values()];
  const people = names.length
    ? html`<fieldset id="shiftStaff" class="grid max-h-56 gap-2 overflow-y-auto sm:grid-cols-2"><legend class="sr-only">${t('sh_people', 'Assigned Personnel & Staff Names')}</legend>${names.map((s, i) => html`<label class="flex items-center gap-2 rounded-lg border border-slate-200 p-2 text-sm dark:border-slate-700"><input type="checkbox" name="staff" value="${s.name}" id="shiftStaff${i}"><span><span class="font-semibold">${s.name}</span><span class="block text-xs text-slate-600 dark:text-slate-300">${s.role || 'Staff'} • ${s.branchName}</span></span></label>`)}</fieldset>`
    : html`<p class="text-sm text-slate-600 dark:text-slate-300">${t('sh_no_people', 'No staff records found.')}</p>`;
  const body = html`<form id="shiftFormEl" class="mx-auto max-w-2xl space-y-4" novalidate>
    <div class="orv-card grid gap-4">
      <div class="space-y-1"><label for="shiftBranch" class="text-xs font-semibold text-slate-700 dark:text-slate-200">${t('sh_branch', 'Branch Location *')}</label>
        <select id="shiftBranch" name="branch_id" class="orv-input"><option value="">${t('sh_select_branch', 'Select Branch')}</option>${branches.map((b, i) => html`<option value="${b.id}" ${raw(i === 0 ? 'selected' : '')}>${b.name || 'Branch'}</option>`)}</select></div>
      <div class="grid grid-cols-2 gap-3">
        <div class="space-y-1"><label for="shiftDate" class="text-xs font-semibold text-slate-700 dark:text-slate-200">${t('sh_date', 'Shift Date *')}</label>
          <input id="shiftDate" name="date" type="date" class="orv-input" min="${today()}" value="${today()}"></div>
        <div class="space-y-1"><label for="shiftType" class="text-xs font-semibold text-slate-700 dark:text-slate-200">${t('sh_type', 'Shift Type *')}</label>
          <select id="shiftType" name="shift_type" class="orv-input">${SHIFT_TYPES.map(([c]) => html`<option value="${c}">${typeLabel(c)}</option>`)}</select></div>
      </div>
      <div class="space-y-1"><p class="text-xs font-semibold text-slate-700 dark:text-slate-200">${t('sh_people', 'Assigned Personnel & Staff Names')}</p>${people}</div>
      <div class="space-y-1"><label for="shiftStaffCount" class="text-xs font-semibold text-slate-700 dark:text-slate-200">${t('sh_count', 'Total Staff Count (Auto-Calculated)')}</label>
        <input id="shiftStaffCount" name="staff_count" type="number" class="orv-input" readonly value="0">
        <p class="text-xs text-slate-600 dark:text-slate-300">${t('sh_count_help', 'Automatically computed based on selected personnel above')}</p></div>
      <div class="space-y-1"><label for="shiftNotes" class="text-xs font-semibold text-slate-700 dark:text-slate-200">${t('sh_notes', 'Handover Notes / Instructions (Optional)')}</label>
        <textarea id="shiftNotes" name="notes" rows="2" class="orv-input no-number-format"></textarea></div>
    </div>
  </form>`;
  const footer = html`<button type="button" class="orv-btn orv-btn-ghost" data-modal-close>${t('cancel', 'Cancel')}</button>
    <button type="submit" form="shiftFormEl" class="orv-btn orv-btn-primary" id="shiftSubmit">${t('sh_schedule', 'Schedule Shift')}</button>`;
  return modalPageFrame({ title: t('sh_form_title', 'Schedule Work Shift'), subtitle: t('sh_form_sub', 'Assign staff counts and work rotation shifts'), icon: 'calendar-clock', body: String(body), footer: String(footer) });
}

/** Opens the scheduling page with the branches and their employees. */
export async function renderAddShiftView() {
  const branches = await branchesInScope().catch(() => []);
  const nameOf = (id) => branches.find((b) => String(b.id) === String(id))?.name || 'Branch';
  let staff = [];
  try { staff = isBranch() ? await dbStaff.fetchAll(state.branchId) : await dbStaff.fetchAllByOwner(state.ownerId); } catch { staff = []; }
  openModal(FORM, { branches: branches.map((b) => ({ id: b.id, name: b.name })), staff: staff.map((s) => ({ name: s.name || s.full_name, role: s.role, branchName: nameOf(s.branch_id) })) });
}

export async function submitShift() {
  const form = document.getElementById('shiftFormEl');
  if (!form) return;
  const chosen = [...form.querySelectorAll('input[name="staff"]:checked')].map((c) => c.value);
  if (!form.branch_id.value || !form.date.value || !form.shift_type.value) {
    showToast(t('sh_required', 'Branch location, date, and shift type are required'), 'error');
    return;
  }
  setFormBusy(form, true);
  try {
    await dbShifts.create({
      branch_id: form.branch_id.value, date: form.date.value, shift_type: form.shift_type.value,
      staff_members: chosen.join(', '), staff_count: chosen.length, notes: form.notes.value.trim() || null,
    });
  } catch (err) {
    setFormBusy(form, false);
    showToast(`${t('sh_save_failed', 'Failed to schedule shift:')} ${err?.message ?? err}`, 'error');
    return;
  }
  showToast(t('sh_saved', 'Shift rotation successfully scheduled!'), 'success');
  await closeModal();
}

export async function deleteShift(id) {
  const ok = await confirmModal(t('sh_remove_title', 'Remove Shift'), t('sh_remove_q', 'Are you sure you want to remove this scheduled shift?'), t('sh_remove', 'Remove'), t('cancel', 'Cancel'));
  if (!ok) return;
  try {
    await dbShifts.delete(id);
    showToast(t('sh_removed', 'Shift removed'), 'info');
    await redraw();
  } catch (err) {
    showToast(`${t('att_failed', 'Failed:')} ${err?.message ?? err}`, 'error');
  }
}

let wired = false;
export function registerShiftPages() {
  registerModalPage(FORM, buildForm);
  if (wired) return;
  wired = true;
  document.addEventListener('submit', (e) => {
    if (e.target?.id === 'shiftFormEl') { e.preventDefault(); void submitShift(); }
  });
  document.addEventListener('change', (e) => {
    if (e.target?.name !== 'staff' || !e.target.closest('#shiftFormEl')) return;
    const count = document.getElementById('shiftStaffCount');
    if (count) count.value = String(Math.max(1, document.querySelectorAll('#shiftFormEl input[name="staff"]:checked').length));
  });
}
