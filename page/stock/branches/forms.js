// The branch forms as modal pages: adding a branch with its manager,
// editing it, resetting the manager's password, the allowlist, and the
// typed-name confirmation of a deletion. Events are delegated from the
// document so a form works from the moment it is drawn.
import {
  html, raw, t, modalPageFrame, registerModalPage, openModal, closeModal, showToast, setFormBusy,
  fmt, confirmModal, showLoader, hideLoader, openDetailsModal, showFieldError, clearFieldErrors, firstEmptyField,
} from '../../shell/ui/index.js';
import { showView } from '../../shell/ui/navigate.js';
import { state } from '../../shell/state.js';
import { dbBranches } from '../../data/index.js';
import { ALLOWLIST_KEYS, CURRENCIES, wholeAllowlist } from './rules.js';

let afterChange = () => {};
const branchesOf = () => (Array.isArray(state.branches) ? state.branches : []);
const sameId = (a, b) => String(a) === String(b);

function mergeBranch(row) {
  if (!row?.id) return;
  const list = branchesOf();
  state.branches = list.some((b) => sameId(b.id, row.id)) ? list.map((b) => (sameId(b.id, row.id) ? { ...b, ...row } : b)) : [...list, row];
  if (state.role === 'branch' && sameId(state.branchId, row.id)) state.branchProfile = { ...state.branchProfile, ...row };
}

const label = (forId, text, required = false) => html`<label for="${forId}" class="text-xs font-semibold text-slate-700 dark:text-slate-200">${text}${required ? ' *' : ''}</label>`;

function currencyOptions(selected) {
  return CURRENCIES.map(([code]) => html`<option value="${code}" ${raw(code === selected ? 'selected' : '')}>${fmt.currencyLabel(code)}</option>`);
}

function passwordField(id, name, text) {
  return html`<div class="space-y-1">${label(id, text, true)}
    <div class="flex gap-2"><input id="${id}" name="${name}" type="password" minlength="6" required autocomplete="new-password" class="orv-input no-number-format">
    <button type="button" class="orv-btn orv-btn-ghost text-xs" data-toggle-password="${id}">${t('br_show', 'Show')}</button></div></div>`;
}

function addPage() {
  const currency = state.profile?.currency || 'USD';
  const body = html`<form id="addBranchForm" class="mx-auto grid max-w-2xl gap-4 sm:grid-cols-2" novalidate>
    <div class="space-y-1">${label('brName', t('br_name', 'Branch Name'), true)}<input id="brName" name="name" required data-upper class="orv-input no-number-format" placeholder="${t('br_name_ph', 'e.g. WESTSIDE BRANCH')}"></div>
    <div class="space-y-1">${label('brLocation', t('br_location', 'Location'))}<input id="brLocation" name="location" class="orv-input no-number-format" placeholder="${t('br_location_ph', 'e.g. 123 Main St')}"></div>
    <div class="space-y-1">${label('brManager', t('br_manager_name', 'Manager Name'))}<input id="brManager" name="manager" class="orv-input no-number-format" placeholder="${t('br_manager_ph', "Manager's full name")}"></div>
    <div class="space-y-1">${label('brEmail', t('br_manager_email', 'Manager Email'), true)}<input id="brEmail" name="email" type="email" required class="orv-input no-number-format">
      <p class="text-xs text-slate-600 dark:text-slate-300">${t('br_email_help', 'The manager will use this email to log in to this branch.')}</p></div>
    ${passwordField('brPassword', 'password', t('br_manager_password', 'Manager Password'))}
    <div class="space-y-1">${label('brCurrency', t('br_currency', 'Branch Currency'))}<select id="brCurrency" name="currency" class="orv-input">${currencyOptions(currency)}</select></div>
    <div class="space-y-1">${label('brTarget', t('br_sales_target', 'Sales Target'), true)}<input id="brTarget" name="target" type="number" min="0" required class="orv-input no-number-format" placeholder="15000"></div>
    <div class="flex items-end"><button type="button" class="orv-btn orv-btn-ghost" data-allowlist-first>${t('br_allowlist_first', 'Allowlist (Save first)')}</button></div>
  </form>`;
  const footer = html`<button type="button" class="orv-btn orv-btn-ghost" data-modal-close>${t('cancel', 'Cancel')}</button>
    <button type="submit" form="addBranchForm" class="orv-btn orv-btn-primary" id="addBranchSubmit">${t('br_create', 'Create Branch')}</button>`;
  return modalPageFrame({ title: t('br_add_title', 'Add New Branch'), icon: 'store', body: String(body), footer: String(footer) });
}

