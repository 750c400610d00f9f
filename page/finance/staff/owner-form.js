// The owner's add / edit page of an employee: branch, name, position title
// (standard, custom role, or typed), salary, status, phone and e-mail.
import {
  html, raw, t, modalPageFrame, registerModalPage, openModal, closeModal, showToast, formatPhoneTZ,
  showFieldError, clearFieldErrors, setFormBusy, fmt,
} from '../../shell/ui/index.js';
import { state } from '../../shell/state.js';
import { dbStaff, dbCustomRoles } from '../../data/db-staff.js';
import { positionTitles, ownerStaffRecord, OTHER_TITLE, titleCaseName, titleName } from './rules.js';
import { ownerIdOf } from './directory.js';

const PAGE = 'ownerStaffForm';
let afterSave = () => {};

function buildPage({ staff = null, branches = [], roleNames = [] } = {}) {
  const editing = Boolean(staff?.id);
  const branchId = staff?.branch_id ?? branches[0]?.id ?? '';
  const titles = positionTitles(roleNames, staff?.role ?? '');
  const currentRole = staff?.role || 'Sales Associate';
  const label = (id, text) => html`<label for="${id}" class="text-xs font-semibold text-slate-700 dark:text-slate-200">${text}</label>`;
  const body = html`<form id="ownerStaffForm" class="mx-auto max-w-2xl" novalidate data-staff-id="${staff?.id ?? ''}">
    <div class="orv-card grid gap-4 sm:grid-cols-2">
      <div class="space-y-1 sm:col-span-2">${label('staffBranch', t('staff_branch_location', 'Assigned Branch Location *'))}
        <select id="staffBranch" name="branch_id" class="orv-input" required>${branches.map((b) => html`<option value="${b.id}" ${raw(String(b.id) === String(branchId) ? 'selected' : '')}>${b.name ?? ''}</option>`)}</select></div>
      <div class="space-y-1 sm:col-span-2">${label('staffName', t('staff_full_name', 'Full Name *'))}
        <input id="staffName" name="name" type="text" class="orv-input no-number-format" required autocomplete="off" value="${staff?.name ?? ''}"></div>
      <div class="space-y-1">${label('staffRole', t('staff_role_title', 'Role / Position Title *'))}
        <select id="staffRole" name="role" class="orv-input">
          ${titles.map((tt) => html`<option value="${tt.value}" ${raw(tt.value.toLowerCase() === currentRole.toLowerCase() ? 'selected' : '')}>${tt.custom ? tt.value : titleName(tt.value, t)}${tt.custom ? ` (${t('staff_custom_role', 'Custom Role')})` : ''}</option>`)}
          <option value="${OTHER_TITLE}">${t('staff_other_title', 'Other / Enter Custom Title...')}</option>
        </select>
        <input id="staffCustomRole" name="custom_role" type="text" class="orv-input no-number-format mt-2" hidden autocomplete="off"
          placeholder="${t('staff_custom_title_ph', 'Enter custom position title...')}" aria-label="${t('staff_custom_title_ph', 'Enter custom position title...')}"></div>
      <div class="space-y-1">${label('staffSalary', t('staff_salary', 'Monthly Salary / Pay Rate'))}
        <input id="staffSalary" name="salary" type="text" inputmode="numeric" class="orv-input number-format" autocomplete="off" value="${staff ? fmt.number(staff.salary) : ''}"></div>
      <div class="space-y-1">${label('staffStatus', t('staff_status', 'Status *'))}
        <select id="staffStatus" name="status" class="orv-input">
          <option value="active" ${raw(staff?.status === 'inactive' ? '' : 'selected')}>${t('active', 'Active')}</option>
          <option value="inactive" ${raw(staff?.status === 'inactive' ? 'selected' : '')}>${t('staff_inactive', 'Inactive')}</option>
        </select></div>
      <div class="space-y-1">${label('staffPhone', t('staff_phone', 'Phone Number'))}
        <input id="staffPhone" name="phone" type="tel" class="orv-input no-number-format" autocomplete="off" value="${staff?.phone ?? ''}"></div>
      <div class="space-y-1 sm:col-span-2">${label('staffEmail', t('staff_email', 'Email Address'))}
        <input id="staffEmail" name="email" type="email" class="orv-input no-number-format" autocomplete="off" value="${staff?.email ?? ''}"></div>
    </div>
  </form>`;
  const footer = html`<button type="button" class="orv-btn orv-btn-ghost" data-modal-close>${t('cancel', 'Cancel')}</button>
    <button type="submit" form="ownerStaffForm" class="orv-btn orv-btn-primary">${editing ? t('inv_save_changes', 'Save Changes') : t('staff_create', 'Create Staff Member')}</button>`;
  return modalPageFrame({
    title: editing ? t('staff_edit_title', 'Edit Staff Member') : t('staff_add_title', 'Add New Staff Member'),
    subtitle: t('staff_form_sub', 'Assign staff member to a branch location'), icon: 'user-plus', body: String(body), footer: String(footer),
  });
}

