// The owner's payroll register (view `payroll`): totals, the entries of a
// branch and month, adding an entry (filled from the staff register when
// an employee is picked), marking it paid and deleting it.
import {
  el, html, raw, t, fmt, showToast, modalPageFrame, registerModalPage, openModal, closeModal, confirmModal,
  renderPremiumLoader, moduleOfflinePanel, setFormBusy,
} from '../../shell/ui/index.js';
import { statCard } from '../../shell/ui/list-parts.js';
import { state } from '../../shell/state.js';
import { businessMonth, businessTimeZone } from '../../shell/business-day.js';
import { currencyCode } from '../../shell/ui/format.js';
import { dbPayroll } from '../../data/db-payroll.js';
import { dbStaff } from '../../data/db-staff.js';
import { dbBranches } from '../../data/db-branches.js';
import { payrollTotals, periodChoices, filterEntries, payrollEntry } from './rules.js';

const ROOT = '[data-view="payroll"]';
const FORM = 'addPayroll';
const main = () => document.getElementById('mainContent');
export const payrollRoot = () => document.querySelector(`#mainContent > ${ROOT}`);
const month = () => businessMonth(new Date(), businessTimeZone(state));
const symbol = () => String(fmt.getSymbol?.() || '').trim() || 'TSh';
const failed = (err) => `${t('pay_failed', 'Failed:')} ${err?.message ?? err}`;
const monthText = (m) => new Date(`${m}-15T12:00:00Z`).toLocaleDateString('en-US', { month: 'short', year: 'numeric', timeZone: 'UTC' });
let directory = [];

function select(id, label, options, value, onChange) {
  const s = el('select', { className: 'orv-input', attrs: { id, 'aria-label': label } });
  for (const [v, text] of options) {
    const o = el('option', { text, attrs: { value: v } });
    if (String(v) === String(value)) o.selected = true;
    s.append(o);
  }
  s.addEventListener('change', () => onChange(s.value));
  return s;
}

function rowOf(e, branchName) {
  const name = e.staff_name || 'Staff';
  const actions = el('div', { className: 'flex gap-2' });
  if (e.status !== 'paid') {
    const pay = el('button', { className: 'orv-btn orv-btn-sm orv-btn-ghost', text: t('pay_mark_paid', 'Mark Paid'), attrs: { type: 'button', 'data-mark-paid': e.id, 'aria-label': t('pay_mark_label', 'Mark {name} paid', { name }) } });
    pay.addEventListener('click', () => void markPayrollPaid(e.id));
    actions.append(pay);
  }
  const del = el('button', { className: 'orv-btn orv-btn-sm orv-btn-ghost text-red-600', text: t('att_delete', 'Delete'), attrs: { type: 'button', 'data-delete-payroll': e.id, 'aria-label': t('pay_delete_label', 'Delete entry of {name}', { name }) } });
  del.addEventListener('click', () => void deletePayrollEntry(e.id));
  actions.append(del);
  return el('li', { className: 'flex flex-wrap items-center gap-3 py-3', attrs: { 'data-payroll-id': e.id, 'data-status': e.status }, children: [
    el('div', { className: 'min-w-0 flex-1', children: [
      el('p', { className: 'font-semibold', text: name }),
      el('p', { className: 'text-xs text-slate-600 dark:text-slate-300', text: `${e.role || 'Employee'} · ${branchName || '—'} · ${e.period || ''}` })] }),
    el('p', { className: 'font-bold', text: fmt.currency(e.amount) }),
    el('span', { className: `orv-badge ${e.status === 'paid' ? 'orv-badge-green' : 'orv-badge-amber'}`, text: e.status === 'paid' ? t('pay_paid', 'Paid') : t('pay_pending_status', 'Pending') }),
    actions] });
}

let drawSeq = 0;

