// The loyalty program (view `loyalty`): the points of the branch's
// customers with their tiers, the latest awards and redemptions, and the
// dialog that awards or redeems points. A change is one server call that
// moves the balance, the tier and the history row together.
import {
  el, html, raw, t, fmt, showToast, renderPremiumSelect, modalPageFrame, registerModalPage, openModal, closeModal,
  refreshIcons, setFormBusy,
} from '../../shell/ui/index.js';
import { statCard } from '../../shell/ui/list-parts.js';
import { state } from '../../shell/state.js';
import { generateClientUUID } from '../../data/index.js';
import { dbCustomers, dbLoyalty } from '../../data/db-customers.js';
import { pointsOf, storedTier, tierProgress, historyPoints, pointsFromField } from './rules.js';
import { loyaltyState } from './state.js';

const DIALOG = 'loyaltyTransaction';
let container = null;

export const loyaltyRoot = () => document.querySelector('#mainContent > [data-view="loyalty"]');

function customerRow(c) {
  const points = pointsOf(c);
  const tier = storedTier(c);
  const progress = tierProgress(points, tier);
  const side = tier === 'gold'
    ? el('p', { className: 'text-xs font-semibold text-amber-600 dark:text-amber-300', text: t('top_tier_member', 'Top Tier Member') })
    : el('div', { className: 'space-y-1', children: [
      el('div', { className: 'h-2 w-40 overflow-hidden rounded-full bg-slate-200 dark:bg-slate-700', attrs: { role: 'progressbar', 'aria-valuenow': String(progress.percent), 'aria-valuemin': '0', 'aria-valuemax': '100', 'aria-label': c.name ?? '' },
        children: [el('div', { className: 'h-full bg-indigo-500', attrs: { style: `width: ${progress.percent}%` } })] }),
      el('p', { className: 'text-xs text-slate-600 dark:text-slate-300', text: `${points}/${progress.threshold}` }),
    ] });
  return el('li', { className: 'flex flex-wrap items-center gap-3 py-3', attrs: { 'data-loyalty-customer': String(c.id) }, children: [
    el('span', { className: 'flex h-10 w-10 items-center justify-center rounded-full bg-indigo-100 font-bold text-indigo-700 dark:bg-indigo-900/40 dark:text-indigo-300', text: String(c.name ?? '?').trim().charAt(0).toUpperCase() || '?', attrs: { 'aria-hidden': 'true' } }),
    el('div', { className: 'min-w-0 flex-1', children: [
      el('p', { className: 'font-semibold', text: c.name ?? '' }),
      el('p', { className: 'text-xs font-bold uppercase text-slate-600 dark:text-slate-300', text: tier.toUpperCase(), attrs: { 'data-tier': tier } }),
    ] }),
    side,
    el('p', { className: 'text-right font-bold', children: [el('span', { text: fmt.number(points), attrs: { 'data-points': '' } }), el('span', { className: 'ml-1 text-xs', text: t('points_short', 'PTS') })] }),
  ] });
}

function historyRow(tx) {
  const fallback = tx.type === 'redeem' ? t('cust_points_redeemed', 'Points redeemed') : t('cust_points_earned', 'Points earned');
  return el('li', { className: 'flex flex-wrap items-center gap-3 py-3', attrs: { 'data-loyalty-tx': String(tx.id) }, children: [
    el('div', { className: 'min-w-0 flex-1', children: [
      el('p', { className: 'font-semibold', text: tx.customers?.name || t('cust_customer', 'Customer') }),
      el('p', { className: 'text-xs text-slate-600 dark:text-slate-300', text: `${tx.reason || fallback} · ${fmt.dateTime(tx.created_at)}` }),
    ] }),
    el('p', { className: `font-bold ${tx.type === 'redeem' ? 'text-red-600 dark:text-red-400' : 'text-emerald-700 dark:text-emerald-400'}`, text: historyPoints(tx) }),
  ] });
}

