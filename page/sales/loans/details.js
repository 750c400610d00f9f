// One ledger record's details page with its actions: edit and delete.
import {
  html, t, fmt, modalPageFrame, registerModalPage, registerDetailsKind, registerDeleteKind, openEditModal, confirmDelete,
} from '../../shell/ui/index.js';
import { dbLoans } from '../../data/db-loans.js';

const KIND = 'loan';
const DETAILS = `${KIND}Details`;

function buildDetails(loan) {
  const rows = [
    [t('loan_type', 'Type'), String(loan.type || 'income').replace(/_/g, ' ')],
    [t('amount', 'Amount'), fmt.currency(loan.amount)],
    [t('loan_party_label', 'Party'), String(loan.party ?? '').trim() || 'Anonymous'],
    [t('loan_date', 'Date'), fmt.date(loan.created_at)],
    [t('loan_notes', 'Notes'), loan.notes || t('loan_no_notes', 'No additional notes provided.')],
  ];
  const body = html`<div class="mx-auto max-w-2xl" data-loan-id="${loan.id}">
    <dl class="orv-card divide-y divide-slate-100 text-sm dark:divide-slate-800">
      ${rows.map(([k, v]) => html`<div class="flex justify-between gap-4 py-2"><dt class="text-slate-600 dark:text-slate-300">${k}</dt><dd class="text-right font-semibold">${v}</dd></div>`)}
    </dl>
  </div>`;
  const footer = html`<button type="button" class="orv-btn orv-btn-ghost" data-loan-action="edit">${t('loan_edit_record', 'Edit Record')}</button>
    <button type="button" class="orv-btn orv-btn-red" data-loan-action="delete">${t('loan_delete_record', 'Delete Record')}</button>`;
  return modalPageFrame({ title: t('loan_details_title', 'Transaction Record'), subtitle: loan.party ?? '', icon: 'hand-coins', body: String(body), footer: String(footer) });
}

async function onAction(action, button) {
  const id = button.closest('.orv-modal-page')?.querySelector('[data-loan-id]')?.getAttribute('data-loan-id');
  if (!id) return;
  if (action === 'edit') await openEditModal('editLoan', id);
  else if (action === 'delete') await confirmDelete(KIND, id, t('loan_this_record', 'this record'));
}

let wired = false;
export function registerLoanDetails() {
  registerDetailsKind(KIND, { fetch: (id) => dbLoans.fetchOne(id) });
  registerModalPage(DETAILS, buildDetails);
  registerDeleteKind(KIND, { remove: (id) => dbLoans.delete(id), done: t('loan_deleted', 'Record deleted'), view: 'loans' });
  if (wired) return;
  wired = true;
  document.addEventListener('click', (e) => {
    const button = e.target.closest?.('[data-loan-action]');
    if (button?.closest(`.orv-modal-page[data-modal-type="${DETAILS}"]`)) void onAction(button.getAttribute('data-loan-action'), button);
  });
}
