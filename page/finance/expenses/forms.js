// The add and edit pages of an expense. With the branch's right to record
// expenses the add page records it (kept and queued when the server cannot
// be reached); without it the page sends the expense to the owner as an
// approval request, which records nothing until the owner approves.
import {
  html, raw, t, fmt, modalPageFrame, registerModalPage, registerEditPage, openModal, closeModal, showToast,
  branchCanDo, addActivity, showFieldError, clearFieldErrors, setFormBusy,
} from '../../shell/ui/index.js';
import { showView } from '../../shell/ui/navigate.js';
import { state } from '../../shell/state.js';
import { dbRequests, queueOfflineOperation } from '../../data/index.js';
import { dbExpenses } from '../../data/db-expenses.js';
import { CATEGORIES, expenseFromForm, expenseRequestRow } from './rules.js';

const ADD = 'addExpense';
const EDIT = 'editExpense';
const symbol = () => String(fmt.getSymbol?.() || '').trim() || 'TSh';

const mayRecord = () => state.role === 'owner' || state.role === 'sysadmin' || branchCanDo('expenses_add');

function fields(prefix, expense = {}) {
  const chosen = CATEGORIES.some(([c]) => c === expense.category) ? expense.category : 'supplies';
  return html`<div class="orv-card grid gap-4">
    <div class="space-y-1"><label for="${prefix}Category" class="text-xs font-semibold text-slate-700 dark:text-slate-200">${t('category', 'Category')}</label>
      <select id="${prefix}Category" name="category" class="orv-input">${CATEGORIES.map(([code, label]) => html`<option value="${code}" ${raw(code === chosen ? 'selected' : '')}>${t(`exp_cat_${code}`, label)}</option>`)}</select></div>
    <div class="space-y-1"><label for="${prefix}Description" class="text-xs font-semibold text-slate-700 dark:text-slate-200">${t('description', 'Description')} *</label>
      <input id="${prefix}Description" name="description" type="text" class="orv-input no-number-format" required autocomplete="off"
        placeholder="${t('exp_enter_description', 'Enter description')}" value="${expense.description ?? ''}"></div>
    <div class="space-y-1"><label for="${prefix}Amount" class="text-xs font-semibold text-slate-700 dark:text-slate-200">${t('exp_amount_in', 'Amount ({symbol})', { symbol: symbol() })} *</label>
      <input id="${prefix}Amount" name="amount" type="text" inputmode="decimal" class="orv-input number-format" required autocomplete="off"
        placeholder="0" value="${expense.amount === undefined ? '' : fmt.inputNumber(expense.amount)}"></div>
  </div>`;
}

function buildAdd() {
  const direct = mayRecord();
  const body = html`<form id="addExpenseForm" class="mx-auto max-w-2xl space-y-4" novalidate data-direct="${direct ? 'yes' : 'no'}">
    <p class="text-sm ${direct ? 'text-emerald-700 dark:text-emerald-300' : 'text-amber-700 dark:text-amber-300'}">${direct
      ? t('exp_allowed_line', 'Allowed — will be recorded directly') : t('exp_approval_line', 'Expenses require admin approval')}</p>
    ${fields('addExp')}
  </form>`;
  const footer = html`<button type="button" class="orv-btn orv-btn-ghost" data-modal-close>${t('cancel', 'Cancel')}</button>
    <button type="submit" form="addExpenseForm" class="orv-btn orv-btn-primary">${direct ? t('exp_record', 'Record Expense') : t('inv_add_submit_request', 'Submit for Approval')}</button>`;
  return modalPageFrame({
    title: direct ? t('exp_record', 'Record Expense') : t('exp_request_title', 'Request Expense Approval'),
    icon: 'receipt', body: String(body), footer: String(footer),
  });
}