/** Draws the register with the stored branch and period filters. */
export async function renderPayrollModule(container = main()) {
  if (!container) return;
  const mine = ++drawSeq;
  container.innerHTML = renderPremiumLoader(t('pay_loading', 'Loading payroll records...'));
  let branches; let entries;
  try {
    [branches, entries] = await Promise.all([dbBranches.fetchAll(state.ownerId), dbPayroll.fetchAll(state.ownerId)]);
  } catch (err) {
    if (mine === drawSeq) container.replaceChildren(moduleOfflinePanel({ viewId: 'payroll', title: 'Staff Payroll', entityName: 'Staff Payroll Records', retryAction: () => renderPayrollModule(container) }));
    return;
  }
  if (mine !== drawSeq) return;
  const m = month();
  const branchFilter = state._payrollBranchFilter ?? 'all';
  const periodFilter = state._payrollPeriodFilter ?? m;
  const totals = payrollTotals(entries, m);
  const nameOf = (id) => branches.find((b) => String(b.id) === String(id))?.name;
  const shown = filterEntries(entries, { branch: branchFilter, period: periodFilter });
  const add = el('button', { className: 'orv-btn orv-btn-primary', text: t('pay_add', 'Add Payroll Entry'), attrs: { type: 'button', id: 'payAddBtn' } });
  add.addEventListener('click', () => void renderAddPayrollView());
  const list = el('ul', { className: 'divide-y divide-slate-100 dark:divide-slate-800', attrs: { id: 'payRows', 'aria-label': t('pay_registry', 'Payroll Registry') } });
  if (!entries.length) list.append(el('li', { className: 'py-8 text-center text-sm text-slate-600 dark:text-slate-300', children: [
    el('p', { className: 'font-semibold', text: t('pay_none', 'No payroll entries found') }), el('p', { text: t('pay_none_hint', 'Click "Add Payroll Entry" to record employee salaries') })] }));
  else if (!shown.length) list.append(el('li', { className: 'py-8 text-center text-sm text-slate-600 dark:text-slate-300', text: t('pay_no_match', 'No payroll entries match current filter criteria') }));
  else list.append(...shown.map((e) => rowOf(e, nameOf(e.branch_id))));
  const rerender = () => renderPayrollModule(container);
  container.replaceChildren(el('section', { className: 'mx-auto max-w-6xl space-y-5', attrs: { 'data-view': 'payroll', 'aria-labelledby': 'payHeading' }, children: [
    el('div', { className: 'flex flex-wrap items-end justify-between gap-3', children: [
      el('div', { children: [
        el('h2', { className: 'text-2xl font-bold text-slate-900 dark:text-white', text: t('pay_title', 'Payroll & Salary Management'), attrs: { id: 'payHeading' } }),
        el('p', { className: 'text-sm text-slate-600 dark:text-slate-300', text: `${monthText(m)} · ${t('pay_sub', 'Track, schedule, and disburse staff salaries across all active branches')}` })] }),
      add] }),
    el('div', { className: 'grid grid-cols-1 gap-3 sm:grid-cols-3', children: [
      statCard({ label: t('pay_pending', 'Pending Payroll'), value: `${symbol()} ${fmt.number(totals.pending)}`, hint: t('pay_pending_hint', 'Awaiting disbursement approval'), icon: 'hourglass', tone: 'amber', id: 'payPending' }),
      statCard({ label: t('pay_paid_total', 'Total Paid (All Time)'), value: `${symbol()} ${fmt.number(totals.paid)}`, hint: t('pay_paid_hint', 'Successfully completed transactions'), icon: 'circle-check', tone: 'green', id: 'payPaid' }),
      statCard({ label: t('pay_month_entries', 'This Month Entries'), value: `${totals.thisMonth} ${t('pay_staff_records', 'staff records')}`, hint: t('pay_scheduled_for', 'Scheduled for period: {period}', { period: m }), icon: 'calendar', tone: 'indigo', id: 'payMonth' })] }),
    el('div', { className: 'orv-card space-y-3', children: [
      el('div', { className: 'flex flex-wrap items-end justify-between gap-3', children: [
        el('div', { children: [
          el('h3', { className: 'text-lg font-bold', text: t('pay_registry', 'Payroll Registry') }),
          el('p', { className: 'text-xs text-slate-600 dark:text-slate-300', text: t('pay_registry_sub', 'Filter records by branch location or calendar month') })] }),
        el('div', { className: 'flex flex-wrap gap-2', children: [
          select('payBranchFilter', t('pay_filter_branch', 'Filter by branch'), [['all', t('pay_all_branches', 'All Branches')], ...branches.map((b) => [b.id, b.name || 'Branch'])], branchFilter, (v) => { state._payrollBranchFilter = v; void rerender(); }),
          select('payPeriodFilter', t('pay_filter_period', 'Filter by period'), [['all', t('pay_all_periods', 'All Periods')], ...periodChoices(entries, m).map((p) => [p, p])], periodFilter, (v) => { state._payrollPeriodFilter = v; void rerender(); }),
        ] })] }),
      list] }),
  ] }));
}

