// The branch manager's add and edit pages of an employee of the branch.
// The server keeps a manager to the rows of its own branch and fills in
// the owner; a new employee that cannot reach the server is queued.
import {
  html, raw, t, fmt, modalPageFrame, registerModalPage, registerEditPage, openModal, closeModal, showToast,
  showFieldError, clearFieldErrors, setFormBusy,
} from '../../shell/ui/index.js';
import { state } from '../../shell/state.js';
import { queueOfflineOperation } from '../../data/index.js';
import { dbStaff } from '../../data/db-staff.js';
import { parseSalary } from './rules.js';

const ADD = 'addStaff';
const EDIT = 'editStaff';
let afterSave = () => {};

function fields(staff = {}, withStatus = false) {
  const input = (id, name, label, value, { required = false, numeric = false, type = 'text' } = {}) => html`<div class="space-y-1">
    <label for="${id}" class="text-xs font-semibold text-slate-700 dark:text-slate-200">${label}${required ? ' *' : ''}</label>
    <input id="${id}" name="${name}" type="${type}" class="orv-input ${numeric ? 'number-format' : 'no-number-format'}" autocomplete="off" ${raw(required ? 'required' : '')} value="${value ?? ''}"></div>`;
  return html`<div class="orv-card grid gap-4 sm:grid-cols-2">
    ${input('bStaffName', 'name', t('staff_full_name_plain', 'Full Name'), staff.name, { required: true })}
    ${input('bStaffRole', 'role', t('staff_role_position', 'Role/Position'), staff.role, { required: true })}
    ${input('bStaffPhone', 'phone', t('staff_phone_plain', 'Phone'), staff.phone, { type: 'tel' })}
    ${input('bStaffEmail', 'email', t('staff_email_plain', 'Email'), staff.email, { type: 'email' })}
    ${input('bStaffSalary', 'salary', t('staff_base_salary', 'Base Salary'), staff.salary === undefined ? '' : fmt.number(staff.salary), { numeric: true })}
    ${withStatus ? html`<div class="space-y-1"><label for="bStaffStatus" class="text-xs font-semibold">${t('staff_status_label', 'Status')}</label>
      <select id="bStaffStatus" name="status" class="orv-input">
        <option value="active" ${raw(staff.status === 'inactive' ? '' : 'selected')}>${t('active', 'Active')}</option>
        <option value="inactive" ${raw(staff.status === 'inactive' ? 'selected' : '')}>${t('staff_inactive', 'Inactive')}</option>
      </select></div>` : ''}
  </div>`;
}

function buildAdd() {
  const body = html`<form id="branchAddStaffForm" class="mx-auto max-w-2xl" novalidate>${fields()}</form>`;
  const footer = html`<button type="button" class="orv-btn orv-btn-ghost" data-modal-close>${t('cancel', 'Cancel')}</button>
    <button type="submit" form="branchAddStaffForm" class="orv-btn orv-btn-primary">${t('staff_add', 'Add Staff')}</button>`;
  return modalPageFrame({ title: t('staff_add_new', 'Add New Staff'), subtitle: t('staff_add_sub', 'Register a new employee for this branch'), icon: 'user-plus', body: String(body), footer: String(footer) });
}

function buildEdit(staff) {
  const body = html`<form id="branchEditStaffForm" class="mx-auto max-w-2xl" novalidate data-staff-id="${staff.id}">${fields(staff, true)}</form>`;
  const footer = html`<button type="button" class="orv-btn orv-btn-ghost" data-modal-close>${t('cancel', 'Cancel')}</button>
    <button type="submit" form="branchEditStaffForm" class="orv-btn orv-btn-primary">${t('inv_save_changes', 'Save Changes')}</button>`;
  return modalPageFrame({ title: t('staff_edit_plain', 'Edit Staff'), subtitle: staff.name ?? '', icon: 'pencil', body: String(body), footer: String(footer) });
}

function readForm(form) {
  clearFieldErrors(form);
  const v = Object.fromEntries(new FormData(form).entries());
  const name = String(v.name ?? '').trim();
  const role = String(v.role ?? '').trim();
  if (!name || !role) {
    const msg = t('staff_name_role_required', 'Full Name and Role/Position are required');
    showToast(msg, 'warning');
    showFieldError(name ? 'bStaffRole' : 'bStaffName', msg);
    return null;
  }
  const salary = parseSalary(v.salary, 0);
  if (Number.isNaN(salary)) {
    showToast(t('staff_valid_salary', 'Enter a valid salary'), 'warning');
    showFieldError('bStaffSalary', t('staff_valid_salary', 'Enter a valid salary'));
    return null;
  }
  return {
    name, role, salary, phone: String(v.phone ?? '').trim() || null, email: String(v.email ?? '').trim().toLowerCase() || null,
    ...(v.status ? { status: v.status === 'inactive' ? 'inactive' : 'active' } : {}),
  };
}

export async function handleAddStaff(event) {
  event?.preventDefault?.();
  const form = document.getElementById('branchAddStaffForm');
  if (!form) return;
  const record = readForm(form);
  if (!record) return;
  const row = { ...record, branch_id: state.branchId, status: 'active' };
  setFormBusy(form, true);
  try {
    if (globalThis.navigator?.onLine === false) await queueOfflineOperation('staff', row);
    else await dbStaff.add(row);
    showToast(t('staff_added_branch', 'Staff member added successfully'), 'success');
  } catch (err) {
    setFormBusy(form, false);
    showToast(`${t('staff_save_failed', 'Failed to save staff record:')} ${err?.message ?? err}`, 'error');
    return;
  }
  await closeModal();
  afterSave();
}

export async function handleEditStaff(event, staffId) {
  event?.preventDefault?.();
  const form = document.getElementById('branchEditStaffForm');
  if (!form) return;
  const record = readForm(form);
  if (!record) return;
  setFormBusy(form, true);
  try {
    await dbStaff.update(staffId ?? form.getAttribute('data-staff-id'), record);
    showToast(t('staff_updated_branch', 'Staff member updated'), 'success');
  } catch (err) {
    setFormBusy(form, false);
    showToast(`${t('staff_update_failed', 'Failed to update staff:')} ${err?.message ?? err}`, 'error');
    return;
  }
  await closeModal();
  afterSave();
}

export const openBranchAddStaff = () => openModal(ADD, {});
export const openBranchEditStaff = async (id) => {
  const staff = await dbStaff.fetchOne(id).catch(() => null);
  if (!staff) { showToast(t('staff_not_found', 'Employee not found'), 'error'); return false; }
  return openModal(EDIT, staff);
};

let wired = false;
export function registerBranchStaffForms(onSaved) {
  afterSave = onSaved;
  registerModalPage(ADD, buildAdd);
  registerEditPage(EDIT, (id) => dbStaff.fetchOne(id));
  registerModalPage(EDIT, buildEdit);
  if (wired) return;
  wired = true;
  document.addEventListener('submit', (e) => {
    if (e.target?.id === 'branchAddStaffForm') void handleAddStaff(e);
    else if (e.target?.id === 'branchEditStaffForm') void handleEditStaff(e);
  });
}