function editPage(b = {}) {
  const body = html`<form id="editBranchForm" class="mx-auto grid max-w-2xl gap-4 sm:grid-cols-2" novalidate data-id="${b.id}">
    <div class="space-y-1">${label('ebName', t('br_name', 'Branch Name'), true)}<input id="ebName" name="name" required data-upper class="orv-input no-number-format" value="${b.name ?? ''}"></div>
    <div class="space-y-1">${label('ebLocation', t('br_location', 'Location'))}<input id="ebLocation" name="location" class="orv-input no-number-format" value="${b.location ?? ''}"></div>
    <div class="space-y-1">${label('ebManager', t('br_manager_name', 'Manager Name'))}<input id="ebManager" name="manager" class="orv-input no-number-format" value="${b.manager ?? ''}"></div>
    <div class="space-y-1"><span class="text-xs font-semibold">${t('br_manager_email', 'Manager Email')}</span>
      <div class="flex items-center gap-2"><span class="text-sm" data-manager-email>${b.manager_email || t('br_no_email', 'No email assigned')}</span>
      <button type="button" class="orv-btn orv-btn-ghost text-xs" data-reset-password="${b.id}">${t('br_reset_pass', 'Reset Pass')}</button></div></div>
    <div class="space-y-1">${label('ebCurrency', t('br_currency', 'Branch Currency'))}<select id="ebCurrency" name="currency" class="orv-input">${currencyOptions(b.currency || 'USD')}</select></div>
    <div class="space-y-1">${label('ebTarget', t('br_target_sym', 'Sales Target ({symbol})', { symbol: b.currency || 'USD' }))}<input id="ebTarget" name="target" type="number" min="0" class="orv-input no-number-format" value="${b.target ?? ''}"></div>
    <div class="flex items-end"><button type="button" class="orv-btn orv-btn-ghost" data-open-allowlist="${b.id}">${t('br_allowlist', 'Allowlist')}</button></div>
  </form>`;
  const footer = html`<button type="button" class="orv-btn orv-btn-ghost" data-modal-close>${t('cancel', 'Cancel')}</button>
    <button type="submit" form="editBranchForm" class="orv-btn orv-btn-primary">${t('br_save_changes', 'Save Changes')}</button>`;
  return modalPageFrame({ title: t('br_edit_title', 'Edit Branch Settings'), subtitle: b.name ?? '', icon: 'settings', body: String(body), footer: String(footer) });
}

function resetPage(b = {}) {
  const body = html`<form id="resetManagerForm" class="mx-auto max-w-md space-y-4" novalidate data-id="${b.id}" data-name="${b.name ?? ''}">
    <p class="text-sm">${t('br_reset_intro', 'You are resetting the login password for the manager of {name}. The manager will need to use this new password to log in.', { name: b.name ?? '' })}</p>
    ${passwordField('rmPassword', 'password', t('br_new_password', 'New Password'))}
    ${passwordField('rmConfirm', 'confirm', t('br_confirm_password', 'Confirm Password'))}
  </form>`;
  const footer = html`<button type="button" class="orv-btn orv-btn-ghost" data-modal-close>${t('cancel', 'Cancel')}</button>
    <button type="submit" form="resetManagerForm" class="orv-btn orv-btn-primary">${t('br_reset_password', 'Reset Password')}</button>`;
  return modalPageFrame({ title: t('br_reset_title', 'Reset Manager Password'), icon: 'key-round', body: String(body), footer: String(footer) });
}

function allowlistPage(b = {}) {
  const prefs = wholeAllowlist(b.preferences);
  const rows = ALLOWLIST_KEYS.map(([key, text, hint]) => html`<label class="orv-card flex items-center justify-between gap-3" data-pref-row="${key}">
      <span class="min-w-0"><span class="block font-semibold">${t(`br_pref_${key}`, text)}</span>
      <span class="block text-xs text-slate-600 dark:text-slate-300">${t(`br_pref_${key}_hint`, hint)}</span></span>
      <span class="flex items-center gap-2"><span class="orv-badge ${prefs[key] ? 'orv-badge-green' : 'orv-badge-amber'}" data-pref-badge>${prefs[key] ? t('br_allowed', 'Allowed') : t('br_approval', 'Approval')}</span>
      <input type="checkbox" role="switch" name="${key}" ${raw(prefs[key] ? 'checked' : '')} data-pref-switch></span></label>`);
  const body = html`<form id="branchPrefsForm" class="mx-auto max-w-xl space-y-3" data-id="${b.id ?? ''}">
    <p class="text-sm">${t('br_allowlist_intro', 'Toggle which actions this branch can perform directly without requiring admin approval. Off = requires approval (default).')}</p>
    ${rows}
  </form>`;
  const footer = html`<button type="button" class="orv-btn orv-btn-ghost" data-modal-close>${t('cancel', 'Cancel')}</button>
    <button type="submit" form="branchPrefsForm" class="orv-btn orv-btn-primary" id="savePrefsBtn">${t('br_save_prefs', 'Save Preferences')}</button>`;
  return modalPageFrame({ title: t('br_allowlist', 'Allowlist'), subtitle: b.name ?? '', icon: 'shield-check', body: String(body), footer: String(footer) });
}