const redraw = () => (payrollRoot() ? renderPayrollModule(main()) : null);

function buildForm({ branches = [], staff = [] } = {}) {
  const pick = staff.length ? html`<div class="space-y-1"><label for="payPick" class="text-xs font-semibold text-slate-700 dark:text-slate-200">${t('pay_pick', 'Pick System Staff Member')}</label>
    <select id="payPick" class="orv-input"><option value="">${t('pay_pick_auto', 'Select Staff Member (Auto-fill)')}</option>${staff.map((s) => html`<option value="${s.id}">${s.name} (${s.branchName} — ${s.role || 'Staff'})</option>`)}<option value="custom">${t('pay_pick_custom', 'Custom / Unlisted Staff Member')}</option></select></div>` : '';
  const label = (id, text) => html`<label for="${id}" class="text-xs font-semibold text-slate-700 dark:text-slate-200">${text}</label>`;
  const body = html`<form id="payrollFormEl" class="mx-auto max-w-2xl space-y-4" novalidate>
    <input type="hidden" name="staff_id" id="payStaffId" value="">
    <div class="orv-card grid gap-4">
      ${pick}
      <div class="space-y-1">${label('payBranch', `${t('pay_branch', 'Branch Location')} *`)}
        <select id="payBranch" name="branch_id" class="orv-input"><option value="">${t('sh_select_branch', 'Select Branch')}</option>${branches.map((b, i) => html`<option value="${b.id}" ${raw(i === 0 ? 'selected' : '')}>${b.name || 'Branch'}</option>`)}</select></div>
      <div class="grid gap-3 sm:grid-cols-2">
        <div class="space-y-1">${label('payName', `${t('pay_staff_name', 'Staff Name')} *`)}<input id="payName" name="staff_name" type="text" class="orv-input no-number-format" autocomplete="off" placeholder="${t('pay_staff_name_ph', 'e.g. John Doe')}"></div>
        <div class="space-y-1">${label('payRole', t('pay_role', 'Role / Title'))}<input id="payRole" name="role" type="text" class="orv-input no-number-format" autocomplete="off" placeholder="${t('pay_role_ph', 'e.g. Store Manager')}"></div>
      </div>
      <div class="grid gap-3 sm:grid-cols-2">
        <div class="space-y-1">${label('payAmount', `${t('pay_amount', 'Salary Amount ({code})', { code: currencyCode() })} *`)}<input id="payAmount" name="amount" type="text" inputmode="numeric" class="orv-input number-format" autocomplete="off" placeholder="0"></div>
        <div class="space-y-1">${label('payPeriod', `${t('pay_month', 'Payroll Month')} *`)}<input id="payPeriod" name="period" type="month" class="orv-input" value="${month()}"></div>
      </div>
      <div class="space-y-1">${label('payStatus', t('pay_status', 'Payment Status'))}
        <select id="payStatus" name="status" class="orv-input"><option value="pending" selected>${t('pay_status_pending', 'Pending Payment')}</option><option value="paid">${t('pay_paid', 'Paid')}</option></select></div>
      <div class="space-y-1">${label('payNotes', t('pay_notes', 'Notes / Remarks (Optional)'))}<textarea id="payNotes" name="notes" rows="2" class="orv-input no-number-format"></textarea></div>
    </div>
  </form>`;
  const footer = html`<button type="button" class="orv-btn orv-btn-ghost" data-modal-close>${t('cancel', 'Cancel')}</button>
    <button type="submit" form="payrollFormEl" class="orv-btn orv-btn-primary" id="paySubmit">${t('pay_add', 'Add Payroll Entry')}</button>`;
  return modalPageFrame({ title: t('pay_add', 'Add Payroll Entry'), subtitle: t('pay_add_sub', 'Record salary & payment details for an employee'), icon: 'wallet', body: String(body), footer: String(footer) });
}

