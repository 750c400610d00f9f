// The branch's invoices and receipts (view `invoices`): one form for both
// types, the fifteen newest documents with their PDF, WhatsApp message and,
// for unpaid invoices, the payment page. The server stores a document with
// its items in one call under the client id the form was given when drawn,
// draws its number and applies the payment rules; payments are added by the
// server to the invoice as it stands.
import {
  el, html, t, fmt, showToast, setFormBusy, moduleOfflinePanel, refreshIcons, modalPageFrame, registerModalPage, openModal, closeModal,
} from '../../shell/ui/index.js';
import { state } from '../../shell/state.js';
import { currencyCode } from '../../shell/ui/format.js';
import { generateClientUUID } from '../../data/repo-helpers.js';
import { failureKind } from '../../data/failure-kind.js';
import { dbDocuments } from '../../data/db-documents.js';
import { dbCustomers } from '../../data/db-customers.js';
import {
  readDecimal, keptItems, documentTotals, defaultDueDate, creationFigures, listBadge, balanceOf, afterPayment, FORM_PAYMENT_METHODS, DIALOG_PAYMENT_METHODS,
} from './rules.js';
import { addItemRow, readItemRows } from './item-rows.js';
import { downloadDocumentPDF, shareInvoiceWhatsApp } from './output.js';

const ROOT = '[data-view="invoices"]';
const PAYMENT = 'recordInvoicePayment';
const RECENT = 15;
const view = { tab: 'invoice', customers: [], invoices: [] }; // invoicesActiveTab and the lists read on opening

export const invoicesRoot = () => document.querySelector(`#mainContent > ${ROOT}`);
const two = (n) => (Number(n) || 0).toFixed(2);
const code = () => currencyCode() || 'USD';

function field(id, labelText, control, extra = '') {
  return el('div', { className: `space-y-1 ${extra}`, attrs: { 'data-field': id }, children: [
    el('label', { className: 'text-xs font-semibold text-slate-700 dark:text-slate-200', text: labelText, attrs: { for: id } }), control,
  ] });
}
const input = (id, attrs = {}) => el('input', { className: 'orv-input no-number-format', attrs: { id, name: id, autocomplete: 'off', type: 'text', ...attrs } });
function select(id, options) {
  const s = el('select', { className: 'orv-input', attrs: { id, name: id } });
  for (const [value, text] of options) s.appendChild(el('option', { text, attrs: { value } }));
  return s;
}

