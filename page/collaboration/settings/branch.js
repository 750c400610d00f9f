// A branch manager's settings: the branch's contact, legal and operating
// details, its avatar, and the appearance and language card. Changes save
// themselves one second after the last one; only the branch profile columns
// are written (the server refuses a manager anything else of the row).
import { state } from '../../shell/state.js';
import { el, t, showToast, renderAppearanceLanguageSettings } from '../../shell/ui/index.js';
import { dbBranches } from '../../data/db-branches.js';
import { updateSidebarAvatar, setHeaderUser } from '../../shell/app-shell.js';
import { field, input, timeSelect, card, grid, saveIndicator, showSaveState } from './form-parts.js';
import { MB, avatarDataUrl } from './images.js';

const HHMM = /^([01]\d|2[0-3]):[0-5]\d$/;
const INDICATOR = 'branchSettingsSaveState';
let timer = null;

/** The branch profile from the form's values; an unreadable tax rate is 0. */
export function branchChanges(values) {
  const rate = Number(String(values.tax_rate ?? '').replace(',', '.'));
  return {
    phone: String(values.phone ?? '').trim(),
    email: String(values.email ?? '').trim(),
    address: String(values.address ?? '').trim(),
    branch_reg_no: String(values.branch_reg_no ?? '').trim(),
    branch_tin: String(values.branch_tin ?? '').trim(),
    tax_rate: Number.isFinite(rate) && rate >= 0 ? rate : 0,
    opening_time: HHMM.test(String(values.opening_time)) ? values.opening_time : '08:00',
    closing_time: HHMM.test(String(values.closing_time)) ? values.closing_time : '18:00',
    low_stock_notifications: values.low_stock_notifications === true,
    avatar_url: String(values.avatar_url ?? ''),
  };
}

function values() {
  const out = {};
  for (const node of document.querySelectorAll('#branchSettingsForm [data-col]')) out[node.dataset.col] = node.type === 'checkbox' ? node.checked : node.value;
  return out;
}

export function autoSaveBranchSettings() {
  showSaveState(INDICATOR, 'saving');
  clearTimeout(timer);
  timer = setTimeout(async () => {
    try {
      const row = await dbBranches.updateProfile(state.branchId, branchChanges(values()));
      state.branchProfile = { ...state.branchProfile, ...row };
      setHeaderUser?.(state.branchProfile?.name || state.currentUser);
      const code = document.getElementById('branchCodeLabel');
      if (code && row?.branch_code) code.textContent = t('set_branch_id', 'Branch ID: {code}', { code: row.branch_code });
      updateSidebarAvatar();
      showSaveState(INDICATOR, 'saved');
    } catch (err) {
      showSaveState(INDICATOR, 'failed');
      showToast(t('set_branch_save_failed', 'Failed to auto-save settings: {reason}', { reason: err?.message ?? String(err) }), 'error');
    }
  }, 1000);
}

export async function handleBranchAvatarUpload(inputEl) {
  const file = inputEl?.files?.[0];
  if (!file) return;
  if (file.size > 20 * MB) { showToast(t('set_avatar_too_big', 'Image is too large (max 20MB)'), 'error'); return; }
  if (file.size > 2 * MB) showToast(t('set_compressing', 'Compressing large image...'), 'info');
  try {
    const url = await avatarDataUrl(file);
    document.getElementById('brAvatarUrl').value = url;
    const img = document.getElementById('brAvatarPreview');
    img.src = url; img.classList.remove('hidden');
    autoSaveBranchSettings();
  } catch (err) {
    showToast(String(err?.message ?? err), 'error');
  } finally {
    inputEl.value = '';
  }
}

export function removeBranchAvatar() {
  document.getElementById('brAvatarUrl').value = '';
  document.getElementById('brAvatarPreview')?.classList.add('hidden');
  autoSaveBranchSettings();
}

