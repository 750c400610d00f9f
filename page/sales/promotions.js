// The owner's promotion campaigns (view `promotions`): cards with the live
// ones first, creating a campaign for all branches or one, pausing,
// resuming and deleting. Campaigns are records for the business to act on;
// the point of sale does not apply them.
import {
  el, html, raw, t, fmt, showToast, confirmModal, refreshIcons, modalPageFrame, registerModalPage, openModal, closeModal,
  renderPremiumSelect, renderPremiumDatePicker, moduleOfflinePanel, setFormBusy, showFieldError, clearFieldErrors,
} from '../shell/ui/index.js';
import { drawsInMainArea } from '../shell/ui/navigate.js';
import { loadSequence } from '../shell/ui/list-parts.js';
import { state } from '../shell/state.js';
import { dbPromotions, dbBranches } from '../data/index.js';
import { registerViewRefresh } from '../shell/realtime/registry.js';
import { utcToday, promotionState, orderPromotions, dealText, expiryText, promotionFromForm } from './promotions/rules.js';

const ROOT = '[data-view="promotions"]';
const ADD = 'addPromotion';
const loads = loadSequence();

const ownerId = () => state.ownerId || state.currentUserUuid || state.profile?.id || null;

const STATE_TONE = {
  active: 'bg-emerald-100 text-emerald-800 dark:bg-emerald-900/40 dark:text-emerald-200',
  paused: 'bg-amber-100 text-amber-800 dark:bg-amber-900/40 dark:text-amber-200',
  expired: 'bg-slate-200 text-slate-700 dark:bg-slate-700 dark:text-slate-200',
};
const STATE_TEXT = { active: ['active', 'Active'], paused: ['paused', 'Paused'], expired: ['expired', 'Expired'] };

function button(text, onClick, className, attrs = {}) {
  const b = el('button', { className: `orv-btn ${className} text-sm`, text, attrs: { type: 'button', ...attrs } });
  b.addEventListener('click', onClick);
  return b;
}

function card(p, today, branchNames) {
  const id = String(p.id);
  const now = promotionState(p, today);
  const toggle = now === 'expired' ? null
    : button(now === 'active' ? t('prm_pause', 'Pause Campaign') : t('prm_activate', 'Activate Campaign'),
      () => void togglePromotion(id, now !== 'active'), 'orv-btn-ghost',
      { title: now === 'active' ? t('prm_pause', 'Pause Campaign') : t('prm_activate', 'Activate Campaign'), 'data-toggle-promotion': id });
  const scope = p.branch_id ? (branchNames.get(String(p.branch_id)) ?? '') : t('prm_all_branches', 'All Branches');
  return el('li', { className: `orv-card space-y-2 ${now === 'expired' ? 'opacity-60' : ''}`,
    attrs: { 'data-promotion-id': id, 'data-state': now }, children: [
      el('div', { className: 'flex items-start justify-between gap-3', children: [
        el('div', { className: 'flex min-w-0 items-start gap-3', children: [
          el('span', { className: 'rounded-lg bg-indigo-100 px-2 py-1 text-sm font-bold text-indigo-800 dark:bg-indigo-900/40 dark:text-indigo-200',
            text: p.discount_type === 'fixed' ? (String(fmt.getSymbol?.() || '').trim() || 'TSh') : '%' }),
          el('div', { className: 'min-w-0', children: [
            el('p', { className: 'font-semibold text-slate-900 dark:text-white', text: p.name || '' }),
            el('p', { className: 'text-sm text-slate-600 dark:text-slate-300', text: p.description || t('prm_default_desc', 'Special promotion discount campaign') }),
            el('p', { className: 'text-xs text-slate-600 dark:text-slate-300', text: scope }),
          ] }),
        ] }),
        el('span', { className: `rounded-full px-2 py-0.5 text-xs font-semibold ${STATE_TONE[now]}`, attrs: { 'data-promotion-state': '' },
          text: t(...STATE_TEXT[now]) }),
      ] }),
      el('p', { className: 'text-xl font-bold text-slate-900 dark:text-white', attrs: { 'data-deal': '' }, text: dealText(p, fmt.currency) }),
      p.min_amount ? el('p', { className: 'text-xs text-slate-600 dark:text-slate-300', text: `${t('prm_min_label', 'Min. Purchase (TZS)')}: ${fmt.currency(p.min_amount)}` }) : null,
      el('div', { className: 'flex flex-wrap items-center justify-between gap-2', children: [
        el('span', { className: 'text-xs text-slate-600 dark:text-slate-300', attrs: { 'data-expiry': '' }, text: expiryText(p, t) }),
        el('div', { className: 'flex gap-2', children: [
          toggle,
          button(t('prm_delete', 'Delete'), () => void deletePromotion(id), 'orv-btn-ghost text-rose-600', { 'data-delete-promotion': id }),
        ] }),
      ] }),
    ] });
}

async function branchesOf(owner) {
  if (Array.isArray(state.branches) && state.branches.length) return state.branches;
  return dbBranches.fetchAll(owner).catch(() => []);
}

