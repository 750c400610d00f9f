// Importing customers from a spreadsheet (CSV or Excel): the guide page
// with the columns and the template, then the shared import preview, which
// names every row that cannot be imported (a row without a name) and why.
// The rows are written in one insert, all or none; the server refuses it
// for a branch without the right to add customers, and the preview says so.
import { html, t, modalPageFrame, registerModalPage, openModal, closeModal, showToast } from '../../shell/ui/index.js';
import { showView } from '../../shell/ui/navigate.js';
import { state } from '../../shell/state.js';
import { dbCustomers } from '../../data/db-customers.js';
import { triggerCSVUpload, downloadCSVTemplate, openImportPreview } from '../../stock/import/index.js';
import { customerFromImportRow, writeAllAtOnce } from './rules.js';

const PAGE = 'importCustomersInfo';
const HEADERS = ['name', 'phone', 'email'];

function buildGuide() {
  const columns = [
    ['name', t('cust_import_name', '(Required) Full name of the customer')],
    ['phone', t('cust_import_phone', 'Optional phone number')],
    ['email', t('cust_import_email', 'Optional email address')],
  ];
  const body = html`<div class="mx-auto max-w-2xl space-y-4">
    <dl class="orv-card divide-y divide-slate-100 text-sm dark:divide-slate-800">
      ${columns.map(([k, v]) => html`<div class="py-2"><dt class="font-mono font-semibold">${k}</dt><dd class="text-slate-600 dark:text-slate-300">${v}</dd></div>`)}
    </dl>
    <p class="text-sm font-semibold text-amber-700 dark:text-amber-300">${t('exp_import_warning', 'Do not change the header names in the first row of the template.')}</p>
  </div>`;
  const footer = html`<button type="button" class="orv-btn orv-btn-ghost" data-cust-import="template">${t('exp_import_template', 'Template')}</button>
    <button type="button" class="orv-btn orv-btn-primary" data-cust-import="select" id="custImportSelect">${t('exp_import_select', 'Select CSV to Import')}</button>`;
  return modalPageFrame({ title: t('cust_import_title', 'Import Customers'), icon: 'file-up', body: String(body), footer: String(footer) });
}

export function downloadCustomersCSVTemplate() {
  return downloadCSVTemplate('customers_template.csv', HEADERS);
}

/** Picks a file and opens the preview; the directory reloads when something was imported. */
export function importCustomersFile() {
  const branchId = state.branchId;
  return triggerCSVUpload(async (rows) => {
    if (!rows?.length) {
      showToast(t('exp_import_empty', 'CSV is empty or invalid'), 'error');
      return null;
    }
    const outcome = await openImportPreview({
      title: t('cust_import_title', 'Import Customers'),
      rows,
      columns: [
        { label: t('full_name', 'Full Name'), value: (v) => v.name },
        { label: t('phone_number', 'Phone Number'), value: (v) => v.phone ?? '' },
        { label: t('email', 'Email'), value: (v) => v.email ?? '' },
      ],
      validate: (row) => customerFromImportRow(row, branchId),
      write: (values, { progress }) => writeAllAtOnce(values, progress, (list) => dbCustomers.bulkAdd(list)),
    });
    if (!outcome?.written) return outcome;
    showToast(t('cust_import_done', 'Successfully imported {n} customers', { n: outcome.written }), 'success');
    await closeModal();
    showView('customers');
    return outcome;
  });
}

export const openImportGuide = () => openModal(PAGE, {});

let wired = false;
registerModalPage(PAGE, buildGuide);
if (!wired) {
  wired = true;
  document.addEventListener('click', (e) => {
    const button = e.target.closest?.('[data-cust-import]');
    if (!button?.closest(`.orv-modal-page[data-modal-type="${PAGE}"]`)) return;
    if (button.getAttribute('data-cust-import') === 'template') downloadCustomersCSVTemplate();
    else void importCustomersFile();
  });
}