export function renderBranchSettings(container) {
  const b = state.branchProfile ?? {};
  const file = el('input', { className: 'sr-only', attrs: { id: 'brAvatarFile', type: 'file', accept: 'image/*' } });
  file.addEventListener('change', () => void handleBranchAvatarUpload(file));
  const preview = el('img', { className: `h-16 w-16 rounded-xl object-cover ${b.avatar_url ? '' : 'hidden'}`, attrs: { id: 'brAvatarPreview', alt: '' } });
  if (b.avatar_url) preview.src = String(b.avatar_url);
  const avatar = el('input', { attrs: { type: 'hidden', id: 'brAvatarUrl', 'data-col': 'avatar_url' } });
  avatar.value = b.avatar_url ?? '';
  const remove = el('button', { className: 'orv-btn orv-btn-ghost', text: t('set_remove', 'Remove'), attrs: { type: 'button' } });
  remove.addEventListener('click', removeBranchAvatar);
  const lowStock = el('input', { attrs: { id: 'brLowStock', type: 'checkbox', 'data-col': 'low_stock_notifications' } });
  lowStock.checked = b.low_stock_notifications === true;
  const form = el('form', { className: 'space-y-4', attrs: { id: 'branchSettingsForm', novalidate: true }, children: [
    card(t('set_identity', 'Identity & Affiliation'), [
      grid([
        field(t('set_parent_name', 'Parent Enterprise Name'), input('brParent', state.profile?.business_name || state.enterpriseName || '', { readOnly: true }), t('set_parent_hint', 'This is managed by the main account administrator.')),
        field(t('set_branch_name', 'Branch Name'), input('brName', b.name, { readOnly: true })),
        field(t('set_branch_code', 'Branch Code (ID)'), input('brCode', b.branch_code || '', { readOnly: true })),
      ]),
      el('div', { className: 'space-y-2', children: [
        el('div', { className: 'orv-label', text: t('set_branch_avatar', 'Branch Avatar') }),
        el('div', { className: 'flex items-center gap-3', children: [preview,
          el('label', { className: 'orv-btn orv-btn-ghost cursor-pointer', attrs: { for: 'brAvatarFile' }, text: b.avatar_url ? t('set_replace', 'Replace') : t('set_choose_image', 'Choose Image from Files') }),
          b.avatar_url ? remove : null] }),
        file, avatar,
      ] }),
    ]),
    card(t('set_contact', 'Contact Details'), [grid([
      field(t('set_phone', 'Phone Number'), input('brPhone', b.phone, { col: 'phone', type: 'tel' })),
      field(t('set_email', 'Email Address'), input('brEmail', b.email, { col: 'email', type: 'email' })),
      field(t('set_address', 'Physical Address'), input('brAddress', b.address, { col: 'address' })),
    ])]),
    card(t('set_legal', 'Legal & Tax Identification'), [grid([
      field(t('set_reg_no', 'Business Registration No.'), input('brRegNo', b.branch_reg_no, { col: 'branch_reg_no' })),
      field(t('set_tin', 'Tax Identification Number (TIN)'), input('brTin', b.branch_tin, { col: 'branch_tin' })),
    ])]),
    card(t('set_operational', 'Operational Settings'), [
      grid([
        field(t('set_tax_rate', 'Default Tax Rate (%)'), input('brTaxRate', b.tax_rate ?? 0, { col: 'tax_rate', type: 'number' })),
        field(t('set_opening_time', 'Opening Time'), timeSelect('brOpening', b.opening_time || '08:00', { col: 'opening_time' })),
        field(t('set_closing_time', 'Closing Time'), timeSelect('brClosing', b.closing_time || '18:00', { col: 'closing_time' })),
      ]),
      el('label', { className: 'flex items-center gap-2 text-sm', children: [lowStock, el('span', { text: t('set_low_stock', 'Receive Low Stock Email Notifications') })] }),
    ]),
  ] });
  form.addEventListener('submit', (e) => e.preventDefault());
  const onEdit = (e) => { if (e.target?.matches?.('[data-col]') && e.target.type !== 'hidden') autoSaveBranchSettings(); };
  form.addEventListener('input', onEdit);
  form.addEventListener('change', onEdit);
  container.replaceChildren(el('section', { className: 'space-y-4', attrs: { 'data-view-root': 'branch-settings' }, children: [
    el('header', { className: 'flex flex-wrap items-end justify-between gap-3', children: [
      el('div', { children: [
        el('h2', { className: 'text-xl font-bold text-slate-900 dark:text-white', text: t('set_branch_title', 'Branch Settings') }),
        el('p', { className: 'text-sm text-slate-600 dark:text-slate-300', text: t('set_branch_subtitle', 'Profile & System') }),
        el('p', { className: 'text-xs text-slate-600 dark:text-slate-300', attrs: { id: 'branchCodeLabel' }, text: b.branch_code ? t('set_branch_id', 'Branch ID: {code}', { code: b.branch_code }) : '' }),
      ] }),
      saveIndicator(INDICATOR),
    ] }),
    form,
    renderAppearanceLanguageSettings(),
  ] }));
}
