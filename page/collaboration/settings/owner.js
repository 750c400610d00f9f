// The owner's settings: personal profile, business details, global
// preferences, invoicing and branding, and account security. Every change
// saves itself one second after the last one; only the settings columns are
// written (see profile-fields.js).
import { state } from '../../shell/state.js';
import { el, t, showToast, addActivity, renderAppearanceLanguageSettings, refreshIcons } from '../../shell/ui/index.js';
import { dbProfile } from '../../data/db-profile.js';
import { applyCustomBranding, updateSidebarAvatar, setHeaderUser } from '../../shell/app-shell.js';
import { invoiceSettingsOf } from '../invoice-details.js';
import {
  profileChanges, operatingHoursOf, CURRENCIES, TIMEZONES, INDUSTRIES, PROVIDERS, PALETTE,
} from './profile-fields.js';
import { field, input, textarea, select, timeSelect, card, grid, saveIndicator, showSaveState } from './form-parts.js';
import { MB, avatarDataUrl, logoDataUrl } from './images.js';
import {
  handleUpdateSecurityPassword, togglePasswordChangeForm, togglePasswordInputVisibility, handleSendPasswordResetEmail,
  openAccountDeletionModal, renderBackupSuite,
} from './account.js';

const TABS = [
  ['personal', 'set_tab_personal', 'Personal Profile'],
  ['business', 'set_tab_business', 'Business Details'],
  ['preferences', 'set_tab_preferences', 'Global Preferences'],
  ['invoicing', 'set_tab_invoicing', 'Invoicing & Branding'],
  ['security', 'set_tab_security', 'Security'],
];
const SAVE_DELAY_MS = 1000;
const INDICATOR = 'settingsSaveState';

let saveTimer = null;
let fadeTimer = null;

function formRoot() { return document.getElementById('settingsForm'); }

/** The values of every settings field on the page, by column (invoice members under `invoice`). */
function formValues() {
  const root = formRoot();
  const values = { invoice: {} };
  if (!root) return values;
  for (const node of root.querySelectorAll('[data-col]')) {
    values[node.dataset.col] = node.type === 'checkbox' ? node.checked : node.value;
  }
  for (const node of root.querySelectorAll('[data-inv]')) values.invoice[node.dataset.inv] = node.value;
  const open = document.getElementById('setOpensAt');
  const close = document.getElementById('setClosesAt');
  if (open) values.open = open.value;
  if (close) values.close = close.value;
  return values;
}

/** Records a change and saves one second after the last call. */
export function saveSettings() {
  showSaveState(INDICATOR, 'saving');
  clearTimeout(saveTimer);
  clearTimeout(fadeTimer);
  saveTimer = setTimeout(() => void saveNow(), SAVE_DELAY_MS);
}

async function saveNow() {
  saveTimer = null;
  const id = state.profile?.id || state.ownerId;
  if (!id) return;
  try {
    const changes = profileChanges(formValues(), state.profile ?? {});
    const row = await dbProfile.upsert(id, changes);
    state.profile = { ...state.profile, ...row };
    applyCustomBranding(state.profile);
    updateSidebarAvatar();
    setHeaderUser?.(state.profile.full_name || state.currentUser);
    showSaveState(INDICATOR, 'saved');
    addActivity('settings', t('set_activity_saved', 'Account settings updated'), '', null);
    fadeTimer = setTimeout(() => showSaveState(INDICATOR, ''), 2500);
  } catch (err) {
    showSaveState(INDICATOR, 'failed');
    showToast(t('set_save_failed', 'Failed to save settings: {reason}', { reason: err?.message ?? String(err) }), 'error');
  }
}

export function switchSettingsTab(tab) {
  const known = TABS.some(([k]) => k === tab) ? tab : 'personal';
  state.settingsTab = known;
  for (const [k] of TABS) {
    document.getElementById(`settingsPanel-${k}`)?.classList.toggle('hidden', k !== known);
    const b = document.getElementById(`settingsTab-${k}`);
    if (b) { b.setAttribute('aria-selected', String(k === known)); b.classList.toggle('orv-choice-active', k === known); }
  }
}

export function highlightMissingFields(fieldIds = []) {
  for (const id of fieldIds) document.getElementById(id)?.classList.add('ring-2', 'ring-amber-400');
}

export function applyLiveBrandColor(color) {
  applyCustomBranding({ ...state.profile, brand_color: color });
}