function buildForm() {
  const customer = select('docCustomer', [['', '-- Walk-in --'], ...view.customers.map((c) => [String(c.id), String(c.name ?? '')]), ['manual', t('doc_enter_manually', 'Enter Manually')]]);
  customer.addEventListener('change', () => updateDocCustomerField());
  const related = select('docRelatedInvoice', [['', t('doc_no_invoice', '-- No Invoice --')], ...view.invoices.map((d) => [String(d.id), `${d.document_number ?? ''} - ${fmt.currency(d.amount)}`])]);
  const status = select('docStatus', [['sent', t('doc_status_sent', 'Sent / Unpaid')], ['partially_paid', t('doc_status_partial', 'Partially Paid')], ['paid', t('doc_status_paid', 'Paid in Full')], ['draft', t('doc_status_draft', 'Draft')]]);
  status.addEventListener('change', () => toggleDocPaidAmountField());
  const tax = input('docTaxRate', { type: 'number', min: '0', step: 'any', value: '0' });
  tax.addEventListener('input', () => calcDocTotal());
  const items = el('div', { className: 'space-y-2', attrs: { id: 'docItems' } });
  const addRow = el('button', { className: 'orv-btn orv-btn-ghost orv-btn-sm', text: t('btn_add_item_row', '+ ADD ITEM'), attrs: { type: 'button', id: 'docAddItem' } });
  addRow.addEventListener('click', () => addDocItemRow());
  const form = el('form', { className: 'orv-card space-y-4', attrs: { id: 'documentForm', novalidate: true, 'data-client-id': generateClientUUID() }, children: [
    el('div', { className: 'grid gap-4 sm:grid-cols-2', children: [
      field('docCustomer', t('bill_to', 'Bill To'), customer),
      el('div', { className: 'grid gap-4 sm:col-span-2 sm:grid-cols-2', attrs: { id: 'docCustomerFields', hidden: true }, children: [
        field('docCustName', t('customer_name_input', 'Customer Name'), input('docCustName')),
        field('docCustEmail', t('customer_email_input', 'Customer Email'), input('docCustEmail', { type: 'email' })),
        field('docCustPhone', t('customer_phone_input', 'Customer Phone'), input('docCustPhone', { type: 'tel' })),
        field('docCustAddress', t('customer_address_input', 'Customer Address'), input('docCustAddress')),
      ] }),
      field('docRelatedInvoice', t('related_invoice', 'Related Invoice (Optional)'), related, 'receipt-only'),
      field('docPaymentMethod', t('payment_method', 'Payment Method'), select('docPaymentMethod', FORM_PAYMENT_METHODS.map((m) => [m, m])), 'receipt-only'),
      field('docDueDate', t('due_date', 'Payment Due Date'), input('docDueDate', { type: 'date', value: defaultDueDate() }), 'invoice-only'),
      field('docStatus', t('invoice_status', 'Initial Status'), status, 'invoice-only'),
      field('docDeposit', t('doc_deposit', 'Initial Paid Amount (Deposit)'), input('docDeposit', { type: 'number', min: '0', step: 'any' }), 'invoice-only deposit-only'),
    ] }),
    el('div', { className: 'space-y-2', children: [
      el('div', { className: 'flex items-center justify-between', children: [el('h3', { className: 'text-sm font-bold', text: t('items_services', 'Items / Services') }), addRow] }),
      items,
    ] }),
    el('div', { className: 'grid gap-4 sm:grid-cols-3', children: [
      field('docDescription', t('description_notes', 'Description / Notes'), el('textarea', { className: 'orv-input', attrs: { id: 'docDescription', name: 'docDescription', rows: '2' } }), 'sm:col-span-3'),
      field('docReference', t('reference_number', 'Reference Number (Optional)'), input('docReference', { placeholder: 'REF123XYZ' })),
      field('docTaxRate', t('tax_rate_label', 'Tax Rate (%)'), tax),
      el('div', { className: 'space-y-1 text-right', children: [
        el('p', { className: 'text-xs text-slate-600 dark:text-slate-300', children: [el('span', { text: `${t('doc_subtotal', 'Subtotal')}: ` }), el('span', { attrs: { id: 'docSubtotal' } })] }),
        el('p', { className: 'text-lg font-bold', children: [el('span', { text: `${t('doc_total', 'Total')}: ` }), el('output', { attrs: { id: 'docTotal', 'data-total': '0' } })] }),
      ] }),
    ] }),
    el('div', { className: 'flex justify-end', children: [el('button', { className: 'orv-btn orv-btn-primary', attrs: { type: 'submit', id: 'docSubmit' } })] }),
  ] });
  form.addEventListener('submit', createDocumentRecord);
  return form;
}

function frame(container) {
  const tabs = el('div', { className: 'flex gap-2', attrs: { role: 'tablist' }, children: ['invoice', 'receipt'].map((type) => {
    const b = el('button', { className: 'orv-btn orv-btn-sm', text: type === 'invoice' ? t('tab_doc_invoice', 'Invoice') : t('tab_doc_receipt', 'Receipt'), attrs: { type: 'button', role: 'tab', 'data-doc-tab': type } });
    b.addEventListener('click', () => switchInvoiceTab(type));
    return b;
  }) });
  const root = el('section', { className: 'mx-auto max-w-6xl space-y-5', attrs: { 'data-view': 'invoices' }, children: [
    el('div', { className: 'flex flex-wrap items-end justify-between gap-3', children: [
      el('h2', { className: 'text-2xl font-bold text-slate-900 dark:text-white', text: t('invoice_management', 'Invoices & Receipts') }), tabs,
    ] }),
    el('div', { className: 'grid gap-5 lg:grid-cols-5', children: [
      el('div', { className: 'lg:col-span-3', children: [buildForm()] }),
      el('div', { className: 'orv-card space-y-3 lg:col-span-2', children: [
        el('h3', { className: 'text-lg font-bold', text: t('doc_recent', 'Recent Documents') }),
        el('ul', { className: 'divide-y divide-slate-100 dark:divide-slate-800', attrs: { id: 'docRecent', 'aria-label': t('doc_recent', 'Recent Documents') } }),
      ] }),
    ] }),
  ] });
  container.replaceChildren(root);
  return root;
}

