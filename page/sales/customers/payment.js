// Taking a payment against a customer's credit, and the WhatsApp messages
// (the payment receipt and the debt reminder). The payment is one server
// call that lowers the balance and records the payment together; the page
// opened for it carries one client id, so pressing "Record Payment" twice
// or a lost answer records it once. What the page then says ("Debt fully
// cleared!" or "Payment recorded.") is what the server answered.
import {
  html, t, fmt, modalPageFrame, registerModalPage, openModal, closeModal, showToast, showFieldError, clearFieldErrors,
  setFormBusy, confirmModal,
} from '../../shell/ui/index.js';
import { showView } from '../../shell/ui/navigate.js';
import { state } from '../../shell/state.js';
import { generateClientUUID } from '../../data/index.js';
import { dbCustomers } from '../../data/db-customers.js';
import { creditOf, paymentCheck, remainingAfter, whatsAppText, whatsAppUrl } from './rules.js';
import { payment } from './state.js';

const PAGE = 'customerPayment';

function buildPage(c) {
  const debt = creditOf(c);
  const body = html`<form id="customerPaymentForm" class="mx-auto max-w-xl space-y-4" novalidate data-customer-id="${c.id}" data-tx="${generateClientUUID()}">
    <div class="orv-card space-y-1">
      <p class="text-sm text-slate-600 dark:text-slate-300">${t('cust_customer_line', 'Customer: {name}', { name: c.name ?? '' })}</p>
      <p class="text-2xl font-bold text-red-600 dark:text-red-400" id="payDebt">${fmt.currency(debt)}</p>
      ${c.phone ? html`<p class="text-xs text-slate-600 dark:text-slate-300">${c.phone}</p>` : ''}
    </div>
    <div class="orv-card grid gap-4">
      <div class="space-y-1"><label for="payAmount" class="text-xs font-semibold text-slate-700 dark:text-slate-200">${t('payment_amount', 'Payment Amount')} *</label>
        <div class="flex items-center gap-2"><span class="text-sm font-semibold">TZS</span>
        <input id="payAmount" name="amount" type="number" class="orv-input no-number-format" required min="0.01" max="${debt}" step="0.01" autocomplete="off" placeholder="${t('payment_amount_placeholder', 'Enter amount received...')}"></div>
        <p id="payPreview" class="hidden text-sm font-semibold" aria-live="polite"></p></div>
      <div class="space-y-1"><label for="payNote" class="text-xs font-semibold text-slate-700 dark:text-slate-200">${t('payment_note', 'Payment Note')}</label>
        <input id="payNote" name="note" type="text" class="orv-input no-number-format" autocomplete="off" placeholder="${t('payment_note_placeholder', 'e.g. Paid via M-Pesa, ref #123...')}"></div>
    </div>
  </form>`;
  const footer = html`<button type="button" class="orv-btn orv-btn-ghost" data-modal-close>${t('cancel', 'Cancel')}</button>
    ${c.phone ? html`<button type="button" class="orv-btn orv-btn-ghost" data-pay-remind id="payRemindBtn">${t('cust_send_reminder', 'Send Reminder')}</button>` : ''}
    <button type="submit" form="customerPaymentForm" class="orv-btn orv-btn-primary" id="paySubmit">${t('record_payment', 'Record Payment')}</button>`;
  return modalPageFrame({ title: t('record_payment', 'Record Payment'), subtitle: c.name ?? '', icon: 'banknote', body: String(body), footer: String(footer) });
}

const keep = (c) => {
  payment.current = { id: c.id, name: c.name ?? '', debt: creditOf(c), phone: c.phone ?? '', email: c.email ?? '' };
};

/** Opens the payment page for the customer; an unreadable customer returns to the directory. */
export async function openPartialPaymentView(customerId) {
  const c = await dbCustomers.fetchOne(customerId).catch(() => null);
  if (!c) {
    showToast(t('cust_not_found', 'Customer not found'), 'error');
    showView('customers');
    return;
  }
  keep(c);
  await openModal(PAGE, c);
}

