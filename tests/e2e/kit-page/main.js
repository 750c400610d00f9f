// Test page of the interface kit: a tiny view switcher, three modal pages and
// one of every control, so the browser tests can drive the real kit.
// The texts first, as the application loads them before anything it draws.
import '../../../page/shell/i18n/index.js';
import {
  t, fmt, html, raw, modalPageFrame, registerModalPage, openModal, clearModalHistory, restoreActiveDetailsModal,
  renderPremiumSelect, renderPremiumMultiSelect, renderPremiumTimeSelect, renderPremiumDatePicker,
  renderModuleOfflineState, renderPremiumLoader, refreshIcons, statusBadge,
  registerDetailsKind, registerDeleteKind, provideNavigation, provideViewNames,
} from '../../../page/shell/ui/index.js';
import { state } from '../../../page/shell/state.js';
import { filterRows } from '../../../page/shell/ui/list-parts.js';

window.filterRows = filterRows;

const XSS = '<img src=x onerror=alert(1)>';
window.KIT_XSS = XSS;
window.kitLog = [];

// A sales repository standing in for the data layer: counts its reads.
window.fetchCount = 0;
window.dbSales = {
  async fetchOne(id) {
    window.fetchCount += 1;
    await new Promise((r) => setTimeout(r, 150));
    return { id, amount: 45000, items: '2x Sukari 1kg', customer: XSS };
  },
};
registerDetailsKind('sale', { fetch: (id) => window.dbSales.fetchOne(id) });
registerModalPage('saleDetails', (sale) => modalPageFrame({
  title: `Sale ${sale.id}`,
  subtitle: sale.customer,
  icon: 'receipt',
  body: String(html`<div class="orv-card" data-page="saleDetails"><p>${sale.items}</p><p>${fmt.currency(sale.amount)}</p></div>`),
}));
window.deletedNotes = [];
window.dbNotes = {
  async delete(id) {
    if (id === 'locked') throw new Error('Note is locked');
    window.deletedNotes.push(id);
  },
};
registerDeleteKind('note', { remove: (id) => window.dbNotes.delete(id), done: 'Note deleted', view: 'notes' });
window.openSlowModal = () => new Promise((r) => setTimeout(r, 400));

Object.assign(state, { role: 'owner', lang: undefined, activeView: 'home', activeViewContext: null, profile: { currency: 'TZS' } });
window.state = state;