function empty(title, line = '') {
  return el('li', { className: 'py-10 text-center text-sm text-slate-600 dark:text-slate-300', children: [
    el('p', { className: 'font-semibold', text: title }), line ? el('p', { text: line }) : null,
  ] });
}

function tabButton(id, text) {
  const on = loyaltyState.tab === id;
  const b = el('button', { className: `orv-btn ${on ? 'orv-btn-primary' : 'orv-btn-ghost'}`, text, attrs: { type: 'button', role: 'tab', 'aria-selected': String(on), 'data-loyalty-tab': id } });
  b.addEventListener('click', () => { loyaltyState.tab = id; void renderLoyaltyModule(); });
  return b;
}

/** Draws the loyalty view into the main area (or the container last given). */
export async function renderLoyaltyModule(target = container) {
  container = target ?? document.getElementById('mainContent');
  if (!container) return;
  const host = container;
  host.replaceChildren(el('div', { className: 'orv-card text-center text-sm', text: t('cust_loading_loyalty', 'Loading loyalty program...'), attrs: { 'data-view': 'loyalty' } }));
  try {
    const [customers, history] = await Promise.all([dbLoyalty.fetchCustomers(state.branchId), dbLoyalty.fetchTransactions(state.branchId, 30)]);
    if (host !== container) return;
    const award = el('button', { className: 'orv-btn orv-btn-primary', text: t('btn_award_redeem', 'Award / Redeem Points'), attrs: { type: 'button', id: 'loyaltyAwardBtn' } });
    award.addEventListener('click', () => void openLoyaltyModal());
    const total = customers.reduce((s, c) => s + pointsOf(c), 0);
    const list = loyaltyState.tab === 'history'
      ? (history.length ? history.map(historyRow) : [empty(t('cust_no_transactions', 'No transactions yet'))])
      : (customers.length ? customers.map(customerRow)
        : [empty(t('cust_no_customers_yet', 'No customers yet'), t('cust_no_customers_line', 'Add customers from the Customers module to start tracking loyalty'))]);
    host.replaceChildren(el('section', { className: 'mx-auto max-w-6xl space-y-5', attrs: { 'data-view': 'loyalty' }, children: [
      el('div', { className: 'flex flex-wrap items-end justify-between gap-3', children: [
        el('h2', { className: 'text-2xl font-bold text-slate-900 dark:text-white', text: t('customer_loyalty_title', 'Customer Loyalty') }), award,
      ] }),
      el('div', { className: 'grid grid-cols-2 gap-3 lg:grid-cols-3', attrs: { id: 'loyaltyStats' }, children: [
        statCard({ label: t('total_points', 'Total Points'), value: fmt.number(total), icon: 'star', tone: 'amber' }),
        statCard({ label: t('gold_members', 'Gold Members'), value: fmt.number(customers.filter((c) => c.loyalty_tier === 'gold').length), icon: 'crown', tone: 'amber' }),
        statCard({ label: t('silver_members', 'Silver Members'), value: fmt.number(customers.filter((c) => c.loyalty_tier === 'silver').length), icon: 'medal', tone: 'slate' }),
      ] }),
      el('div', { className: 'orv-card space-y-3', children: [
        el('div', { className: 'flex gap-2', attrs: { role: 'tablist' }, children: [tabButton('customers', t('tab_customers', 'Customers')), tabButton('history', t('tab_history', 'History'))] }),
        el('ul', { className: 'divide-y divide-slate-100 dark:divide-slate-800', attrs: { id: 'loyaltyRows' }, children: list }),
      ] }),
    ] }));
    refreshIcons(host);
  } catch (err) {
    host.replaceChildren(el('p', { className: 'orv-card text-sm text-red-600', text: `${t('cust_failed', 'Failed:')} ${err?.message ?? err}`, attrs: { 'data-view': 'loyalty' } }));
  }
}

