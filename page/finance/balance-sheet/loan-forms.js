// The loan register's modal pages: registering loans (one or a batch),
// editing one (never its remaining balance), and recording a repayment,
// which the server writes with the loan's lower balance and the drawing
// from the paying account in one transaction: a refusal changes nothing and
// its reason is shown.
import { el, t, fmt, html, modalPageFrame, registerModalPage, openModal, closeModal, showToast } from '../../shell/ui/index.js';
import { showView } from '../../shell/ui/navigate.js';
import { state } from '../../shell/state.js';
import { dbCapital } from '../../data/db-capital.js';
import { dbBusinessLoans } from '../../data/db-assets.js';
import { formField, formValues, setValues, drawBatch, formPage, amountOf, money, localToday } from './parts.js';
import { LOAN_TYPES } from './rules.js';

const LOAN_PAGE = 'addBusinessLoan';
const REPAY_PAGE = 'addBusinessLoanRepayment';
const LOAN_FIELDS = ['lnLender', 'lnType', 'lnPrincipal', 'lnRate', 'lnStart', 'lnDue', 'lnRef'];

let batch = [];
let lists = { loans: [], accounts: [] };

async function loadLists() {
  const [loans, accounts] = await Promise.all([
    dbBusinessLoans.fetchAll(state.ownerId).catch(() => []), dbCapital.fetchAccounts(state.ownerId).catch(() => []),
  ]);
  lists = { loans, accounts };
}

const typeLabel = (code) => t(`ln_type_${code}`, LOAN_TYPES.find(([c]) => c === code)?.[1] ?? code);

function loanFields(loan = {}) {
  return [
    formField({ id: 'lnLender', label: t('ln_f_lender', 'Lender / Financial Institution *'), value: loan.lender_name ?? '', required: true }),
    formField({ id: 'lnType', label: t('ln_f_type', 'Loan Type *'), kind: 'select', value: loan.loan_type ?? 'bank_loan',
      options: LOAN_TYPES.map(([value]) => ({ value, label: typeLabel(value) })) }),
    formField({ id: 'lnPrincipal', label: t('ln_f_principal', 'Principal Amount (TZS) *'), kind: 'amount', required: true,
      value: loan.principal_amount === undefined ? '' : fmt.number(Number(loan.principal_amount) || 0) }),
    formField({ id: 'lnRate', label: t('ln_f_rate', 'Annual Interest Rate (%)'), kind: 'amount', value: loan.interest_rate_annual ?? '' }),
    formField({ id: 'lnStart', label: t('ln_f_start', 'Start Date *'), kind: 'date', value: loan.start_date ?? localToday(), required: true }),
    formField({ id: 'lnDue', label: t('ln_f_due', 'Due Date'), kind: 'date', value: loan.due_date ?? '' }),
    formField({ id: 'lnRef', label: t('ln_f_ref', 'Account / Agreement Ref'), value: loan.account_number ?? '' }),
  ];
}

function entryOf(v) {
  const principal = amountOf(v.lnPrincipal);
  return {
    owner_id: state.ownerId, lender_name: v.lnLender.trim(), loan_type: v.lnType, principal_amount: principal, remaining_balance: principal,
    interest_rate_annual: v.lnRate === '' ? null : amountOf(v.lnRate), start_date: v.lnStart, due_date: v.lnDue || null,
    account_number: v.lnRef.trim() || null, status: 'active',
  };
}

const complete = (v) => v.lnLender.trim() && amountOf(v.lnPrincipal) > 0 && v.lnStart;
const pageRoot = () => document.querySelector('#mainContent [data-form="loan"]');

export function updateBatchLoansUI() {
  const page = pageRoot();
  if (!page) return;
  const save = document.getElementById('lnSave');
  if (save && !save.dataset.editing) save.textContent = batch.length ? t('ln_save_all', 'Save All {n} Loans', { n: batch.length }) : t('ln_save_one', 'Save Loan');
  const box = page.querySelector('#lnBatchTable');
  if (!box) return;
  drawBatch(box, batch, {
    columns: [
      { label: t('ln_lender_col', 'Lender'), value: (e) => e.lender_name },
      { label: t('type', 'Type'), value: (e) => typeLabel(e.loan_type) },
      { label: t('ln_principal_col', 'Principal (TZS)'), value: (e) => fmt.number(e.principal_amount) },
      { label: t('ln_start_col', 'Start Date'), value: (e) => e.start_date },
    ],
    footer: `${t('ln_total_batch', 'Total Batch Principal ({n} Facilities):', { n: batch.length })} ${money(batch.reduce((s, e) => s + e.principal_amount, 0))}`,
    emptyText: t('ln_batch_empty', 'No loans added to batch yet. Fill details above and click'),
    addText: t('ln_add_to_batch', '+ Add Loan to Batch List'), onRemove: removeLoanFromBatch,
  });
}