/** Draws the view: the customers and invoices of the branch are read first (failures give none). */
export async function renderInvoicesModule(container) {
  const [customers, invoices] = await Promise.all([
    dbCustomers.fetchAllList(state.branchId).catch(() => []),
    dbDocuments.fetchInvoices(state.branchId).catch(() => []),
  ]);
  view.customers = customers;
  view.invoices = invoices;
  frame(container);
  addDocItemRow();
  switchInvoiceTab(view.tab);
  return loadRecentDocuments();
}

export function switchInvoiceTab(type) {
  view.tab = type === 'receipt' ? 'receipt' : 'invoice';
  const root = invoicesRoot();
  if (!root) return;
  const receipt = view.tab === 'receipt';
  root.querySelectorAll('[data-doc-tab]').forEach((b) => {
    const on = b.getAttribute('data-doc-tab') === view.tab;
    b.classList.toggle('orv-btn-primary', on);
    b.classList.toggle('orv-btn-ghost', !on);
    b.setAttribute('aria-selected', on ? 'true' : 'false');
  });
  root.querySelectorAll('.receipt-only').forEach((n) => { n.hidden = !receipt; });
  root.querySelectorAll('.invoice-only').forEach((n) => { n.hidden = receipt; });
  root.querySelector('label[for="docCustomer"]').textContent = receipt ? t('received_from', 'Received From') : t('bill_to', 'Bill To');
  root.querySelector('#docSubmit').textContent = receipt ? t('doc_create_receipt', 'Create Receipt') : t('doc_create_invoice', 'Create Invoice');
  toggleDocPaidAmountField();
}

export function updateDocCustomerField() {
  const root = invoicesRoot();
  if (!root) return;
  const choice = root.querySelector('#docCustomer').value;
  const box = root.querySelector('#docCustomerFields');
  const c = view.customers.find((x) => String(x.id) === choice);
  box.hidden = !choice;
  const set = (id, v, lock) => { const n = root.querySelector(`#${id}`); n.value = v ?? ''; n.readOnly = lock; };
  const manual = choice === 'manual';
  set('docCustName', c?.name, !manual);
  set('docCustEmail', c?.email, !manual);
  set('docCustPhone', c?.phone, !manual);
  set('docCustAddress', c?.address, !manual);
  root.querySelector('#docCustName').required = manual;
}

export function toggleDocPaidAmountField() {
  const root = invoicesRoot();
  if (!root) return;
  const show = view.tab === 'invoice' && root.querySelector('#docStatus').value === 'partially_paid';
  root.querySelector('[data-field="docDeposit"]').hidden = !show;
}

export function calcDocTotal() {
  const root = invoicesRoot();
  if (!root) return null;
  const totals = documentTotals(readItemRows(root.querySelector('#docItems')), root.querySelector('#docTaxRate').value);
  root.querySelector('#docSubtotal').textContent = `${code()} ${two(totals.subtotal)}`;
  const out = root.querySelector('#docTotal');
  out.textContent = `${code()} ${two(totals.total)}`;
  out.setAttribute('data-total', String(totals.total));
  return totals;
}

export function addDocItemRow() {
  const list = invoicesRoot()?.querySelector('#docItems');
  if (!list) return;
  addItemRow(list, { labels: { name: t('doc_item_description', 'Item/Service Description'), qty: t('doc_qty', 'Qty'), price: t('doc_price', 'Price') }, qtyStep: '1', onChange: calcDocTotal });
  calcDocTotal();
}