function buildDialog({ customers }) {
  const options = customers.map((c) => ({ value: String(c.id), label: `${c.name} (${pointsOf(c)} pts)` }));
  const body = html`<form id="loyaltyForm" class="mx-auto max-w-xl space-y-4" novalidate data-tx="${generateClientUUID()}">
    <div class="orv-card grid gap-4">
      <div class="space-y-1"><span class="text-xs font-semibold text-slate-700 dark:text-slate-200" id="loyaltyCustomerLabel">${t('cust_customer', 'Customer')}</span>
        ${raw(renderPremiumSelect({ id: 'loyaltyCustomer', name: 'customer', options, selectedValue: options[0]?.value, searchable: options.length > 5 }))}</div>
      <div class="space-y-1"><label for="loyaltyType" class="text-xs font-semibold text-slate-700 dark:text-slate-200">${t('cust_type', 'Type')}</label>
        <select id="loyaltyType" name="type" class="orv-input">
          <option value="earn" selected>${t('award_points_opt', 'Award Points')}</option>
          <option value="redeem">${t('redeem_points_opt', 'Redeem Points')}</option>
        </select></div>
      <div class="space-y-1"><label for="loyaltyPoints" class="text-xs font-semibold text-slate-700 dark:text-slate-200">${t('cust_points', 'Points')} *</label>
        <input id="loyaltyPoints" name="points" type="number" min="1" step="1" class="orv-input no-number-format" required autocomplete="off" placeholder="e.g. 100"></div>
      <div class="space-y-1"><label for="loyaltyReason" class="text-xs font-semibold text-slate-700 dark:text-slate-200">${t('description', 'Description')}</label>
        <input id="loyaltyReason" name="reason" type="text" class="orv-input no-number-format" autocomplete="off" placeholder="e.g. Birthday bonus, Purchase reward..."></div>
    </div>
  </form>`;
  const footer = html`<button type="button" class="orv-btn orv-btn-ghost" data-modal-close>${t('cancel', 'Cancel')}</button>
    <button type="submit" form="loyaltyForm" class="orv-btn orv-btn-primary" id="loyaltySubmit">${t('cust_save_points', 'Save')}</button>`;
  return modalPageFrame({ title: t('modal_award_redeem', 'Award / Redeem Points'), icon: 'star', body: String(body), footer: String(footer) });
}

/** Opens the award / redeem dialog over the branch's customers (by name). */
export async function openLoyaltyModal() {
  const customers = await dbCustomers.fetchAllList(state.branchId);
  if (!customers.length) {
    showToast(t('cust_no_customers_found', 'No customers found. Add customers first.'), 'info');
    return;
  }
  await openModal(DIALOG, { customers });
}

/** Records the award or redemption typed in the dialog. */
export async function submitLoyaltyTransaction(event) {
  event?.preventDefault?.();
  const form = document.getElementById('loyaltyForm');
  if (!form) return;
  const customerId = form.querySelector('#loyaltyCustomer')?.value;
  const points = pointsFromField(form.elements.points.value);
  const type = form.elements.type.value === 'redeem' ? 'redeem' : 'earn';
  if (!customerId || !points) {
    showToast(t('cust_points_invalid', 'Select a customer and enter valid points'), 'error');
    return;
  }
  setFormBusy(form, true);
  try {
    await dbLoyalty.recordTransaction({ branchId: state.branchId, customerId, points, type, reason: form.elements.reason.value }, form.getAttribute('data-tx'));
  } catch (err) {
    setFormBusy(form, false);
    showToast(`${t('cust_failed', 'Failed:')} ${err?.message ?? err}`, 'error');
    return;
  }
  showToast(`${type === 'redeem' ? t('cust_redeemed', 'Redeemed') : t('cust_awarded', 'Awarded')} ${t('cust_n_points', '{n} points!', { n: points })}`, 'success');
  // Closing goes back to the view under the dialog, which draws the new figures.
  await closeModal();
}

let wired = false;
export function registerLoyalty() {
  registerModalPage(DIALOG, buildDialog);
  if (wired) return;
  wired = true;
  document.addEventListener('submit', (e) => {
    if (e.target?.id === 'loyaltyForm') void submitLoyaltyTransaction(e);
  });
}