/** Opens the form for a new employee (no id) or for the employee with that id. */
export async function openOwnerAddStaffModal(staffId = null, onSaved = afterSave) {
  afterSave = onSaved;
  const branches = Array.isArray(state.branches) ? state.branches : [];
  if (!branches.length) {
    showToast(t('staff_need_branch', 'Please create at least one branch before adding staff.'), 'warning');
    return false;
  }
  const [staff, roles] = await Promise.all([
    staffId ? dbStaff.fetchOne(staffId).catch(() => null) : null,
    dbCustomRoles.fetchAll(ownerIdOf()),
  ]);
  if (staffId && !staff) {
    showToast(t('staff_not_found', 'Employee not found'), 'error');
    return false;
  }
  return openModal(PAGE, { staff, branches: branches.map((b) => ({ id: b.id, name: b.name })), roleNames: roles.map((r) => r.role_name) });
}

/** Shows the free-text title field when "Other" is chosen. */
export function toggleStaffCustomRoleInput(value, form = document.getElementById('ownerStaffForm')) {
  const input = form?.querySelector('#staffCustomRole');
  if (!input) return;
  input.hidden = value !== OTHER_TITLE;
  if (!input.hidden) input.focus();
}

/** Saves the form: an update of the employee being edited, else a new employee. */
export async function handleSaveOwnerStaff(event, staffId) {
  event?.preventDefault?.();
  const form = document.getElementById('ownerStaffForm');
  if (!form) return;
  clearFieldErrors(form);
  const id = staffId ?? (form.getAttribute('data-staff-id') || null);
  let record;
  try {
    record = ownerStaffRecord(Object.fromEntries(new FormData(form).entries()), { ownerId: ownerIdOf(), formatPhone: formatPhoneTZ });
  } catch (err) {
    showToast(err.message, 'error');
    showFieldError({ name: 'staffName', branch_id: 'staffBranch', salary: 'staffSalary' }[err.field] ?? 'staffName', err.message);
    return;
  }
  setFormBusy(form, true);
  try {
    if (id) {
      await dbStaff.update(id, record);
      showToast(t('staff_updated', 'Staff member details updated successfully!'), 'success');
    } else {
      const row = await dbStaff.add(record);
      showToast(row?.sync_status === 'LOCAL_PENDING'
        ? t('staff_saved_offline', 'Staff member saved offline; it will sync when you are back online.')
        : t('staff_added', 'New staff member added successfully!'), row?.sync_status === 'LOCAL_PENDING' ? 'info' : 'success');
    }
  } catch (err) {
    setFormBusy(form, false);
    showToast(`${t('staff_save_failed', 'Failed to save staff record:')} ${err?.message ?? err}`, 'error');
    return;
  }
  await closeModal();
  afterSave();
}

let wired = false;
export function registerOwnerStaffForm(onSaved) {
  afterSave = onSaved;
  registerModalPage(PAGE, buildPage);
  if (wired) return;
  wired = true;
  document.addEventListener('submit', (e) => { if (e.target?.id === 'ownerStaffForm') void handleSaveOwnerStaff(e); });
  document.addEventListener('change', (e) => { if (e.target?.id === 'staffRole') toggleStaffCustomRoleInput(e.target.value, e.target.form); });
  // The e-mail is lower-cased as it is typed; name and phone take their shape when the field is left.
  document.addEventListener('input', (e) => { if (e.target?.id === 'staffEmail') e.target.value = e.target.value.toLowerCase(); });
  document.addEventListener('focusout', (e) => {
    if (e.target?.id === 'staffPhone') e.target.value = formatPhoneTZ(e.target.value);
    else if (e.target?.id === 'staffName') e.target.value = titleCaseName(e.target.value);
  });
}