export function setInvoiceColorPalette(color) {
  const f = document.getElementById('invBrandColor');
  const p = document.getElementById('invBrandColorPicker');
  if (f) f.value = color;
  if (p) p.value = color;
  saveSettings();
}

async function pickImage(inputEl, { limit, tooBig, large, make, target, preview, done }) {
  const file = inputEl?.files?.[0];
  if (!file) return;
  if (file.size > limit) { showToast(tooBig, 'error'); inputEl.value = ''; return; }
  if (large && file.size > 2 * MB) showToast(large, 'info');
  try {
    const url = await make(file);
    const f = document.getElementById(target);
    if (f) f.value = url;
    const img = document.getElementById(preview);
    if (img) { img.src = url; img.classList.remove('hidden'); }
    if (done) showToast(done, 'success');
    saveSettings();
  } catch (err) {
    showToast(String(err?.message ?? err), 'error');
  } finally {
    inputEl.value = '';
  }
}

export function handleAvatarUpload(inputEl) {
  return pickImage(inputEl, {
    limit: 20 * MB, tooBig: t('set_avatar_too_big', 'Image is too large (max 20MB)'), large: t('set_compressing', 'Compressing large image...'),
    make: avatarDataUrl, target: 'setAvatarUrl', preview: 'setAvatarPreview',
  });
}

export function removeAvatar() {
  const f = document.getElementById('setAvatarUrl');
  if (f) f.value = '';
  document.getElementById('setAvatarPreview')?.classList.add('hidden');
  saveSettings();
}

export function handleInvoiceLogoUpload(inputEl) {
  return pickImage(inputEl, {
    limit: 15 * MB, tooBig: t('set_logo_too_big', 'Logo file too large (max 15MB)'),
    make: logoDataUrl, target: 'invLogoData', preview: 'invLogoPreview', done: t('set_logo_done', 'Invoice logo compressed & uploaded!'),
  });
}

export function removeInvoiceLogo() {
  const f = document.getElementById('invLogoData');
  if (f) f.value = '';
  document.getElementById('invLogoPreview')?.classList.add('hidden');
  showToast(t('set_logo_removed', 'Invoice logo removed'), 'info');
  saveSettings();
}

function button(text, onClick, { id, className = 'orv-btn orv-btn-ghost' } = {}) {
  const b = el('button', { className, text, attrs: { type: 'button', id } });
  b.addEventListener('click', onClick);
  return b;
}

function imagePicker({ id, label, hint, dataId, dataCol, dataInv, value, onPick, onRemove, previewId }) {
  const file = el('input', { className: 'sr-only', attrs: { id, type: 'file', accept: 'image/*' } });
  file.addEventListener('change', () => void onPick(file));
  const img = el('img', { className: `h-16 w-16 rounded-xl object-cover ${value ? '' : 'hidden'}`, attrs: { id: previewId, alt: '' } });
  if (value) img.src = String(value);
  const hidden = el('input', { attrs: { type: 'hidden', id: dataId, 'data-col': dataCol, 'data-inv': dataInv } });
  hidden.value = value ?? '';
  return el('div', { className: 'space-y-2', children: [
    el('div', { className: 'orv-label', text: label }),
    el('div', { className: 'flex items-center gap-3', children: [
      img,
      el('label', { className: 'orv-btn orv-btn-ghost cursor-pointer', attrs: { for: id }, text: value ? t('set_replace', 'Replace') : t('set_choose_image', 'Choose Image from Files') }),
      value ? button(t('set_remove', 'Remove'), onRemove) : null,
    ] }),
    file, hidden,
    hint ? el('p', { className: 'text-xs text-slate-600 dark:text-slate-300', text: hint }) : null,
  ] });
}

function personalPanel(p) {
  return card(t('set_tab_personal', 'Personal Profile'), [
    grid([
      field(t('set_full_name', 'Full Name'), input('setFullName', p.full_name, { col: 'full_name' })),
      field(t('set_admin_email', 'Admin Email Address'), input('setEmail', p.email || state.currentUser, { readOnly: true }), t('set_email_hint', 'Primary communication email.')),
      field(t('set_mobile', 'Mobile Number'), input('setMobile', p.mobile_number, { col: 'mobile_number', type: 'tel' })),
    ]),
    imagePicker({ id: 'setAvatarFile', label: t('set_avatar', 'Profile Avatar'), hint: t('set_avatar_hint', 'Square images work best. Max size 2MB.'),
      dataId: 'setAvatarUrl', dataCol: 'avatar_url', value: p.avatar_url, previewId: 'setAvatarPreview', onPick: handleAvatarUpload, onRemove: removeAvatar }),
  ]);
}

