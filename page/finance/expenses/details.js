// One expense's details page with its actions: edit, a request to the
// owner about it, and deletion.
import {
  html, t, fmt, modalPageFrame, registerModalPage, registerDetailsKind, registerDeleteKind,
  openEditModal, confirmDelete, promptModal, showToast,
} from '../../shell/ui/index.js';
import { toDate } from '../../shell/ui/format.js';
import { dbRequests } from '../../data/index.js';
import { dbExpenses } from '../../data/db-expenses.js';
import { categoryLabel } from './rules.js';

const KIND = 'expense';
const DETAILS = `${KIND}Details`;

function recordedAt(value) {
  const d = toDate(value);
  if (!d) return '—';
  // The kit's date and clock, in the reader's language (no English "at" or AM/PM in Kiswahili).
  return `${fmt.date(d)}, ${fmt.time(d)}`;
}

function buildDetails(expense) {
  const rows = [
    [t('exp_total_amount', 'Total Amount'), fmt.currency(expense.amount)],
    [t('category', 'Category'), categoryLabel(expense.category)],
    [t('description', 'Description'), expense.description || 'N/A'],
    [t('exp_date_recorded', 'Date recorded'), recordedAt(expense.created_at)],
  ];
  const body = html`<div class="mx-auto max-w-2xl" data-expense-id="${expense.id}">
    <dl class="orv-card divide-y divide-slate-100 text-sm dark:divide-slate-800">
      ${rows.map(([k, v]) => html`<div class="flex justify-between gap-4 py-2"><dt class="text-slate-600 dark:text-slate-300">${k}</dt><dd class="text-right font-semibold">${v}</dd></div>`)}
    </dl>
  </div>`;
  const footer = html`<button type="button" class="orv-btn orv-btn-ghost" data-expense-action="edit">${t('edit', 'Edit')}</button>
    <button type="button" class="orv-btn orv-btn-ghost" data-expense-action="request">${t('exp_request', 'Request')}</button>
    <button type="button" class="orv-btn orv-btn-red" data-expense-action="delete">${t('delete', 'Delete')}</button>`;
  return modalPageFrame({ title: t('exp_details', 'Expense Details'), subtitle: expense.description ?? '', icon: 'receipt', body: String(body), footer: String(footer) });
}

/** A request to the owner about this expense (a correction, a refund ...). */
async function requestAbout(expense) {
  const subject = `Expense: ${expense.description || 'N/A'} - ${fmt.currency(expense.amount)}`;
  const message = await promptModal(t('exp_request', 'Request'), subject, t('exp_request_placeholder', 'What should the owner know or do?'));
  if (message === undefined || message === null || !String(message).trim()) return;
  try {
    await dbRequests.add({ type: 'general', subject, message: String(message).trim(), metadata: { expense_id: expense.id } });
    showToast(t('exp_request_sent_owner', 'Request sent to the owner'), 'success');
  } catch (err) {
    showToast(`${t('inv_request_failed', 'Failed to submit request:')} ${err?.message ?? err}`, 'error');
  }
}

async function onAction(action, button) {
  const id = button.closest('.orv-modal-page')?.querySelector('[data-expense-id]')?.getAttribute('data-expense-id');
  if (!id) return;
  const expense = await dbExpenses.fetchOne(id).catch(() => null);
  if (action === 'edit') await openEditModal('editExpense', id);
  else if (action === 'request' && expense) await requestAbout(expense);
  else if (action === 'delete') await confirmDelete(KIND, id, expense?.description || t('exp_this_expense', 'this expense'));
}

let wired = false;
export function registerExpenseDetails() {
  registerDetailsKind(KIND, { fetch: (id) => dbExpenses.fetchOne(id) });
  registerModalPage(DETAILS, buildDetails);
  registerDeleteKind(KIND, { remove: (id) => dbExpenses.delete(id), done: t('exp_deleted', 'Expense deleted'), view: 'expenses' });
  if (wired) return;
  wired = true;
  document.addEventListener('click', (e) => {
    const button = e.target.closest?.('[data-expense-action]');
    if (button?.closest(`.orv-modal-page[data-modal-type="${DETAILS}"]`)) void onAction(button.getAttribute('data-expense-action'), button);
  });
}
