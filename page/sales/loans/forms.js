// The add and edit pages of a ledger record. Records are written directly
// (no approval); a record that cannot reach the server is kept and queued
// under its client id, and a refusal (a bad amount) is told at once.
import {
  html, raw, t, fmt, modalPageFrame, registerModalPage, registerEditPage, openModal, closeModal, showToast,
  showFieldError, clearFieldErrors, setFormBusy,
} from '../../shell/ui/index.js';
import { showView } from '../../shell/ui/navigate.js';
import { state } from '../../shell/state.js';
import { queueOfflineOperation, generateClientUUID } from '../../data/index.js';
import { dbLoans } from '../../data/db-loans.js';
import { TYPES, typeOf, loanFromForm } from './rules.js';

const ADD = 'addLoan';
const EDIT = 'editLoan';
const symbol = () => String(fmt.getSymbol?.() || '').trim() || 'TSh';

function fields(prefix, loan = {}) {
  const chosen = typeOf(loan);
  return html`<div class="orv-card grid gap-4">
    <div class="space-y-1"><label for="${prefix}Type" class="text-xs font-semibold text-slate-700 dark:text-slate-200">${t('loan_type', 'Type')}</label>
      <select id="${prefix}Type" name="type" class="orv-input">${TYPES.map(([code, key, text]) => html`<option value="${code}" ${raw(code === chosen ? 'selected' : '')}>${t(key, text)}</option>`)}</select></div>
    <div class="space-y-1"><label for="${prefix}Party" class="text-xs font-semibold text-slate-700 dark:text-slate-200">${t('loan_party', 'Party (Name)')}</label>
      <input id="${prefix}Party" name="party" type="text" class="orv-input no-number-format" autocomplete="off" placeholder="${t('loan_party_placeholder', 'Customer or entity name')}" value="${loan.party ?? ''}"></div>
    <div class="space-y-1"><label for="${prefix}Amount" class="text-xs font-semibold text-slate-700 dark:text-slate-200">${t('loan_amount_in', 'Amount ({symbol})', { symbol: symbol() })} *</label>
      <input id="${prefix}Amount" name="amount" type="text" inputmode="decimal" class="orv-input number-format" required autocomplete="off" placeholder="0" value="${loan.amount === undefined ? '' : fmt.number(loan.amount)}"></div>
    <div class="space-y-1"><label for="${prefix}Notes" class="text-xs font-semibold text-slate-700 dark:text-slate-200">${t('loan_notes', 'Notes')}</label>
      <textarea id="${prefix}Notes" name="notes" rows="3" class="orv-input" placeholder="${t('loan_notes_placeholder', 'Additional details...')}">${loan.notes ?? ''}</textarea></div>
  </div>`;
}

function buildAdd() {
  const body = html`<form id="addLoanForm" class="mx-auto max-w-2xl space-y-4" novalidate>
    <p class="text-sm text-emerald-700 dark:text-emerald-300">${t('loan_allowed_line', 'Allowed — will be recorded directly')}</p>
    ${fields('addLoan')}
  </form>`;
  const footer = html`<button type="button" class="orv-btn orv-btn-ghost" data-modal-close>${t('cancel', 'Cancel')}</button>
    <button type="submit" form="addLoanForm" class="orv-btn orv-btn-primary">${t('loan_record', 'Record Loan')}</button>`;
  return modalPageFrame({ title: t('loan_add_title', 'Record Loan / Income'), icon: 'hand-coins', body: String(body), footer: String(footer) });
}

function buildEdit(loan) {
  const body = html`<form id="editLoanForm" class="mx-auto max-w-2xl" novalidate data-loan-id="${loan.id}">${fields('editLoan', loan)}</form>`;
  const footer = html`<button type="button" class="orv-btn orv-btn-ghost" data-modal-close>${t('cancel', 'Cancel')}</button>
    <button type="submit" form="editLoanForm" class="orv-btn orv-btn-primary">${t('loan_save', 'Save Record')}</button>`;
  return modalPageFrame({ title: t('loan_edit_title', 'Edit Record'), subtitle: loan.party ?? '', icon: 'pencil', body: String(body), footer: String(footer) });
}

function readForm(form, prefix) {
  clearFieldErrors(form);
  try {
    return loanFromForm(Object.fromEntries(new FormData(form).entries()), fmt.parseNumber);
  } catch (err) {
    const message = t('loan_valid_amount', err.message);
    showToast(message, 'warning');
    if (err.field) showFieldError(`${prefix}${err.field[0].toUpperCase()}${err.field.slice(1)}`, message);
    return null;
  }
}

export async function handleAddLoan(event) {
  event?.preventDefault?.();
  const form = document.getElementById('addLoanForm');
  if (!form) return;
  const read = readForm(form, 'addLoan');
  if (!read) return;
  const record = { id: generateClientUUID(), branch_id: state.branchId, ...read };
  setFormBusy(form, true);
  let done = false;
  try {
    if (globalThis.navigator?.onLine === false) {
      await queueOfflineOperation('loans', record);
      showToast(t('loan_saved_offline', 'Record saved offline; it will sync when you are back online.'), 'info');
      done = true;
    } else {
      try {
        const row = await dbLoans.add(record.branch_id, record, record.id);
        showToast(row?.sync_status === 'PENDING'
          ? t('loan_saved_offline', 'Record saved offline; it will sync when you are back online.')
          : t('loan_saved', 'Record saved!'), row?.sync_status === 'PENDING' ? 'info' : 'success');
        done = true;
      } catch (err) {
        showToast(`${t('loan_save_failed', 'Failed to save record:')} ${err?.message ?? err}`, 'error');
      }
    }
  } finally {
    if (!done) setFormBusy(form, false);
  }
  if (!done) return;
  await closeModal();
  showView('loans');
}

export async function handleEditLoan(event, id) {
  event?.preventDefault?.();
  const form = document.getElementById('editLoanForm');
  if (!form) return;
  const patch = readForm(form, 'editLoan');
  if (!patch) return;
  setFormBusy(form, true);
  try {
    await dbLoans.update(id ?? form.getAttribute('data-loan-id'), patch);
    showToast(t('loan_updated', 'Record updated successfully'), 'success');
    await closeModal();
    showView('loans');
  } catch (err) {
    setFormBusy(form, false);
    showToast(`${t('loan_update_failed', 'Failed to update record:')} ${err?.message ?? err}`, 'error');
  }
}

let wired = false;
export function registerLoanForms() {
  registerModalPage(ADD, buildAdd);
  registerEditPage(EDIT, (id) => dbLoans.fetchOne(id));
  registerModalPage(EDIT, buildEdit);
  if (wired) return;
  wired = true;
  document.addEventListener('submit', (e) => {
    if (e.target?.id === 'addLoanForm') void handleAddLoan(e);
    else if (e.target?.id === 'editLoanForm') void handleEditLoan(e);
  });
}

export const openAddLoan = () => openModal(ADD, {});