/** Sends the form: the document and its items in one server call. */
export async function createDocumentRecord(event) {
  event?.preventDefault?.();
  const root = invoicesRoot();
  const form = root?.querySelector('#documentForm');
  if (!form || form.getAttribute('data-busy') === 'yes') return;
  const items = keptItems(readItemRows(form.querySelector('#docItems')));
  if (!items.length) {
    showToast(t('doc_need_item', 'Please add at least one item or service.'), 'warning');
    return;
  }
  const v = (id) => String(form.querySelector(`#${id}`)?.value ?? '').trim();
  const choice = v('docCustomer');
  if (choice === 'manual' && !v('docCustName')) {
    showToast(t('doc_name_required', 'Customer Name is required'), 'warning');
    form.querySelector('#docCustName').focus();
    return;
  }
  const type = view.tab;
  const rate = v('docTaxRate') || '0';
  const { total } = documentTotals(items, rate);
  const status = type === 'receipt' ? 'paid' : (v('docStatus') || 'sent');
  const figures = creationFigures(type, status, total, v('docDeposit'));
  const customer = choice && choice !== 'manual' ? view.customers.find((c) => String(c.id) === choice) : null;
  const walkIn = !choice;
  const record = {
    type,
    customer_id: customer?.id ?? null,
    customer_name: walkIn ? 'Walk-in' : v('docCustName'),
    customer_email: walkIn ? null : v('docCustEmail') || null,
    customer_address: walkIn ? null : v('docCustAddress') || null,
    // kept so the WhatsApp message has a number to open
    customer_phone: walkIn ? null : v('docCustPhone') || null,
    description: v('docDescription') || null,
    tax_rate: readDecimal(rate),
    amount: total,
    paid_amount: figures.paid_amount,
    balance_due: figures.balance_due,
    status,
    due_date: type === 'invoice' ? v('docDueDate') || null : null,
    payment_method: type === 'receipt' ? v('docPaymentMethod') || 'Cash' : null,
    reference_number: v('docReference') || null,
    related_invoice_id: type === 'receipt' ? v('docRelatedInvoice') || null : null,
  };
  form.setAttribute('data-busy', 'yes');
  setFormBusy(form, true);
  try {
    const stored = await dbDocuments.add(state.branchId, record, items, form.getAttribute('data-client-id'));
    const kind = type === 'receipt' ? t('tab_doc_receipt', 'Receipt') : t('tab_doc_invoice', 'Invoice');
    showToast(t('doc_created', '{kind} {n} created effectively!', { kind, n: stored.document_number }), 'success');
    // a fresh form: a new client id, one empty row
    form.reset();
    form.setAttribute('data-client-id', generateClientUUID());
    form.querySelector('#docItems').replaceChildren();
    addDocItemRow();
    updateDocCustomerField();
    toggleDocPaidAmountField();
    view.invoices = await dbDocuments.fetchInvoices(state.branchId).catch(() => view.invoices);
    refreshRelatedInvoices();
    await loadRecentDocuments();
  } catch (err) {
    showToast(`${t('doc_create_failed', 'Error creating document:')} ${err?.message ?? err}`, 'error');
  } finally {
    form.removeAttribute('data-busy');
    setFormBusy(form, false);
  }
}

function refreshRelatedInvoices() {
  const s = invoicesRoot()?.querySelector('#docRelatedInvoice');
  if (!s) return;
  s.replaceChildren(el('option', { text: t('doc_no_invoice', '-- No Invoice --'), attrs: { value: '' } }),
    ...view.invoices.map((d) => el('option', { text: `${d.document_number ?? ''} - ${fmt.currency(d.amount)}`, attrs: { value: String(d.id) } })));
}

const BADGES = {
  paid: ['orv-badge-green', () => t('doc_badge_paid', 'Paid')],
  partial: ['orv-badge-amber', (d) => t('doc_badge_partial', 'Partial (Due: {b})', { b: fmt.currency(d.balance_due) })],
  overdue: ['orv-badge-red', () => t('doc_badge_overdue', 'Overdue')],
  draft: ['orv-badge-slate', () => t('doc_badge_draft', 'Draft')],
  sent: ['orv-badge-blue', () => t('doc_badge_sent', 'Sent / Unpaid')],
};

