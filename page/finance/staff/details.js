// An employee's details: for the owner with the HR history (newest first)
// and the buttons to the HR action and edit pages; for a branch manager the
// roster's facts.
import { html, t, fmt, modalPageFrame, registerModalPage, openModal, showToast } from '../../shell/ui/index.js';
import { dbStaff, hrHistoryOf } from '../../data/db-staff.js';
import { statusOf, actionLabel, titleName } from './rules.js';

const OWNER_PAGE = 'staffDetail';
const BRANCH_PAGE = 'branchStaffDetail';
let actions = {};

const STATUS_TEXT = { active: 'Active', inactive: 'Inactive', suspended: 'Suspended', laid_off: 'Laid Off', terminated: 'Terminated' };
const statusText = (row) => {
  const s = statusOf(row);
  return STATUS_TEXT[s] ? t(s === 'active' ? 'active' : `staff_${s}`, STATUS_TEXT[s]) : s;
};

function facts(rows) {
  return html`<dl class="orv-card divide-y divide-slate-100 text-sm dark:divide-slate-800">
    ${rows.map(([k, v]) => html`<div class="flex justify-between gap-4 py-2"><dt class="text-slate-600 dark:text-slate-300">${k}</dt><dd class="text-right font-semibold">${v}</dd></div>`)}
  </dl>`;
}

function historyEntry(entry) {
  const date = entry.date || String(entry.created_at ?? '').slice(0, 10);
  const roleLine = entry.old_role || entry.new_role ? html`<p>${t('hr_role_line', 'Role: {old} ➔ {new}', { old: entry.old_role ?? '', new: entry.new_role ?? '' })}</p>` : '';
  const salaryLine = entry.old_salary != null || entry.new_salary != null
    ? html`<p>${t('hr_salary_line', 'Salary: {old} ➔ {new}', { old: fmt.currency(entry.old_salary), new: fmt.currency(entry.new_salary) })}</p>` : '';
  return html`<li class="py-2 text-sm" data-hr-entry="${entry.id ?? ''}">
    <p class="font-semibold capitalize">${actionLabel(entry.action)} · <span class="font-normal text-slate-600 dark:text-slate-300">${date}</span></p>
    ${roleLine}${salaryLine}${entry.reason ? html`<p class="italic">"${entry.reason}"</p>` : ''}
  </li>`;
}

function buildOwnerDetails(staff) {
  const history = hrHistoryOf(staff).slice().reverse();
  const body = html`<div class="mx-auto max-w-2xl space-y-4" data-staff-id="${staff.id}">
    ${facts([
      [t('staff_name_label', 'Name'), staff.name || 'Unnamed'], [t('branch', 'Branch'), staff.branch_name ?? '—'],
      [t('staff_status_label', 'Status'), statusText(staff)], [t('staff_role_label', 'Role'), titleName(staff.role || 'Employee', t)],
      [t('staff_salary_label', 'Salary'), fmt.currency(staff.salary)], [t('staff_phone', 'Phone Number'), staff.phone || '—'],
      [t('staff_email', 'Email Address'), staff.email || '—'],
    ])}
    <section class="orv-card"><h3 class="text-sm font-bold">${t('hr_history', 'HR History')}</h3>
      ${history.length ? html`<ul class="divide-y divide-slate-100 dark:divide-slate-800" data-hr-history>${history.map(historyEntry)}</ul>`
        : html`<p class="py-3 text-sm text-slate-600 dark:text-slate-300">${t('hr_none', 'No recorded HR actions or status changes yet.')}</p>`}
    </section>
  </div>`;
  const footer = html`<button type="button" class="orv-btn orv-btn-ghost" data-modal-close>${t('close', 'Close')}</button>
    <button type="button" class="orv-btn orv-btn-ghost" data-staff-detail-action="edit">${t('edit', 'Edit')}</button>
    <button type="button" class="orv-btn orv-btn-primary" data-staff-detail-action="hr">${t('staff_hr_action', 'HR Action')}</button>`;
  return modalPageFrame({ title: staff.name || 'Unnamed', subtitle: t('staff_details_short', 'Details'), icon: 'user', body: String(body), footer: String(footer) });
}

function buildBranchDetails(staff) {
  const body = html`<div class="mx-auto max-w-2xl" data-staff-id="${staff.id}">${facts([
    [t('staff_name_label', 'Name'), staff.name || 'Unnamed'], [t('staff_role_label', 'Role'), titleName(staff.role || 'Staff', t)],
    [t('staff_status_label', 'Status'), statusText(staff)], [t('staff_base_salary', 'Base Salary'), fmt.currency(staff.salary)],
    [t('staff_phone', 'Phone Number'), staff.phone || '—'], [t('staff_email', 'Email Address'), staff.email || '—'],
    [t('staff_registered', 'Date Registered'), fmt.dateTime(staff.created_at)],
  ])}</div>`;
  const footer = html`<button type="button" class="orv-btn orv-btn-ghost" data-modal-close>${t('close', 'Close')}</button>
    <button type="button" class="orv-btn orv-btn-primary" data-staff-detail-action="branch-edit">${t('edit', 'Edit')}</button>`;
  return modalPageFrame({ title: staff.name || 'Unnamed', subtitle: t('staff_details_short', 'Details'), icon: 'user', body: String(body), footer: String(footer) });
}

async function open(page, staffId, extra = {}) {
  const staff = await dbStaff.fetchOne(staffId).catch(() => null);
  if (!staff) {
    showToast(t('staff_not_found', 'Employee not found'), 'error');
    return false;
  }
  return openModal(page, { ...staff, ...extra });
}

export const showStaffDetailModal = (staffId, branchName) => open(OWNER_PAGE, staffId, branchName ? { branch_name: branchName } : {});
export const openBranchStaffDetailModal = (staffId) => open(BRANCH_PAGE, staffId);

let wired = false;
export function registerStaffDetails(handlers) {
  actions = handlers;
  registerModalPage(OWNER_PAGE, buildOwnerDetails);
  registerModalPage(BRANCH_PAGE, buildBranchDetails);
  if (wired) return;
  wired = true;
  document.addEventListener('click', (e) => {
    const button = e.target.closest?.('[data-staff-detail-action]');
    if (!button) return;
    const id = button.closest('.orv-modal-page')?.querySelector('[data-staff-id]')?.getAttribute('data-staff-id');
    if (!id) return;
    const action = button.getAttribute('data-staff-detail-action');
    if (action === 'hr') actions.openHrAction(id);
    else if (action === 'edit') actions.openEdit(id);
    else if (action === 'branch-edit') actions.openBranchEdit(id);
  });
}