export function addItemToLoanBatch() {
  const page = pageRoot();
  if (!page) return;
  const v = formValues(page, LOAN_FIELDS);
  if (!complete(v)) { showToast(t('ln_batch_need', 'Please enter lender, principal amount and start date before adding to batch list'), 'warning'); return; }
  const entry = entryOf(v);
  batch.push(entry);
  setValues(page, { lnLender: '', lnPrincipal: '', lnRate: '', lnRef: '' });
  showToast(t('ln_added_batch', 'Added loan "{name}" to batch list!', { name: entry.lender_name }), 'success');
  updateBatchLoansUI();
}

export function removeLoanFromBatch(index) {
  batch.splice(Number(index), 1);
  updateBatchLoansUI();
}

export function clearLoanBatchList() {
  batch = [];
  updateBatchLoansUI();
}

async function backToView() {
  await closeModal();
  if (state.activeView !== 'business_loans' && state.activeView !== 'loans') showView('business_loans');
}

export async function handleSaveLoanBatch(loanId = null) {
  const page = pageRoot();
  if (!page) return;
  const v = formValues(page, LOAN_FIELDS);
  const save = document.getElementById('lnSave');
  if (loanId) {
    if (!complete(v)) { showToast(t('ln_required', 'Lender, principal amount and start date are required'), 'warning'); return; }
    const { remaining_balance: _r, status: _s, owner_id: _o, ...fields } = entryOf(v);
    if (save) save.disabled = true;
    try {
      await dbBusinessLoans.update(loanId, fields);
      showToast(t('ln_updated', 'Successfully updated loan facility details!'), 'success');
      await backToView();
    } catch (err) {
      if (save) save.disabled = false;
      showToast(`${t('ln_update_failed', 'Failed to update loan:')} ${err?.message ?? err}`, 'error');
    }
    return;
  }
  if (complete(v)) batch.push(entryOf(v));
  if (!batch.length) { showToast(t('ln_batch_none', 'Please enter loan details or add items to batch list first'), 'warning'); return; }
  if (save) save.disabled = true;
  try {
    const entries = batch.slice();
    for (const entry of entries) await dbBusinessLoans.create(entry);
    batch = [];
    showToast(t('ln_saved_n', 'Successfully registered {n} loan facility(ies)!', { n: entries.length }), 'success');
    await backToView();
  } catch (err) {
    if (save) save.disabled = false;
    showToast(`${t('ln_save_failed', 'Failed to register loan batch:')} ${err?.message ?? err}`, 'error');
  }
}

function buildLoanPage(data) {
  return modalPageFrame({
    title: data?.loanId ? t('ln_edit_title', 'Edit Loan Facility: {name}', { name: data.name ?? '' }) : t('ln_add_title', 'Register Business Loan / Facility (Single / Batch)'),
    icon: 'landmark', body: String(html`<div data-form="loan"></div>`),
    footer: String(html`<button type="button" class="orv-btn orv-btn-ghost" data-modal-close>${t('cancel', 'Cancel')}</button>
      <button type="button" id="lnSave" class="orv-btn orv-btn-primary">${t('ln_save_one', 'Save Loan')}</button>`),
  });
}

async function fillLoanPage(data, page) {
  await loadLists();
  const holder = page.querySelector('[data-form="loan"]') ?? pageRoot();
  if (!holder) return;
  const loanId = data?.loanId || null;
  const loan = loanId ? lists.loans.find((l) => String(l.id) === String(loanId)) ?? {} : {};
  const after = [];
  if (!loanId) {
    const add = el('button', { className: 'orv-btn orv-btn-ghost', attrs: { type: 'button', id: 'lnAddToBatch' }, text: t('ln_add_to_batch', '+ Add Loan to Batch List') });
    add.addEventListener('click', addItemToLoanBatch);
    const clear = el('button', { className: 'orv-btn orv-btn-ghost', attrs: { type: 'button', id: 'lnClearBatch' }, text: t('cap_clear_batch', 'Clear Batch') });
    clear.addEventListener('click', clearLoanBatchList);
    after.push(el('div', { className: 'orv-card space-y-3', children: [
      el('div', { className: 'flex justify-end gap-2', children: [add, clear] }), el('div', { className: 'overflow-x-auto', attrs: { id: 'lnBatchTable' } }),
    ] }));
  }
  holder.replaceChildren(formPage({ id: 'loan-fields', fields: loanFields(loan), after }));
  const save = document.getElementById('lnSave');
  if (save) {
    if (loanId) save.dataset.editing = '1';
    save.onclick = () => void handleSaveLoanBatch(loanId);
  }
  updateBatchLoansUI();
}