function recentRow(d) {
  const id = String(d.id);
  const badge = listBadge(d);
  const [tone, text] = BADGES[badge];
  const button = (label, attr, onClick, tone2 = 'ghost') => {
    const b = el('button', { className: `orv-btn orv-btn-${tone2} orv-btn-sm`, text: label, attrs: { type: 'button', [attr]: id } });
    b.addEventListener('click', onClick);
    return b;
  };
  const unpaidInvoice = d.type === 'invoice' && badge !== 'paid';
  const balance = balanceOf(d);
  return el('li', { className: 'space-y-1 py-3', attrs: { 'data-document-id': id, 'data-document-number': d.document_number ?? '' }, children: [
    el('div', { className: 'flex flex-wrap items-center justify-between gap-2', children: [
      el('span', { className: 'font-semibold', text: `${d.document_number ?? ''} • ${d.customer_name || 'Walk-in'}` }),
      el('span', { className: `orv-badge ${tone}`, text: text(d), attrs: { 'data-doc-badge': badge } }),
    ] }),
    el('p', { className: 'text-xs text-slate-600 dark:text-slate-300', text: d.description || t('doc_no_description', 'No description') }),
    el('p', { className: 'text-xs text-slate-600 dark:text-slate-300', text: [fmt.date(d.created_at), d.due_date ? t('doc_due_on', 'Due: {d}', { d: fmt.date(d.due_date) }) : ''].filter(Boolean).join(' • ') }),
    el('div', { className: 'flex flex-wrap items-center justify-between gap-2', children: [
      el('span', { className: 'font-bold', children: [
        el('span', { text: fmt.currency(d.amount), attrs: { 'data-doc-amount': id } }),
        balance > 0 && badge !== 'paid' ? el('span', { className: 'ml-2 text-xs text-red-600 dark:text-red-400', text: t('doc_bal', 'Bal: {b}', { b: fmt.currency(balance) }), attrs: { 'data-doc-balance': id } }) : null,
      ] }),
      el('div', { className: 'flex gap-2', children: [
        button(t('quote_pdf', 'PDF'), 'data-doc-pdf', () => downloadDocumentPDF(id)),
        button(t('cust_whatsapp', 'WhatsApp'), 'data-doc-whatsapp', () => shareInvoiceWhatsApp(id)),
        unpaidInvoice ? button(t('doc_record_payment', 'Record Payment'), 'data-doc-pay', () => openUpdateInvoicePaymentModal(id), 'primary') : null,
      ] }),
    ] }),
  ] });
}

/** The fifteen newest documents of the branch. */
export async function loadRecentDocuments() {
  const list = invoicesRoot()?.querySelector('#docRecent');
  if (!list) return;
  list.replaceChildren(el('li', { className: 'py-6 text-center text-sm', text: t('doc_loading', 'Loading...') }));
  try {
    const docs = await dbDocuments.fetchAll(state.branchId, { limit: RECENT });
    list.replaceChildren(...(docs.length ? docs.map(recentRow) : [el('li', { className: 'py-6 text-center text-sm text-slate-600 dark:text-slate-300', text: t('doc_none_yet', 'No documents generated yet.') })]));
    refreshIcons(list);
  } catch (err) {
    // Out of reach (offline, timed out): the offline state, with a retry. A
    // refusal by a server that lacks the table is the one case for the
    // migration text.
    if (failureKind(err) === 'transient' || globalThis.navigator?.onLine === false) {
      list.replaceChildren(el('li', { children: [moduleOfflinePanel({ viewId: 'invoices', title: 'Invoices', entityName: 'Invoices & Receipts', retryAction: () => void loadRecentDocuments() })] }));
    } else {
      list.replaceChildren(el('li', { className: 'py-6 text-center text-sm text-red-600', text: t('doc_need_migration', 'To use this module, please run the latest database migration schema containing the documents table.') }));
    }
  }
}