// ---- handlers ---------------------------------------------------------------------

export async function handleAddBranch(event) {
  event?.preventDefault?.();
  const form = document.getElementById('addBranchForm');
  if (!form) return;
  const v = Object.fromEntries(new FormData(form).entries());
  const name = String(v.name ?? '').trim().toUpperCase();
  const email = String(v.email ?? '').trim();
  clearFieldErrors(form);
  const missing = firstEmptyField(form, ['name', 'email', 'password', 'target']);
  if (missing) {
    const text = t('br_fill_required', 'Please fill in all required fields');
    showToast(text, 'warning');
    showFieldError(missing, text);
    return;
  }
  if (String(v.password).length < 6) {
    const text = t('br_password_short', 'Password must be at least 6 characters');
    showToast(text, 'warning');
    showFieldError(form.elements.namedItem('password'), text);
    return;
  }
  setFormBusy(form, true);
  try {
    const row = await dbBranches.add(state.ownerId, {
      name, location: v.location, manager: String(v.manager ?? '').trim() || 'Unassigned',
      managerEmail: email, branchPassword: v.password, target: Number(v.target) || 10000, currency: v.currency || 'USD',
    });
    mergeBranch(row);
    showToast(t('br_added', 'Branch added successfully!'), 'success');
    await closeModal();
    showView('branches');
    setTimeout(() => void openDetailsModal('branch', row.id), 300);
  } catch (err) {
    setFormBusy(form, false);
    showToast(`${t('br_add_failed', 'Failed to add branch:')} ${err?.message ?? err}`, 'error');
  }
}

export async function handleEditBranch(event, id) {
  event?.preventDefault?.();
  const form = document.getElementById('editBranchForm');
  if (!form) return;
  const v = Object.fromEntries(new FormData(form).entries());
  setFormBusy(form, true);
  try {
    const row = await dbBranches.updateAdmin(id ?? form.dataset.id, {
      name: String(v.name ?? '').trim().toUpperCase(), location: v.location, manager: v.manager, target: Number(v.target) || 10000, currency: v.currency,
    });
    mergeBranch(row);
    showToast(t('br_updated', 'Branch updated successfully!'), 'success');
    await closeModal();
    afterChange();
  } catch (err) {
    setFormBusy(form, false);
    showToast(`${t('br_edit_failed', 'Failed to edit branch:')} ${err?.message ?? err}`, 'error');
  }
}

export async function handleResetManagerPassword(event, id) {
  event?.preventDefault?.();
  const form = document.getElementById('resetManagerForm');
  if (!form) return;
  const password = form.password.value;
  if (password !== form.confirm.value) { showToast(t('br_password_mismatch', 'Passwords do not match!'), 'warning'); return; }
  if (password.length < 6) { showToast(t('br_password_short', 'Password must be at least 6 characters'), 'warning'); return; }
  setFormBusy(form, true);
  try {
    await dbBranches.updateManagerPassword(id ?? form.dataset.id, password);
    showToast(t('br_reset_ok', 'Manager password for {name} reset successfully!', { name: form.dataset.name || 'branch' }), 'success');
    await closeModal();
  } catch (err) {
    setFormBusy(form, false);
    showToast(`${t('br_reset_failed', 'Failed to reset password:')} ${err?.message ?? err}`, 'error');
  }
}

/** Opens the allowlist of a branch, read afresh (the given copy when the read fails). */
export async function openBranchPreferencesModal(branch) {
  const fresh = await dbBranches.fetchOne(branch?.id).catch(() => null);
  openModal('branchPreferences', fresh ?? branch);
}

/** A switch changed: its badge follows (the page only). */
export function toggleBranchPrefUI(input) {
  const badge = input?.closest('[data-pref-row]')?.querySelector('[data-pref-badge]');
  if (!badge) return;
  badge.textContent = input.checked ? t('br_allowed', 'Allowed') : t('br_approval', 'Approval');
  badge.className = `orv-badge ${input.checked ? 'orv-badge-green' : 'orv-badge-amber'}`;
}