export function renderAddLoanView(loanId = null, name = null) {
  return openModal(LOAN_PAGE, loanId ? { loanId: String(loanId), name: name ?? '' } : {});
}

// ---- repayment -------------------------------------------------------------------

const REPAY_FIELDS = ['rpLoan', 'rpAccount', 'rpAmount', 'rpDate', 'rpMethod', 'rpNotes'];

function buildRepayPage() {
  return modalPageFrame({
    title: t('rp_title', 'Record Loan Repayment'), subtitle: t('rp_sub', 'Record loan installment payments & clear outstanding balance'), icon: 'hand-coins',
    body: String(html`<div data-form="repayment"></div>`),
    footer: String(html`<button type="button" class="orv-btn orv-btn-ghost" data-modal-close>${t('cancel', 'Cancel')}</button>
      <button type="button" id="rpSave" class="orv-btn orv-btn-primary">${t('rp_save', 'Record Repayment')}</button>`),
  });
}

async function fillRepayPage(data, page) {
  await loadLists();
  const holder = page.querySelector('[data-form="repayment"]');
  if (!holder) return;
  holder.replaceChildren(formPage({ id: 'repayment-fields', fields: [
    formField({ id: 'rpLoan', label: t('rp_loan', 'Select Loan Facility *'), kind: 'select', value: data?.loanId ?? lists.loans[0]?.id ?? '',
      options: lists.loans.map((l) => ({ value: l.id, label: `${l.lender_name} (${t('rp_bal', 'Bal:')} ${money(l.remaining_balance)})` })) }),
    formField({ id: 'rpAccount', label: t('rp_account', 'Payment Source Capital Account (Deduction Source)'), kind: 'select', value: '', options: [
      { value: '', label: t('ast_unlinked', 'Unlinked (No Capital Deduction)') },
      ...lists.accounts.map((a) => ({ value: a.id, label: `${a.account_name} (${money(a.balance)})` })),
    ] }),
    formField({ id: 'rpAmount', label: t('rp_amount', 'Amount Paid (TZS) *'), kind: 'amount', placeholder: '0' }),
    formField({ id: 'rpDate', label: t('rp_date', 'Payment Date *'), kind: 'date', value: localToday() }),
    formField({ id: 'rpMethod', label: t('rp_method', 'Payment Method / Receipt No') }),
    formField({ id: 'rpNotes', label: t('notes', 'Notes'), kind: 'textarea' }),
  ] }));
  const save = document.getElementById('rpSave');
  if (save) save.onclick = () => void handleSaveLoanRepayment();
}

export async function handleSaveLoanRepayment() {
  const holder = document.querySelector('#mainContent [data-form="repayment"]');
  if (!holder) return;
  const v = formValues(holder, REPAY_FIELDS);
  const amount = amountOf(v.rpAmount);
  if (!v.rpLoan || !(amount > 0) || !v.rpDate) { showToast(t('rp_need', 'Please select loan, amount and date'), 'warning'); return; }
  const save = document.getElementById('rpSave');
  if (save) save.disabled = true;
  try {
    const answer = await dbBusinessLoans.addRepayment({
      loan_id: v.rpLoan, owner_id: state.ownerId, amount_paid: amount, payment_date: v.rpDate,
      payment_method: v.rpMethod.trim() || null, notes: v.rpNotes.trim() || null, capital_account_id: v.rpAccount || null,
    });
    showToast(answer?.queued ? t('rp_queued', 'Repayment saved offline; it will sync when you are back online.') : t('rp_done', 'Loan repayment recorded successfully!'),
      answer?.queued ? 'info' : 'success');
    await backToView();
  } catch (err) {
    if (save) save.disabled = false;
    showToast(`${t('rp_failed', 'Failed to record repayment:')} ${err?.message ?? err}`, 'error');
  }
}

export function renderAddLoanRepaymentView(loanId = null) {
  return openModal(REPAY_PAGE, loanId ? { loanId: String(loanId) } : {});
}

export const loanForms = { addItemToLoanBatch, removeLoanFromBatch, clearLoanBatchList, updateBatchLoansUI, handleSaveLoanBatch, handleSaveLoanRepayment };

let registered = false;
export function registerLoanForms() {
  if (registered) return;
  registered = true;
  registerModalPage(LOAN_PAGE, buildLoanPage, { afterOpen: (data, page) => void fillLoanPage(data, page) });
  registerModalPage(REPAY_PAGE, buildRepayPage, { afterOpen: (data, page) => void fillRepayPage(data, page) });
}
