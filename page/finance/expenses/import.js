// Importing expenses from a spreadsheet (CSV or Excel): the guide page with
// the columns and the template, then the shared import preview, which names
// every row that cannot be imported and why. A branch with the right to
// record expenses writes the rows in one insert (all or none); a branch
// without it sends each row to the owner as an approval request, the same
// road as the form, so an import cannot go around the owner.
import { html, t, fmt, modalPageFrame, registerModalPage, openModal, closeModal, showToast, branchCanDo } from '../../shell/ui/index.js';
import { showView } from '../../shell/ui/navigate.js';
import { state } from '../../shell/state.js';
import { dbRequests } from '../../data/index.js';
import { dbExpenses } from '../../data/db-expenses.js';
import { triggerCSVUpload, downloadCSVTemplate, openImportPreview } from '../../stock/import/index.js';
import { expenseFromImportRow, expenseRequestRow, categoryLabel } from './rules.js';

const PAGE = 'importExpensesInfo';
const HEADERS = ['category', 'description', 'amount'];

const mayRecord = () => state.role === 'owner' || branchCanDo('expenses_add');

function buildGuide() {
  const columns = [
    ['category', t('exp_import_category', 'Must be one of: supplies, utilities, salary, rent, maintenance, marketing, other')],
    ['description', t('exp_import_description', '(Required) Short description of the expense')],
    ['amount', t('exp_import_amount', '(Required) The total amount (Numbers only, e.g., 50.00)')],
  ];
  const body = html`<div class="mx-auto max-w-2xl space-y-4">
    <dl class="orv-card divide-y divide-slate-100 text-sm dark:divide-slate-800">
      ${columns.map(([k, v]) => html`<div class="py-2"><dt class="font-mono font-semibold">${k}</dt><dd class="text-slate-600 dark:text-slate-300">${v}</dd></div>`)}
    </dl>
    <p class="text-sm font-semibold text-amber-700 dark:text-amber-300">${t('exp_import_warning', 'Do not change the header names in the first row of the template.')}</p>
  </div>`;
  const footer = html`<button type="button" class="orv-btn orv-btn-ghost" data-exp-import="template">${t('exp_import_template', 'Template')}</button>
    <button type="button" class="orv-btn orv-btn-primary" data-exp-import="select">${t('exp_import_select', 'Select CSV to Import')}</button>`;
  return modalPageFrame({ title: t('exp_import_title', 'Import Expenses'), icon: 'file-up', body: String(body), footer: String(footer) });
}

export function downloadExpensesCSVTemplate() {
  return downloadCSVTemplate('expenses_template.csv', HEADERS);
}

/** Sends each expense to the owner; a row that cannot be sent is named. */
async function requestEach(values, progress) {
  const failed = [];
  let written = 0;
  for (const [index, record] of values.entries()) {
    try {
      await dbRequests.add(expenseRequestRow(record, fmt.currency));
      written++;
    } catch (err) {
      failed.push({ index, reason: err?.message ?? String(err) });
    }
    progress(index + 1);
  }
  return { written, failed, skipped: [] };
}

/** One insert of every row: the file is recorded whole or not at all. */
async function insertAll(values, progress) {
  try {
    const stored = await dbExpenses.bulkAdd(values);
    progress(values.length);
    return { written: stored.length, failed: [], skipped: [] };
  } catch (err) {
    const reason = err?.message ?? String(err);
    return { written: 0, failed: values.map((_, index) => ({ index, reason })), skipped: [] };
  }
}

/** Picks a file and opens the preview; the list reloads when something was imported. */
export function importExpensesFile() {
  const branchId = state.branchId;
  const direct = mayRecord();
  return triggerCSVUpload(async (rows) => {
    if (!rows?.length) {
      showToast(t('exp_import_empty', 'CSV is empty or invalid'), 'error');
      return null;
    }
    const outcome = await openImportPreview({
      title: t('exp_import_title', 'Import Expenses'),
      subtitle: direct ? '' : t('exp_approval_line', 'Expenses require admin approval'),
      rows,
      columns: [
        { label: t('category', 'Category'), value: (v) => categoryLabel(v.category) },
        { label: t('description', 'Description'), value: (v) => v.description },
        { label: t('amount', 'Amount'), value: (v) => fmt.currency(v.amount) },
      ],
      validate: (row) => expenseFromImportRow(row, branchId, fmt.parseNumber),
      write: (values, { progress }) => (direct ? insertAll(values, progress) : requestEach(values, progress)),
    });
    if (!outcome?.written) return outcome;
    showToast(direct
      ? t('exp_import_done', 'Successfully imported {n} expenses', { n: outcome.written })
      : t('exp_import_requests', '{n} expenses sent to the owner for approval', { n: outcome.written }), 'success');
    await closeModal();
    showView(direct ? 'expenses' : 'requests');
    return outcome;
  });
}

export const openImportGuide = () => openModal(PAGE, {});

let wired = false;
registerModalPage(PAGE, buildGuide);
if (!wired) {
  wired = true;
  document.addEventListener('click', (e) => {
    const button = e.target.closest?.('[data-exp-import]');
    if (!button?.closest(`.orv-modal-page[data-modal-type="${PAGE}"]`)) return;
    if (button.getAttribute('data-exp-import') === 'template') downloadExpensesCSVTemplate();
    else void importExpensesFile();
  });
}