/** Opens the add page with the owner's employees. */
export async function renderAddPayrollView() {
  const branches = await dbBranches.fetchAll(state.ownerId).catch(() => []);
  const nameOf = (id) => branches.find((b) => String(b.id) === String(id))?.name || 'Branch';
  let staff = [];
  try { staff = await dbStaff.fetchAllByOwner(state.ownerId); } catch { staff = []; }
  directory = staff.map((s) => ({ id: s.id, name: s.name || s.full_name || '', role: s.role, salary: s.salary, branch_id: s.branch_id, branchName: nameOf(s.branch_id) }));
  openModal(FORM, { branches: branches.map((b) => ({ id: b.id, name: b.name })), staff: directory });
}

/** Fills the form from the picked employee; custom or nothing clears the link. */
export function handlePayrollStaffSelect(staffId) {
  const s = directory.find((x) => String(x.id) === String(staffId));
  const field = (id) => document.getElementById(id);
  field('payStaffId').value = s ? s.id : '';
  if (!s) return;
  field('payName').value = s.name;
  field('payRole').value = s.role || 'Staff';
  field('payAmount').value = fmt.number(s.salary);
  if (s.branch_id) field('payBranch').value = s.branch_id;
}

export async function submitPayrollEntry() {
  const form = document.getElementById('payrollFormEl');
  if (!form) return;
  let entry;
  try {
    entry = payrollEntry(Object.fromEntries(new FormData(form).entries()));
  } catch {
    showToast(t('pay_required', 'Please fill in staff name, branch, salary amount, and period'), 'error');
    return;
  }
  setFormBusy(form, true);
  try {
    await dbPayroll.create(entry);
  } catch (err) {
    setFormBusy(form, false);
    showToast(`${t('pay_save_failed', 'Failed to add payroll:')} ${err?.message ?? err}`, 'error');
    return;
  }
  state._payrollPeriodFilter = entry.period;
  showToast(t('pay_saved', 'Payroll entry successfully created!'), 'success');
  await closeModal();
}

export async function markPayrollPaid(id) {
  const ok = await confirmModal(t('pay_mark_title', 'Mark as Paid'), t('pay_mark_q', 'Confirm this payroll entry has been paid to the employee?'), t('pay_mark_paid', 'Mark Paid'), t('cancel', 'Cancel'), 'green');
  if (!ok) return;
  try {
    await dbPayroll.markPaid(id);
    showToast(t('pay_marked', 'Payroll marked as paid!'), 'success');
  } catch (err) {
    showToast(failed(err), 'error');
  }
  await redraw();
}

export async function deletePayrollEntry(id) {
  const ok = await confirmModal(t('pay_delete_title', 'Delete Entry'), t('pay_delete_q', 'Are you sure you want to delete this payroll record?'), t('att_delete', 'Delete'), t('cancel', 'Cancel'));
  if (!ok) return;
  try {
    await dbPayroll.delete(id);
    showToast(t('pay_deleted', 'Payroll entry deleted'), 'info');
    await redraw();
  } catch (err) {
    showToast(failed(err), 'error');
  }
}

let wired = false;
export function registerPayrollPages() {
  registerModalPage(FORM, buildForm);
  if (wired) return;
  wired = true;
  document.addEventListener('submit', (e) => {
    if (e.target?.id === 'payrollFormEl') { e.preventDefault(); void submitPayrollEntry(); }
  });
  document.addEventListener('change', (e) => {
    if (e.target?.id === 'payPick') handlePayrollStaffSelect(e.target.value);
  });
}