/** Draws the campaign list. */
export async function renderPromotionsModule(container = document.querySelector(ROOT)?.parentElement ?? document.getElementById('mainContent')) {
  if (!container) return;
  const owner = ownerId();
  if (!owner) return;
  const isLatest = loads.begin();
  if (!container.querySelector(ROOT)) {
    container.replaceChildren(el('section', { attrs: { 'data-view': 'promotions' }, children: [
      el('p', { className: 'text-sm text-slate-600 dark:text-slate-300', text: t('prm_loading', 'Loading promotions...') }),
    ] }));
  }
  try {
    const [branches, rows] = await Promise.all([branchesOf(owner), dbPromotions.fetchAll(owner)]);
    if (!isLatest()) return;
    const today = utcToday();
    const ordered = orderPromotions(rows, today);
    const live = ordered.filter((p) => promotionState(p, today) === 'active').length;
    const names = new Map((Array.isArray(branches) ? branches : []).map((b) => [String(b.id), b.name ?? '']));
    const add = button(t('create_promotion', 'Create Promotion'), () => renderAddPromotionView(), 'orv-btn-primary', { id: 'createPromotionBtn' });
    const list = ordered.length
      ? el('ul', { className: 'grid gap-3 md:grid-cols-2', attrs: { id: 'promotionsList' }, children: ordered.map((p) => card(p, today, names)) })
      : el('div', { className: 'orv-card py-8 text-center', attrs: { id: 'promotionsList' }, children: [
        el('p', { className: 'font-semibold text-slate-700 dark:text-slate-200', text: t('prm_none', 'No active promotions') }),
        el('p', { className: 'text-sm text-slate-600 dark:text-slate-300', text: t('prm_none_sub', 'Create percentage discounts or fixed cash-off vouchers for your branches') }),
      ] });
    container.replaceChildren(el('section', { className: 'space-y-4', attrs: { 'data-view': 'promotions' }, children: [
      el('div', { className: 'flex flex-wrap items-start justify-between gap-3', children: [
        el('div', { children: [
          el('h1', { className: 'text-2xl font-bold text-slate-900 dark:text-white', text: t('prm_title', 'Promotions & Discounts') }),
          el('p', { className: 'text-sm font-semibold text-emerald-700 dark:text-emerald-300', attrs: { 'data-live-count': String(live) },
            text: `${live} ${t('active_lc', 'active campaigns')}` }),
          el('p', { className: 'text-sm text-slate-600 dark:text-slate-300', text: t('prm_manage_line', 'Manage customer discounts, percentage off deals, and seasonal pricing rules') }),
        ] }),
        add,
      ] }),
      list,
    ] }));
    refreshIcons(container);
  } catch (err) {
    console.error('[Promotions] load failed', err);
    if (!isLatest()) return;
    container.replaceChildren(moduleOfflinePanel({
      viewId: 'promotions', title: 'Promotions & Discounts', entityName: 'Promotions & Discount Data',
      retryAction: () => void renderPromotionsModule(container),
    }));
  }
}

// ---- creating ----------------------------------------------------------------

function buildAdd({ branches = [] } = {}) {
  const scope = [{ value: '', label: t('prm_all_branches', 'All Branches') },
    ...branches.map((b) => ({ value: String(b.id), label: b.name ?? '' }))];
  const label = (id, text) => html`<label for="${id}" class="text-xs font-semibold text-slate-700 dark:text-slate-200">${text}</label>`;
  const body = html`<form id="addPromotionForm" class="mx-auto max-w-2xl space-y-4" novalidate>
    <div class="orv-card grid gap-4">
      <div class="space-y-1">${label('promoBranch', t('location_label', 'Branch Scope'))}
        ${raw(branches.length > 4
    ? renderPremiumSelect({ id: 'promoBranch', name: 'branch', options: scope, selectedValue: '', searchable: true, placeholder: t('prm_all_branches', 'All Branches') })
    : String(html`<select id="promoBranch" name="branch" class="orv-input">${scope.map((o) => html`<option value="${o.value}">${o.label}</option>`)}</select>`))}</div>
      <div class="space-y-1">${label('promoName', `${t('promotion_name', 'Promotion Title')} *`)}
        <input id="promoName" name="name" type="text" class="orv-input no-number-format" required autocomplete="off" placeholder="${t('prm_title_ph', 'e.g. Weekend Flash Discount 15%')}"></div>
      <div class="grid gap-4 sm:grid-cols-2">
        <div class="space-y-1">${label('promoType', t('discount_type', 'Discount Type'))}
          <select id="promoType" name="type" class="orv-input">
            <option value="percentage" selected>${t('prm_type_percentage', 'Percentage (%)')}</option>
            <option value="fixed">${t('prm_type_fixed', 'Fixed Amount (TZS)')}</option>
          </select></div>
        <div class="space-y-1">${label('promoValue', `${t('discount_value', 'Discount Value')} *`)}
          <input id="promoValue" name="value" type="text" inputmode="decimal" class="orv-input number-format" required autocomplete="off" placeholder="${t('prm_value_ph', 'e.g. 15')}"></div>
        <div class="space-y-1">${label('promoMin', t('prm_min_label', 'Min. Purchase (TZS)'))}
          <input id="promoMin" name="min" type="text" inputmode="decimal" class="orv-input number-format" autocomplete="off" placeholder="0.00"></div>
        <div class="space-y-1">${label('promoExpires', t('expiry_date', 'Expiry Date (Optional)'))}
          ${raw(renderPremiumDatePicker({ id: 'promoExpires', name: 'expires' }))}</div>
      </div>
      <div class="space-y-1">${label('promoDescription', t('prm_desc_label', 'Description & Terms (Optional)'))}
        <textarea id="promoDescription" name="description" rows="3" class="orv-input" placeholder="${t('prm_desc_ph', 'Add promotion details & terms...')}"></textarea></div>
    </div>
  </form>`;
  const footer = html`<button type="button" class="orv-btn orv-btn-ghost" data-modal-close>${t('btn_cancel', 'Cancel')}</button>
    <button type="submit" form="addPromotionForm" id="promoSubmit" class="orv-btn orv-btn-primary">${t('create_promotion', 'Create Promotion')}</button>`;
  return modalPageFrame({ title: t('create_promotion', 'Create Promotion'), subtitle: t('prm_create_sub', 'Set discount rules, minimum order values, and branch scope'),
    icon: 'tag', body: String(body), footer: String(footer), closeText: t('btn_close', 'Close') });
}