function buildEdit(expense) {
  const body = html`<form id="editExpenseForm" class="mx-auto max-w-2xl" novalidate data-expense-id="${expense.id}">${fields('editExp', expense)}</form>`;
  const footer = html`<button type="button" class="orv-btn orv-btn-ghost" data-modal-close>${t('cancel', 'Cancel')}</button>
    <button type="submit" form="editExpenseForm" class="orv-btn orv-btn-primary">${t('exp_update', 'Update Expense')}</button>`;
  return modalPageFrame({ title: t('exp_edit_title', 'Edit Expense'), subtitle: expense.description ?? '', icon: 'pencil', body: String(body), footer: String(footer) });
}

function readForm(form, prefix) {
  clearFieldErrors(form);
  try {
    return expenseFromForm(Object.fromEntries(new FormData(form).entries()), fmt.parseNumber);
  } catch (err) {
    showToast(err.message, 'warning');
    if (err.field) showFieldError(`${prefix}${err.field[0].toUpperCase()}${err.field.slice(1)}`, err.message);
    return null;
  }
}

const branchName = () => state.branchProfile?.name || 'Branch';

/** Submits the add page: an approval request, an offline queue entry, or the expense itself. */
export async function handleAddExpense(event) {
  event?.preventDefault?.();
  const form = document.getElementById('addExpenseForm');
  if (!form) return;
  const fieldsRead = readForm(form, 'addExp');
  if (!fieldsRead) return;
  const record = { branch_id: state.branchId, ...fieldsRead };
  setFormBusy(form, true);
  let next = null;
  try {
    if (!mayRecord()) {
      try {
        await dbRequests.add(expenseRequestRow(record, fmt.currency));
        showToast(t('exp_request_sent', 'Expense submitted for owner approval!'), 'success');
        next = 'requests';
      } catch (err) {
        showToast(`${t('exp_request_failed', 'Failed to submit expense for approval:')} ${err?.message ?? err}`, 'error');
      }
    } else if (globalThis.navigator?.onLine === false) {
      // the queue tells the user itself ("saved locally"): one toast, not two
      await queueOfflineOperation('expenses', record);
      addActivity('expense', `Expense (Offline): ${record.description} `, branchName(), record.amount);
      next = 'expenses';
    } else {
      try {
        const row = await dbExpenses.add(record.branch_id, record);
        addActivity('expense', `Expense: ${record.description} `, branchName(), record.amount);
        showToast(row?.sync_status === 'PENDING'
          ? t('exp_saved_offline', 'Expense saved offline; it will sync when you are back online.')
          : t('exp_recorded_amount', 'Expense of {amount} recorded!', { amount: fmt.currency(record.amount) }), row?.sync_status === 'PENDING' ? 'info' : 'success');
        next = 'expenses';
      } catch (err) {
        showToast(`${t('exp_record_failed', 'Failed to record expense:')} ${err?.message ?? err}`, 'error');
      }
    }
  } finally {
    if (!next) setFormBusy(form, false);
  }
  if (!next) return;
  await closeModal();
  showView(next);
}

/** Submits the edit page: category, description and amount. */
export async function handleEditExpense(event, id) {
  event?.preventDefault?.();
  const form = document.getElementById('editExpenseForm');
  if (!form) return;
  const patch = readForm(form, 'editExp');
  if (!patch) return;
  setFormBusy(form, true);
  try {
    await dbExpenses.update(id ?? form.getAttribute('data-expense-id'), patch);
    showToast(t('exp_updated', 'Expense updated successfully'), 'success');
    showView('expenses');
  } catch (err) {
    setFormBusy(form, false);
    showToast(`${t('exp_update_failed', 'Failed to update expense:')} ${err?.message ?? err}`, 'error');
  }
}

let wired = false;
export function registerExpenseForms() {
  registerModalPage(ADD, buildAdd);
  registerEditPage(EDIT, (id) => dbExpenses.fetchOne(id));
  registerModalPage(EDIT, buildEdit);
  if (wired) return;
  wired = true;
  document.addEventListener('submit', (e) => {
    if (e.target?.id === 'addExpenseForm') void handleAddExpense(e);
    else if (e.target?.id === 'editExpenseForm') void handleEditExpense(e);
  });
}

export const openAddExpense = () => openModal(ADD, {});