/** The balance left as the amount is typed, or "Debt fully cleared!"; hidden while the field is empty. */
export function updatePaymentPreview(debt = payment.current?.debt ?? 0) {
  const field = document.getElementById('payAmount');
  const preview = document.getElementById('payPreview');
  if (!field || !preview) return;
  const text = field.value.trim();
  if (!text) { preview.classList.add('hidden'); return; }
  const left = remainingAfter(debt, Number(text) || 0);
  preview.textContent = left === 0 ? t('debt_cleared', 'Debt fully cleared!') : `${t('remaining_balance', 'Remaining')}: ${fmt.currency(left)}`;
  preview.classList.remove('hidden');
}

/** Records the payment typed on the page. */
export async function submitPartialPayment(event) {
  event?.preventDefault?.();
  const form = document.getElementById('customerPaymentForm');
  const current = payment.current;
  if (!form || !current) return;
  clearFieldErrors(form);
  const checked = paymentCheck(form.elements.amount.value, current.debt);
  if (checked.error) {
    const message = checked.error[0] ? t(checked.error[0], checked.error[1]) : checked.error[1];
    showToast(message, 'error');
    showFieldError('payAmount', message);
    return;
  }
  setFormBusy(form, true);
  let result;
  try {
    result = await dbCustomers.recordPayment(current.id, { amount: checked.amount, note: form.elements.note.value }, form.getAttribute('data-tx'));
  } catch (err) {
    setFormBusy(form, false);
    showToast(`${t('cust_failed', 'Failed:')} ${err?.message ?? err}`, 'error');
    return;
  }
  const left = creditOf(result?.customer);
  showToast(result?.cleared ? t('debt_cleared', 'Debt fully cleared!') : t('payment_recorded', 'Payment recorded.'), 'success');
  // The receipt speaks of the balance the server now holds.
  payment.current = { ...current, debt: left + checked.amount };
  if (current.phone) {
    const share = await confirmModal(
      t('share_receipt_whatsapp', 'Share Receipt via WhatsApp'),
      `${t('payment_amount', 'Payment Amount')}: ${fmt.currency(checked.amount)}\n${t('remaining_balance', 'Remaining')}: ${fmt.currency(left)}`,
      t('cust_share_whatsapp', 'Share on WhatsApp'), t('cust_skip', 'Skip'), 'green',
    );
    if (share) shareWhatsAppReceipt(checked.amount);
  }
  await closeModal();
  showView('customers');
}

/** Opens the address in a new window, as a link the user followed would. */
function openInNewWindow(url) {
  const link = document.createElement('a');
  link.href = url;
  link.target = '_blank';
  link.rel = 'noopener noreferrer';
  document.body.appendChild(link);
  link.click();
  link.remove();
}

function branchName() {
  return state.branchProfile?.name || 'Our Branch';
}

/** Opens WhatsApp with the payment message (an amount given) or the reminder (none) for the customer being paid. */
export function shareWhatsAppReceipt(paidAmount = null) {
  const c = payment.current;
  if (!c?.phone) {
    showToast(t('phone_required', 'Phone number required'), 'error');
    return null;
  }
  const text = whatsAppText({ name: c.name, debt: c.debt, paid: paidAmount, date: new Date().toLocaleDateString(), branch: branchName() },
    (key, fallback) => t(key, fallback), (n) => fmt.currency(n));
  const url = whatsAppUrl(c.phone, text);
  openInNewWindow(url);
  return url;
}

/** The debt reminder for a customer of the directory. */
export async function shareWhatsAppReceiptByCustomerId(customerId) {
  let c;
  try {
    c = await dbCustomers.fetchOne(customerId);
  } catch {
    showToast(t('cust_whatsapp_load_failed', 'Failed to load customer for WhatsApp'), 'error');
    return null;
  }
  if (!c?.phone) return null;
  keep(c);
  return shareWhatsAppReceipt(null);
}

let wired = false;
export function registerPaymentPage() {
  registerModalPage(PAGE, buildPage);
  if (wired) return;
  wired = true;
  document.addEventListener('submit', (e) => {
    if (e.target?.id === 'customerPaymentForm') void submitPartialPayment(e);
  });
  document.addEventListener('input', (e) => {
    if (e.target?.id === 'payAmount') updatePaymentPreview();
  });
  document.addEventListener('click', (e) => {
    if (e.target.closest?.('[data-pay-remind]')) shareWhatsAppReceipt(null);
  });
}