function businessPanel(p) {
  const colour = /^#[0-9a-f]{6}$/i.test(String(p.brand_color ?? '')) ? p.brand_color : '#6366f1';
  const picker = el('input', { className: 'h-10 w-14 rounded', attrs: { id: 'setBrandColorPicker', type: 'color', 'aria-label': t('set_brand_color', 'Primary Brand Accent Color') } });
  picker.value = colour;
  const text = input('setBrandColor', p.brand_color || '', { col: 'brand_color', placeholder: '#6366f1' });
  picker.addEventListener('input', () => { text.value = picker.value; applyLiveBrandColor(picker.value); });
  text.addEventListener('input', () => { if (/^#[0-9a-f]{6}$/i.test(text.value)) { picker.value = text.value; applyLiveBrandColor(text.value); } });
  return el('div', { className: 'space-y-4', children: [
    card(t('set_business_details', 'Business / Organization Details'), [grid([
      field(t('set_business_name', 'Business Name'), input('setBusinessName', p.business_name, { col: 'business_name' })),
      field(t('set_industry', 'Industry / Category'), select('setIndustry', INDUSTRIES.map((k) => [k, k ? t(`set_industry_${k}`, k) : '—']), p.industry, { col: 'industry' })),
      field(t('set_tax_id', 'Tax ID / Business Reg No.'), input('setTaxId', p.tax_id, { col: 'tax_id' })),
    ])]),
    card(t('set_localization', 'Localization'), [grid([
      field(t('set_currency', 'Global Currency'), select('setCurrency', CURRENCIES.map((c) => [c, c]), p.currency || 'TZS', { col: 'currency' })),
      field(t('set_timezone', 'Timezone'), select('setTimezone', TIMEZONES.map((z) => [z, z]), p.timezone || 'Africa/Dar_es_Salaam', { col: 'timezone' })),
      field(t('set_street', 'Business Street Address (e.g. Mlimani City, Sam Nujoma Rd)'), input('setStreet', p.street_address, { col: 'street_address' })),
      field(t('set_city', 'City / Town'), input('setCity', p.city, { col: 'city', placeholder: 'Dar es Salaam' })),
      field(t('set_zip', 'Postal / ZIP Code'), input('setZip', p.zip_code, { col: 'zip_code', placeholder: '14101' })),
    ])]),
    card(t('set_branding', 'Custom Branding'), [
      field(t('set_logo_url', 'Business Logo Image URL'), input('setLogoUrl', p.logo_url, { col: 'logo_url', type: 'url' })),
      el('div', { className: 'space-y-1', children: [
        el('label', { className: 'orv-label', attrs: { for: 'setBrandColor' }, text: t('set_brand_color', 'Primary Brand Accent Color') }),
        el('div', { className: 'flex items-center gap-2', children: [picker, text] }),
      ] }),
    ]),
  ] });
}

function preferencesPanel(p) {
  const hours = operatingHoursOf(p);
  return el('div', { className: 'space-y-4', children: [
    card(t('set_tab_preferences', 'Global Preferences'), [
      grid([
        field(t('set_default_target', 'Default Daily Sales Target'), input('setDefaultTarget', p.default_target ?? 10000, { col: 'default_target', type: 'number' })),
        field(t('set_opens_at', 'Opens At'), timeSelect('setOpensAt', hours.open)),
        field(t('set_closes_at', 'Closes At'), timeSelect('setClosesAt', hours.close)),
      ]),
      field(t('set_receipt_text', 'Default Receipt / Invoice Footer Text'), textarea('setReceiptText', p.receipt_text, { col: 'receipt_text', maxLength: 500 })),
    ]),
    renderAppearanceLanguageSettings(),
  ] });
}

function invoicingPanel(p) {
  const inv = invoiceSettingsOf(p);
  const picker = el('input', { className: 'h-10 w-14 rounded', attrs: { id: 'invBrandColorPicker', type: 'color', 'aria-label': t('set_invoice_accent', 'Invoice Accent Theme') } });
  picker.value = inv.brand_color;
  const text = input('invBrandColor', inv.brand_color, { inv: 'brand_color' });
  picker.addEventListener('input', () => { text.value = picker.value; });
  const palette = PALETTE.map(([name, hex]) => {
    const b = el('button', { className: 'h-8 w-8 rounded-full border', attrs: { type: 'button', title: name, 'aria-label': name, style: `background:${hex}` } });
    b.addEventListener('click', () => setInvoiceColorPalette(hex));
    return b;
  });
  return el('div', { className: 'space-y-4', children: [
    card(t('set_invoice_studio', 'Custom Invoice & Document Studio'), [
      imagePicker({ id: 'invLogoFile', label: t('set_invoice_logo', 'Invoice Logo'), dataId: 'invLogoData', dataInv: 'logo_data', value: inv.logo_data, previewId: 'invLogoPreview', onPick: handleInvoiceLogoUpload, onRemove: removeInvoiceLogo }),
      el('div', { className: 'space-y-1', children: [
        el('label', { className: 'orv-label', attrs: { for: 'invBrandColor' }, text: t('set_invoice_accent', 'Invoice Accent Theme') }),
        el('div', { className: 'flex flex-wrap items-center gap-2', children: [picker, text, ...palette] }),
      ] }),
    ]),
    card(t('set_tax_legal', 'Tax & Legal Registration'), [grid([
      field(t('set_tax_pin', 'TIN / VAT / Tax PIN Number'), input('invTaxPin', inv.tax_pin, { inv: 'tax_pin' })),
      field(t('set_payment_terms', 'Default Payment Terms'), input('invPaymentTerms', inv.payment_terms, { inv: 'payment_terms' })),
    ])]),
    card(t('set_mobile_money', 'Mobile Payment Integration (Lipa kwa Simu)'), [grid([
      field(t('set_mm_provider', 'Mobile Money Provider'), select('invProvider', PROVIDERS.map((x) => [x, x]), inv.mobile_money_provider, { inv: 'mobile_money_provider' })),
      field(t('set_mm_till', 'Till Number (Buy Goods / Lipa Namba)'), input('invTill', inv.mobile_money_till, { inv: 'mobile_money_till' })),
      field(t('set_mm_paybill', 'Paybill / Account No'), input('invPaybill', inv.mobile_money_paybill, { inv: 'mobile_money_paybill' })),
      field(t('set_mm_account', 'Account Number'), input('invMmAccount', inv.mobile_money_account_no, { inv: 'mobile_money_account_no' })),
      field(t('set_mm_instructions', 'USSD / Mobile Payment Instructions'), input('invMmInstructions', inv.mobile_money_instructions, { inv: 'mobile_money_instructions' })),
    ])]),
    card(t('set_bank', 'Bank Account Information'), [grid([
      field(t('set_bank_name', 'Bank Name'), input('invBankName', inv.bank_name, { inv: 'bank_name' })),
      field(t('set_bank_account', 'Account Number'), input('invBankAccount', inv.bank_account_no, { inv: 'bank_account_no' })),
      field(t('set_bank_swift', 'SWIFT / Branch Code'), input('invBankSwift', inv.bank_swift, { inv: 'bank_swift' })),
    ])]),
    card(t('set_invoice_notes', 'Invoice Footer Note / Disclaimer'), [textarea('invNotes', inv.notes, { inv: 'notes', maxLength: 500 })]),
  ] });
}

function securityPanel(p) {
  const twoFactor = el('input', { attrs: { id: 'setTwoFactor', type: 'checkbox', role: 'switch', 'data-col': 'two_factor' } });
  twoFactor.checked = p.two_factor === true;
  const pwForm = el('div', { className: 'hidden space-y-3', attrs: { id: 'passwordChangeForm' }, children: [
    field(t('set_current_password', 'Current Password'), input('currentPassword', '', { type: 'password' })),
    field(t('set_new_pw', 'New Password'), input('newSecurityPassword', '', { type: 'password', placeholder: t('set_new_password_ph', 'Enter new password (min. 6 chars)') })),
    field(t('set_confirm_password', 'Confirm New Password'), input('confirmSecurityPassword', '', { type: 'password' })),
    el('div', { className: 'flex gap-2', children: [
      button(t('set_update_password', 'Update Password'), () => void handleUpdateSecurityPassword(), { id: 'updatePasswordBtn', className: 'orv-btn orv-btn-primary' }),
      button(t('cancel', 'Cancel'), () => togglePasswordChangeForm(false)),
    ] }),
  ] });
  return el('div', { className: 'space-y-4', children: [
    card(t('set_account_security', 'Account Security'), [
      el('div', { className: 'orv-settings-row', children: [
        el('div', { children: [
          el('label', { className: 'orv-label-strong', attrs: { for: 'setTwoFactor' }, text: t('set_two_factor', 'Two-Factor Authentication (2FA) preference') }),
          // The switch is kept with the profile; sign-in does not ask for a second factor.
          el('p', { className: 'text-xs text-slate-600 dark:text-slate-300', text: t('set_two_factor_hint', 'Records that you want a second sign-in step. Sign-in does not ask for a second factor yet.') }),
        ] }),
        twoFactor,
      ] }),
      grid([
        field(t('set_session_hours', 'Session Length (hours)'), input('setSessionHours', p.session_duration_hrs ?? 8, { col: 'session_duration_hrs', type: 'number' }), t('sec_session_hint', 'Force logout idle sessions to protect data.')),
        field(t('set_pin_expiry', 'PIN Expiry (days)'), input('setPinExpiry', p.pin_expiry_days ?? 90, { col: 'pin_expiry_days', type: 'number' })),
      ]),
    ]),
    card(t('set_password_auth', 'Password & Authentication'), [
      el('div', { className: 'flex flex-wrap gap-2', children: [
        button(t('set_change_password', 'Change Password'), () => togglePasswordChangeForm(true), { id: 'openPasswordChangeBtn' }),
        button(t('set_send_reset', 'Send Password Reset Link'), () => void handleSendPasswordResetEmail()),
      ] }),
      pwForm,
    ]),
    el('div', { attrs: { id: 'settingsBackupSuite' } }),
    card(t('set_danger_zone', 'Danger Zone'), [
      el('p', { className: 'text-sm text-slate-600 dark:text-slate-300', text: t('set_grace', '30-day recovery grace period') }),
      button(t('set_delete_account', 'Delete Business Account'), () => openAccountDeletionModal(), { id: 'openDeletionBtn', className: 'orv-btn orv-btn-red' }),
    ], { 'data-danger-zone': '' }),
  ] });
}

export function renderOwnerSettings(container, context = {}) {
  const p = state.profile ?? {};
  const tab = context.tab || state.settingsTab || 'personal';
  const tabs = el('div', { className: 'orv-choice-group flex flex-wrap', attrs: { role: 'tablist' }, children: TABS.map(([k, key, text]) => {
    const b = el('button', { className: 'orv-choice', text: t(key, text), attrs: { type: 'button', role: 'tab', id: `settingsTab-${k}`, 'aria-controls': `settingsPanel-${k}`, 'data-no-loader': '' } });
    b.addEventListener('click', () => switchSettingsTab(k));
    return b;
  }) });
  const panels = [personalPanel(p), businessPanel(p), preferencesPanel(p), invoicingPanel(p), securityPanel(p)];
  const form = el('form', { attrs: { id: 'settingsForm', novalidate: true }, children: TABS.map(([k], i) => el('div', {
    className: 'hidden', attrs: { id: `settingsPanel-${k}`, role: 'tabpanel', 'aria-labelledby': `settingsTab-${k}` }, children: [panels[i]],
  })) });
  form.addEventListener('submit', (e) => e.preventDefault());
  const onEdit = (e) => {
    const target = e.target;
    if (!target?.matches?.('[data-col], [data-inv], #setOpensAt, #setClosesAt')) return;
    if (target.type === 'hidden') return;
    saveSettings();
  };
  form.addEventListener('input', onEdit);
  form.addEventListener('change', onEdit);
  container.replaceChildren(el('section', { className: 'space-y-4', attrs: { 'data-view-root': 'settings' }, children: [
    el('header', { className: 'flex flex-wrap items-end justify-between gap-3', children: [
      el('div', { children: [
        el('h2', { className: 'text-xl font-bold text-slate-900 dark:text-white', text: t('set_title', 'Account Settings') }),
        el('p', { className: 'text-sm text-slate-600 dark:text-slate-300', text: t('set_subtitle', 'Manage your profile and business details.') }),
      ] }),
      el('div', { className: 'flex items-center gap-2', children: [saveIndicator(INDICATOR)] }),
    ] }),
    tabs,
    form,
  ] }));
  renderBackupSuite('settingsBackupSuite');
  switchSettingsTab(tab);
  refreshIcons?.();
  if (context.open === 'changePassword') togglePasswordChangeForm(true);
  if (context.open === 'deleteAccount') openAccountDeletionModal();
}
