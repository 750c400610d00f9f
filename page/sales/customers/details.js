// One customer's profile page with its actions: edit, a request to the
// owner about the customer, and removal.
import {
  html, t, fmt, modalPageFrame, registerModalPage, registerDetailsKind, registerDeleteKind,
  openEditModal, confirmDelete, promptModal, showToast,
} from '../../shell/ui/index.js';
import { dbRequests } from '../../data/index.js';
import { dbCustomers } from '../../data/db-customers.js';
import { creditOf, pointsOf, storedTier } from './rules.js';

const KIND = 'customer';
const DETAILS = `${KIND}Details`;

function buildDetails(c) {
  const rows = [
    [t('phone_number', 'Phone Number'), c.phone || 'N/A'],
    [t('email', 'Email'), c.email || 'N/A'],
    [t('address', 'Address'), c.address || 'N/A'],
    [t('cust_credit', 'Credit'), fmt.currency(creditOf(c))],
    [t('loyalty_points', 'Loyalty Points'), `${pointsOf(c)} pts (${storedTier(c).toUpperCase()})`],
    [t('cust_notes', 'Notes'), 'Integration pending...'],
  ];
  const code = c.customer_id || `ID: ${String(c.id ?? '').slice(0, 8)}`;
  const body = html`<div class="mx-auto max-w-2xl space-y-3" data-customer-id="${c.id}">
    <div class="orv-card"><p class="text-lg font-bold" id="custProfileName">${c.name ?? ''}</p><p class="text-xs text-slate-600 dark:text-slate-300">${code}</p></div>
    <dl class="orv-card divide-y divide-slate-100 text-sm dark:divide-slate-800">
      ${rows.map(([k, v]) => html`<div class="flex justify-between gap-4 py-2"><dt class="text-slate-600 dark:text-slate-300">${k}</dt><dd class="text-right font-semibold">${v}</dd></div>`)}
    </dl>
  </div>`;
  const footer = html`<button type="button" class="orv-btn orv-btn-ghost" data-customer-action="edit">${t('edit', 'Edit')}</button>
    <button type="button" class="orv-btn orv-btn-ghost" data-customer-action="request">${t('exp_request', 'Request')}</button>
    <button type="button" class="orv-btn orv-btn-red" data-customer-action="delete">${t('cust_remove', 'Remove')}</button>`;
  return modalPageFrame({ title: t('cust_profile', 'Customer Profile'), subtitle: c.name ?? '', icon: 'user', body: String(body), footer: String(footer) });
}

/** A request to the owner about this customer. */
async function requestAbout(c) {
  const subject = `Customer: ${c.name ?? ''}`;
  const message = await promptModal(t('exp_request', 'Request'), subject, t('exp_request_placeholder', 'What should the owner know or do?'));
  if (message === undefined || message === null || !String(message).trim()) return;
  try {
    await dbRequests.add({ type: 'general', subject, message: String(message).trim(), metadata: { customer_id: c.id } });
    showToast(t('exp_request_sent_owner', 'Request sent to the owner'), 'success');
  } catch (err) {
    showToast(`${t('inv_request_failed', 'Failed to submit request:')} ${err?.message ?? err}`, 'error');
  }
}

async function onAction(action, button) {
  const id = button.closest('.orv-modal-page')?.querySelector('[data-customer-id]')?.getAttribute('data-customer-id');
  if (!id) return;
  const c = await dbCustomers.fetchOne(id).catch(() => null);
  if (action === 'edit') await openEditModal('editCustomer', id);
  else if (action === 'request' && c) await requestAbout(c);
  else if (action === 'delete') await confirmDelete(KIND, id, c?.name || t('cust_this_customer', 'this customer'));
}

let wired = false;
export function registerCustomerDetails() {
  registerDetailsKind(KIND, { fetch: (id) => dbCustomers.fetchOne(id) });
  registerModalPage(DETAILS, buildDetails);
  registerDeleteKind(KIND, { remove: (id) => dbCustomers.delete(id), done: t('cust_deleted', 'Customer deleted'), view: 'customers' });
  if (wired) return;
  wired = true;
  document.addEventListener('click', (e) => {
    const button = e.target.closest?.('[data-customer-action]');
    if (button?.closest(`.orv-modal-page[data-modal-type="${DETAILS}"]`)) void onAction(button.getAttribute('data-customer-action'), button);
  });
}