export async function handleSaveBranchPreferences(id) {
  const form = document.getElementById('branchPrefsForm');
  const branchId = id ?? form?.dataset.id;
  if (!branchId) { showToast(t('br_invalid_ref', 'Error: Invalid branch reference. Please refresh the page.'), 'error'); return; }
  const prefs = Object.fromEntries(ALLOWLIST_KEYS.map(([key]) => [key, !!form?.querySelector(`input[name="${key}"]`)?.checked]));
  const button = document.getElementById('savePrefsBtn');
  const label0 = button?.textContent;
  if (button) { button.disabled = true; button.textContent = t('br_saving', 'Saving…'); }
  try {
    const row = await dbBranches.updatePreferences(branchId, prefs);
    mergeBranch(row);
    showToast(t('br_prefs_saved', 'Branch preferences saved!'), 'success');
    await closeModal();
    afterChange();
  } catch (err) {
    if (button) { button.disabled = false; button.textContent = label0; }
    showToast(`${t('br_prefs_failed', 'Failed to save preferences:')} ${err?.message ?? err}`, 'error');
  }
}

/** Deletes the branch after its name is typed exactly. */
export async function deleteBranchRow(id, name) {
  const ok = await confirmModal(t('br_delete', 'Delete Branch'),
    t('br_delete_q', 'Are you absolutely sure you want to delete the branch "{name}"? This action cannot be undone and will permanently remove this branch and all its associated data (inventory, sales, expenses, etc.).', { name }),
    t('br_delete', 'Delete Branch'), t('cancel', 'Cancel'), 'red', String(name ?? ''));
  if (!ok) return;
  showLoader(t('br_deleting', 'Deleting branch "{name}"...', { name }));
  try {
    const answer = await dbBranches.delete(id);
    state.branches = branchesOf().filter((b) => !sameId(b.id, id));
    hideLoader();
    await closeModal();
    const units = Number(answer?.reassigned_units) || 0;
    showToast(units > 0
      ? t('br_deleted_units', 'Branch "{name}" deleted. {n} units reassigned back to Main Store.', { name, n: units })
      : t('br_deleted', 'Branch "{name}" deleted successfully.', { name }), 'success');
    showView('branches');
  } catch (err) {
    hideLoader();
    showToast(`${t('br_delete_failed', 'Failed to delete branch:')} ${err?.message ?? err}`, 'error');
  }
}

let wired = false;
export function registerBranchForms({ changed } = {}) {
  if (changed) afterChange = changed;
  registerModalPage('addBranch', addPage);
  registerModalPage('editBranch', editPage);
  registerModalPage('resetManagerPassword', resetPage);
  registerModalPage('branchPreferences', allowlistPage);
  if (wired) return;
  wired = true;
  document.addEventListener('submit', (e) => {
    const id = e.target?.id;
    if (id === 'addBranchForm') void handleAddBranch(e);
    else if (id === 'editBranchForm') void handleEditBranch(e, e.target.dataset.id);
    else if (id === 'resetManagerForm') void handleResetManagerPassword(e, e.target.dataset.id);
    else if (id === 'branchPrefsForm') { e.preventDefault(); void handleSaveBranchPreferences(e.target.dataset.id); }
  });
  document.addEventListener('input', (e) => {
    if (e.target?.matches?.('input[data-upper]')) {
      const at = e.target.selectionStart;
      e.target.value = e.target.value.toUpperCase();
      e.target.setSelectionRange?.(at, at);
    }
  });
  document.addEventListener('change', (e) => { if (e.target?.matches?.('[data-pref-switch]')) toggleBranchPrefUI(e.target); });
  document.addEventListener('click', (e) => {
    const t0 = e.target?.closest?.('[data-toggle-password],[data-allowlist-first],[data-reset-password],[data-open-allowlist]');
    if (!t0) return;
    if (t0.hasAttribute('data-toggle-password')) {
      const input = document.getElementById(t0.getAttribute('data-toggle-password'));
      if (input) input.type = input.type === 'password' ? 'text' : 'password';
    } else if (t0.hasAttribute('data-allowlist-first')) {
      showToast(t('br_save_first', 'Please submit and create the branch first before setting preferences'), 'warning');
    } else if (t0.hasAttribute('data-reset-password')) {
      const b = branchesOf().find((x) => sameId(x.id, t0.getAttribute('data-reset-password')));
      openModal('resetManagerPassword', b ?? { id: t0.getAttribute('data-reset-password') });
    } else {
      const b = branchesOf().find((x) => sameId(x.id, t0.getAttribute('data-open-allowlist')));
      void openBranchPreferencesModal(b ?? { id: t0.getAttribute('data-open-allowlist') });
    }
  });
}