/** Opens the creation page (branches from the state, else read). */
export async function renderAddPromotionView() {
  const branches = await branchesOf(ownerId());
  openModal(ADD, { branches: Array.isArray(branches) ? branches : [] });
}
export const openPromotionModal = renderAddPromotionView;

/** Creates the campaign from the page. */
export async function submitPromotion(event) {
  event?.preventDefault?.();
  const form = document.getElementById('addPromotionForm');
  if (!form) return;
  clearFieldErrors(form);
  const value = (id) => document.getElementById(id)?.value ?? '';
  let record;
  try {
    record = promotionFromForm({
      name: value('promoName'), type: value('promoType'), value: value('promoValue'), min: value('promoMin'),
      expires: value('promoExpires'), description: value('promoDescription'), branchId: value('promoBranch') || null,
    }, state.ownerId ?? ownerId(), fmt.parseNumber);
  } catch (err) {
    const text = t(err.key ?? 'prm_required', err.message);
    showToast(text, 'warning');
    if (err.field) showFieldError(`promo${err.field}`, text);
    return;
  }
  setFormBusy(form, true);
  try {
    await dbPromotions.create(record);
    showToast(t('prm_created', 'Promotion campaign successfully created!'), 'success');
  } catch (err) {
    setFormBusy(form, false);
    showToast(`${t('prm_create_failed', 'Failed to create promotion:')} ${err?.message ?? err}`, 'error');
    return;
  }
  await closeModal();
  await redraw();
}

/** Pauses (false) or resumes (true) a campaign. */
export async function togglePromotion(id, active) {
  try {
    await dbPromotions.toggleActive(id, active);
    showToast(active ? t('prm_activated', 'Promotion activated!') : t('prm_paused', 'Promotion paused'), 'success');
  } catch (err) {
    showToast(`${t('prm_failed', 'Failed:')} ${err?.message ?? err}`, 'error');
  }
  await redraw();
}

/** Deletes a campaign after asking. */
export async function deletePromotion(id) {
  const ok = await confirmModal(t('prm_delete_title', 'Delete Promotion'), t('prm_delete_q', 'Are you sure you want to delete this promotion campaign?'),
    t('prm_delete', 'Delete'), t('btn_cancel', 'Cancel'));
  if (!ok) return;
  try {
    await dbPromotions.delete(id);
    showToast(t('prm_deleted', 'Promotion deleted'), 'info');
  } catch (err) {
    showToast(`${t('prm_failed', 'Failed:')} ${err?.message ?? err}`, 'error');
  }
  await redraw();
}

/** Redraws the list when it is on screen. */
export function redraw() {
  return document.querySelector(ROOT) ? renderPromotionsModule() : null;
}

let wired = false;
function wire() {
  registerModalPage(ADD, buildAdd);
  if (wired) return;
  wired = true;
  document.addEventListener('submit', (e) => {
    if (e.target?.id === 'addPromotionForm') void submitPromotion(e);
  });
}
wire();
// A campaign changed on another of the owner's devices redraws the list.
registerViewRefresh('owner', 'promotions', 'promotions', redraw);

/** Draws the view into the main area; context.open 'addPromotion' opens the creation page at once. */
export function render(container, context = {}) {
  const drawn = renderPromotionsModule(container);
  return context.open === 'addPromotion' ? Promise.resolve(drawn).then(() => renderAddPromotionView()) : drawn;
}

Object.assign(window, {
  renderPromotionsModule: drawsInMainArea(render), renderAddPromotionView, openPromotionModal, submitPromotion, togglePromotion, deletePromotion,
});