// ---- recording a payment -------------------------------------------------------

function buildPayment(d) {
  if (!d) return '';
  const remaining = balanceOf(d);
  const body = html`<form id="invoicePaymentForm" class="mx-auto max-w-xl space-y-4" novalidate data-document-id="${d.id}">
    <div class="orv-card grid gap-2 text-sm">
      <p class="flex justify-between"><span>${t('doc_total_invoice', 'Total Invoice Amount')}</span><strong>${fmt.currency(d.amount)}</strong></p>
      <p class="flex justify-between"><span>${t('doc_current_paid', 'Current Paid')}</span><strong>${fmt.currency(d.paid_amount ?? 0)}</strong></p>
      <p class="flex justify-between"><span>${t('doc_remaining', 'Remaining Balance')}</span><strong data-remaining>${fmt.currency(remaining)}</strong></p>
    </div>
    <div class="orv-card grid gap-4">
      <div class="space-y-1"><label for="payAmount" class="text-xs font-semibold">${t('doc_new_payment', 'New Payment Received')}</label>
        <input id="payAmount" name="amount" type="number" min="0" step="any" class="orv-input" value="${remaining}"></div>
      <div class="space-y-1"><label for="payMethod" class="text-xs font-semibold">${t('payment_method', 'Payment Method')}</label>
        <select id="payMethod" name="method" class="orv-input">${DIALOG_PAYMENT_METHODS.map(([v, text]) => html`<option value="${v}">${text}</option>`)}</select></div>
    </div>
  </form>`;
  const footer = html`<button type="button" class="orv-btn orv-btn-ghost" data-modal-close>${t('cancel', 'Cancel')}</button>
    <button type="submit" form="invoicePaymentForm" class="orv-btn orv-btn-primary">${t('doc_save_payment', 'Save Payment')}</button>`;
  return modalPageFrame({ title: t('doc_payment_title', 'Record Payment on {n}', { n: d.document_number ?? '' }), icon: 'wallet', body: String(body), footer: String(footer) });
}

function wirePayment(d, page) {
  page.querySelector('#invoicePaymentForm')?.addEventListener('submit', (e) => {
    e.preventDefault();
    const form = e.currentTarget;
    void submitInvoicePayment(d.id, form.elements.amount.value, d.paid_amount, form.elements.method.value);
  });
}

export async function openUpdateInvoicePaymentModal(id) {
  try {
    const d = await dbDocuments.fetchOne(id);
    if (!d) throw new Error(t('doc_not_found', 'Document not found'));
    openModal(PAYMENT, d);
  } catch (err) {
    showToast(`${t('inv_error', 'Error')}: ${err?.message ?? err}`, 'error');
  }
}

/**
 * Saves a payment: refused when not above 0; otherwise the server adds it
 * to what the invoice has paid by then (paidSoFar is only what this page
 * showed) and the list is read again.
 */
export async function submitInvoicePayment(id, amount, paidSoFar, method = 'Cash') {
  if (!afterPayment({ amount: 1, paid_amount: paidSoFar }, amount)) {
    showToast(t('doc_valid_payment', 'Please enter a valid payment amount'), 'warning');
    return null;
  }
  const form = document.getElementById('invoicePaymentForm');
  if (form) setFormBusy(form, true);
  try {
    const stored = await dbDocuments.recordPayment(id, readDecimal(amount), method);
    await closeModal();
    showToast(t('doc_payment_recorded', 'Payment recorded successfully!'), 'success');
    await loadRecentDocuments();
    return stored;
  } catch (err) {
    showToast(`${t('doc_payment_failed', 'Failed updating payment:')} ${err?.message ?? err}`, 'error');
    return null;
  } finally {
    if (form?.isConnected) setFormBusy(form, false);
  }
}

export function registerInvoicePages() {
  registerModalPage(PAYMENT, buildPayment, { afterOpen: wirePayment });
}

export function redrawInvoices() {
  return invoicesRoot() ? loadRecentDocuments() : null;
}
