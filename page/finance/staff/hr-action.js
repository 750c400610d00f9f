// The HR lifecycle action page: promotion, demotion, salary reduction,
// suspension, layoff, termination or reinstatement, each appending exactly
// one entry to the employee's history in the same update as its change.
import {
  html, raw, t, fmt, modalPageFrame, registerModalPage, openModal, closeModal, showToast,
  showFieldError, clearFieldErrors, setFormBusy, getLocalTodayDateString,
} from '../../shell/ui/index.js';
import { dbStaff, hrHistoryOf } from '../../data/db-staff.js';
import { HR_ACTIONS, hrActionsFor, needsRole, needsSalary, applyHrAction } from './rules.js';

const PAGE = 'hrAction';
let afterSave = () => {};

function buildPage(staff) {
  const offered = hrActionsFor(staff);
  const label = (id, text) => html`<label for="${id}" class="text-xs font-semibold text-slate-700 dark:text-slate-200">${text}</label>`;
  const body = html`<form id="hrActionForm" class="mx-auto max-w-2xl" novalidate data-staff-id="${staff.id}">
    <div class="orv-card grid gap-4">
      <div class="space-y-1">${label('hrAction', t('hr_action_type', 'HR Action *'))}
        <select id="hrAction" name="action" class="orv-input" required>
          <option value="">${t('hr_choose', '-- Choose HR Action --')}</option>
          ${HR_ACTIONS.filter(([c]) => offered.includes(c)).map(([code, text]) => html`<option value="${code}">${t(`hr_${code}`, text)}</option>`)}
        </select></div>
      <div class="space-y-1" data-hr-role hidden>${label('hrNewRole', t('hr_new_role', 'New Job Title / Role *'))}
        <input id="hrNewRole" name="newRole" type="text" class="orv-input no-number-format" autocomplete="off" value="${staff.role ?? ''}"></div>
      <div class="space-y-1" data-hr-salary hidden>${label('hrNewSalary', t('hr_new_salary', 'New Base Salary (TZS) *'))}
        <input id="hrNewSalary" name="newSalary" type="text" inputmode="numeric" class="orv-input number-format" autocomplete="off" value="${fmt.number(staff.salary)}">
        <p class="text-xs text-slate-600 dark:text-slate-300">${t('hr_current_salary', 'Current Salary: {amount}', { amount: fmt.currency(staff.salary) })}</p></div>
      <div class="space-y-1">${label('hrDate', t('hr_effective_date', 'Effective Date *'))}
        <input id="hrDate" name="date" type="date" class="orv-input" required value="${getLocalTodayDateString()}"></div>
      <div class="space-y-1">${label('hrReason', t('hr_reason', 'Reason & Official HR Remarks *'))}
        <textarea id="hrReason" name="reason" rows="3" class="orv-input no-number-format" required></textarea></div>
    </div>
  </form>`;
  const footer = html`<button type="button" class="orv-btn orv-btn-ghost" data-modal-close>${t('cancel', 'Cancel')}</button>
    <button type="submit" form="hrActionForm" class="orv-btn orv-btn-primary">${t('hr_execute', 'Record HR Action')}</button>`;
  return modalPageFrame({
    title: t('hr_title', 'HR Lifecycle Action'), subtitle: `${staff.name ?? ''} (${staff.role || 'Staff'})`,
    icon: 'briefcase', body: String(body), footer: String(footer),
  });
}

/** Shows the role field for promotion and demotion, the salary field for those and a salary reduction. */
export function toggleHRActionFields(action, form = document.getElementById('hrActionForm')) {
  if (!form) return;
  form.querySelector('[data-hr-role]').hidden = !needsRole(action);
  form.querySelector('[data-hr-salary]').hidden = !needsSalary(action);
}

export async function openHRActionModal(staffId, onSaved = afterSave) {
  afterSave = onSaved;
  const staff = await dbStaff.fetchOne(staffId).catch(() => null);
  if (!staff) {
    showToast(t('staff_not_found', 'Employee not found'), 'error');
    return false;
  }
  return openModal(PAGE, staff);
}

/** Records the action: one update of role, salary, status and the history with its new entry. */
export async function handleExecuteHRAction(event, staffId) {
  event?.preventDefault?.();
  const form = document.getElementById('hrActionForm');
  if (!form) return;
  clearFieldErrors(form);
  const id = staffId ?? form.getAttribute('data-staff-id');
  const values = Object.fromEntries(new FormData(form).entries());
  setFormBusy(form, true);
  let ok = false;
  try {
    // The history is read fresh, so an entry another device added meanwhile is kept.
    const staff = await dbStaff.fetchOne(id);
    if (!staff) throw new Error(t('staff_not_found', 'Employee not found'));
    let change;
    try {
      change = applyHrAction(staff, values);
    } catch (err) {
      showToast(err.message, 'error');
      if (err.field) showFieldError({ action: 'hrAction', date: 'hrDate', reason: 'hrReason', newRole: 'hrNewRole', newSalary: 'hrNewSalary' }[err.field], err.message);
      return;
    }
    await dbStaff.update(id, {
      role: change.role, salary: change.salary, status: change.status, hr_history: [...hrHistoryOf(staff), change.entry],
    });
    showToast(t('hr_recorded', 'HR Action recorded successfully!'), 'success');
    ok = true;
  } catch (err) {
    showToast(`${t('hr_failed', 'Failed to record HR action:')} ${err?.message ?? err}`, 'error');
  } finally {
    if (!ok) setFormBusy(form, false);
  }
  if (!ok) return;
  await closeModal();
  afterSave();
}

let wired = false;
export function registerHrActionPage(onSaved) {
  afterSave = onSaved;
  registerModalPage(PAGE, buildPage);
  if (wired) return;
  wired = true;
  document.addEventListener('submit', (e) => { if (e.target?.id === 'hrActionForm') void handleExecuteHRAction(e); });
  document.addEventListener('change', (e) => { if (e.target?.id === 'hrAction') toggleHRActionFields(e.target.value, e.target.form); });
}