function renderHome() {
  const main = document.getElementById('mainContent');
  main.classList.remove('orv-modal-host');
  main.innerHTML = String(html`
    <div class="mx-auto max-w-3xl space-y-4" id="homeView">
      <section class="orv-card space-y-3">
        <h2 class="orv-card-title">${t('quick_actions', 'Quick Actions')}</h2>
        <div class="flex flex-wrap gap-2">
          <button type="button" id="openA" class="orv-btn orv-btn-primary" onclick="openModal('pageA', {id: 'a1', title: 'Sale A'})">${t('new_sale', 'New Sale')}</button>
          <button type="button" id="openXss" class="orv-btn orv-btn-ghost" onclick="openModal('pageA', {id: 'x', title: KIT_XSS})">XSS page</button>
          <span id="badgeBox">${raw(statusBadge('in_progress'))} ${raw(statusBadge(XSS))}</span>
          <span id="money">${fmt.currency(1234567.6)}</span>
          <button type="button" id="slowBtn" class="orv-btn orv-btn-ghost" onclick="openSlowModal()">Slow opener</button>
          <button type="button" id="detailsBtn" class="orv-btn orv-btn-ghost" onclick="openDetailsModal('sale', 's1')">Sale details</button>
          <span id="tipTarget" title="Shown by the **kit**" class="orv-badge orv-badge-slate">tip</span>
        </div>
      </section>
      <section class="orv-card grid gap-3 sm:grid-cols-2">
        <label class="space-y-1"><span class="text-xs font-semibold">Fruit</span>${raw(renderPremiumSelect({
          id: 'fruit',
          options: [
            { value: 'apple', label: 'Apple' }, { value: 'banana', label: 'Banana' }, { value: 'cherry', label: 'Cherry' },
            { value: 'mango', label: 'Mango' }, { value: 'xss', label: XSS },
          ],
          placeholder: 'Select an option...',
          onChange: (v) => window.kitLog.push(['fruit', v]),
        }))}</label>
        <label class="space-y-1"><span class="text-xs font-semibold">Staff</span>${raw(renderPremiumMultiSelect({
          id: 'staff',
          options: [{ value: 's1', label: 'Asha', subtitle: 'Cashier' }, { value: 's2', label: 'Juma', subtitle: XSS }],
          onChange: (v) => window.kitLog.push(['staff', v]),
        }))}</label>
        <label class="space-y-1"><span class="text-xs font-semibold">Opens at</span>${raw(renderPremiumTimeSelect({ id: 'opensAt' }))}</label>
        <label class="space-y-1"><span class="text-xs font-semibold">Due date</span>${raw(renderPremiumDatePicker({
          id: 'dueDate', min: '2026-01-10', max: '2027-12-31', onChange: (v) => window.kitLog.push(['dueDate', v]),
        }))}</label>
        <label class="space-y-1"><span class="text-xs font-semibold">Amount</span><input id="saleAmount" class="orv-input" type="number"></label>
        <label class="space-y-1"><span class="text-xs font-semibold">Phone amount</span><input id="phone_amount" class="orv-input" type="text"></label>
      </section>
      <section id="offlineBox">${raw(renderModuleOfflineState({ viewId: 'sales', isOffline: true, retryAction: () => window.kitLog.push(['retry']) }))}</section>
      <section class="orv-card"><div class="overflow-x-auto" id="wideTable"><table class="min-w-[1600px] text-sm"><tr><td>${'Wide table cell '.repeat(20)}</td></tr></table></div></section>
      <section id="loaderBox" class="orv-card">${raw(renderPremiumLoader('Loading...'))}</section>
    </div>`);
  refreshIcons(main);
}

window.switchView = (viewId, context = null) => {
  window.kitLog.push(['switchView', viewId]);
  state.activeView = viewId;
  state.activeViewContext = context;
  clearModalHistory();
  renderHome();
};

const NEXT = { pageA: 'pageB', pageB: 'pageC' };
for (const type of ['pageA', 'pageB', 'pageC']) {
  registerModalPage(type, (data) => modalPageFrame({
    title: data?.title ?? type,
    subtitle: `${t('view_details', 'View Details')} · ${type}`,
    icon: 'receipt',
    body: String(html`
      <div class="mx-auto max-w-2xl space-y-4" data-page="${type}">
        <div class="orv-card space-y-3">
          <p class="text-sm">${t('amount', 'Amount')}: <strong>${fmt.currency(data?.amount ?? 12500)}</strong></p>
          <label class="block space-y-1"><span class="text-xs font-semibold">${t('notes', 'Notes')}</span>
            <input id="note-${type}" class="orv-input" type="text" value="${data?.note ?? ''}"></label>
          ${NEXT[type] ? html`<button type="button" class="orv-btn orv-btn-primary" id="next-${type}" onclick="openModal('${NEXT[type]}', {id: '${NEXT[type]}-1', title: '${NEXT[type]} title'})">Open ${NEXT[type]}</button>` : ''}
        </div>
      </div>`),
    footer: String(html`<button type="button" class="orv-btn orv-btn-ghost" data-modal-close>${t('cancel', 'Cancel')}</button>
      <button type="button" class="orv-btn orv-btn-primary">${t('save', 'Save')}</button>`),
  }));
}

provideViewNames((viewId) => (viewId === 'sales' ? { name: 'Sales & POS', entity: 'Sales & POS Records' } : null));
provideNavigation({ show: (viewId, context) => window.switchView(viewId, context), retry: (viewId) => window.switchView(viewId), lastView: () => 'home' });

renderHome();
restoreActiveDetailsModal();
