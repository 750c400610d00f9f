// The account's own actions in the owner's settings: changing the password
// (the current one is asked first), the reset link, the deletion request
// with its 30-day window, reactivation, and the full business archive.
import { state } from '../../shell/state.js';
import { el, t, showToast, showLoader, hideLoader, trapFocus } from '../../shell/ui/index.js';
import { saveFile } from '../../shell/ui/save-file.js';
import { createClient } from '@supabase/supabase-js';
import { supabase, readBackendConfig } from '../../data/client.js';
import { dbBackup } from '../../data/db-backup.js';
import { dbProfile } from '../../data/db-profile.js';
import { logout } from '../../shell/signin/signout.js';

/** A small dialog made of `children`; resolves when close() is called with a value. */
function dialog(titleText, children, { id } = {}) {
  document.getElementById(id)?.remove();
  let finish;
  const done = new Promise((r) => { finish = r; });
  const title = el('h2', { className: 'orv-dialog-title text-lg font-semibold', text: titleText, attrs: { id: `${id}Title` } });
  const box = el('div', { className: 'orv-dialog-box w-full max-w-md space-y-3', attrs: { role: 'dialog', 'aria-modal': 'true', 'aria-labelledby': `${id}Title` }, children: [title, ...children] });
  const overlay = el('div', { className: 'orv-dialog-overlay', attrs: { id }, children: [box] });
  document.body.appendChild(overlay);
  const trap = trapFocus(box, { initial: box.querySelector('input, select, button'), onEscape: () => close(null) });
  function close(value) { trap?.release(); overlay.remove(); finish(value); }
  return { box, close, done };
}

// ---- password ---------------------------------------------------------------

/**
 * True when `password` is the account's current password: a sign-in on a
 * separate client that keeps nothing, so the page's own session is not
 * touched. The password change that follows ends that extra session on the
 * server with the user's other sessions.
 */
async function currentPasswordMatches(email, password) {
  const { url, anonKey } = readBackendConfig();
  const probe = createClient(url, anonKey, {
    auth: { persistSession: false, autoRefreshToken: false, detectSessionInUrl: false, storageKey: 'orv-password-check' },
  });
  const { error } = await probe.auth.signInWithPassword({ email, password });
  try { await probe.auth.signOut({ scope: 'local' }); } catch { /* nothing kept */ }
  return !error;
}

export async function handleUpdateSecurityPassword() {
  const current = document.getElementById('currentPassword')?.value ?? '';
  const pw = document.getElementById('newSecurityPassword')?.value ?? '';
  const again = document.getElementById('confirmSecurityPassword')?.value ?? '';
  const button = document.getElementById('updatePasswordBtn');
  if (!current) { showToast(t('set_pw_current_needed', 'Enter your current password'), 'warning'); return; }
  if (pw.length < 6) { showToast(t('set_pw_short', 'Password must be at least 6 characters long'), 'warning'); return; }
  if (pw !== again) { showToast(t('set_pw_mismatch', 'Passwords do not match. Please re-type to confirm.'), 'warning'); return; }
  const idle = button?.textContent;
  if (button) { button.disabled = true; button.textContent = t('set_updating', 'Updating...'); }
  try {
    const email = state.profile?.email || state.currentUser;
    if (!(await currentPasswordMatches(email, current))) {
      showToast(t('set_pw_current_wrong', 'The current password is not correct'), 'error');
      return;
    }
    const { error } = await supabase.auth.updateUser({ password: pw });
    if (error) throw error;
    showToast(t('set_pw_updated', 'Password updated successfully!'), 'success');
    togglePasswordChangeForm(false);
  } catch (err) {
    showToast(t('set_pw_failed', 'Failed to update password: {reason}', { reason: err?.message ?? String(err) }), 'error');
  } finally {
    if (button) { button.disabled = false; button.textContent = idle; }
  }
}

export function togglePasswordChangeForm(open) {
  const form = document.getElementById('passwordChangeForm');
  if (!form) return;
  const show = open === undefined ? form.classList.contains('hidden') : Boolean(open);
  form.classList.toggle('hidden', !show);
  if (!show) for (const id of ['currentPassword', 'newSecurityPassword', 'confirmSecurityPassword']) { const f = document.getElementById(id); if (f) f.value = ''; }
}

export function togglePasswordInputVisibility(fieldId, button) {
  const f = document.getElementById(fieldId);
  if (!f) return;
  f.type = f.type === 'password' ? 'text' : 'password';
  button?.setAttribute('aria-pressed', String(f.type === 'text'));
}

export async function handleSendPasswordResetEmail() {
  const email = String(state.profile?.email || state.currentUser || '');
  if (!email.includes('@')) { showToast(t('set_no_email', 'No valid email address found for this account'), 'error'); return; }
  try {
    const { error } = await supabase.auth.resetPasswordForEmail(email, { redirectTo: `${location.origin}/app/` });
    if (error) throw error;
    showToast(t('set_reset_sent', 'Password reset link sent to {email}! Please check your inbox.', { email }), 'success');
  } catch (err) {
    showToast(t('set_reset_failed', 'Failed to send reset email: {reason}', { reason: err?.message ?? String(err) }), 'error');
  }
}

// ---- deletion and reactivation ------------------------------------------------

const REASONS = [
  ['Closing business', 'set_reason_closing', 'Closing or transitioning business'],
  ['Switching software', 'set_reason_switching', 'Switching to another system'],
  ['Temporary pause', 'set_reason_pause', 'Temporary pause / Seasonal business'],
  ['Cost consideration', 'set_reason_cost', 'Pricing or cost considerations'],
  ['Other', 'set_reason_other', 'Other reason'],
];

let deletionDialog = null;

export function openAccountDeletionModal() {
  const reason = el('select', { className: 'orv-input', attrs: { id: 'deletionReason', 'aria-label': t('set_deletion_reason', 'Reason') } });
  for (const [value, key, text] of REASONS) reason.append(el('option', { text: t(key, text), attrs: { value } }));
  const word = el('input', { className: 'orv-input', attrs: { id: 'deletionConfirmWord', autocomplete: 'off', 'aria-label': t('set_type_delete', 'Type DELETE to confirm') } });
  const go = el('button', { className: 'orv-btn orv-btn-red', text: t('set_schedule_deletion', 'Schedule Deletion'), attrs: { type: 'button', id: 'submitDeletionBtn' } });
  const cancel = el('button', { className: 'orv-btn orv-btn-ghost', text: t('cancel', 'Cancel'), attrs: { type: 'button' } });
  deletionDialog = dialog(t('set_delete_account', 'Delete Business Account'), [
    el('p', { className: 'font-semibold', text: state.profile?.business_name || state.enterpriseName || '' }),
    el('p', { className: 'text-sm', text: t('set_deletion_window', 'Your account enters a 30-day pending deletion window, during which you can reactivate it at any time before the purge.') }),
    reason,
    el('label', { className: 'block text-sm', attrs: { for: 'deletionConfirmWord' }, text: t('set_type_delete', 'Type DELETE to confirm') }),
    word,
    el('div', { className: 'flex justify-end gap-2', children: [cancel, go] }),
  ], { id: 'accountDeletionDialog' });
  cancel.addEventListener('click', () => deletionDialog.close(null));
  go.addEventListener('click', () => void submitAccountDeletion());
}

export async function submitAccountDeletion() {
  const word = String(document.getElementById('deletionConfirmWord')?.value ?? '').trim();
  if (word.toUpperCase() !== 'DELETE') { showToast(t('set_type_delete_warn', 'Please type DELETE to confirm account deletion'), 'warning'); return; }
  const reason = document.getElementById('deletionReason')?.value || 'User requested deletion';
  try {
    // Only the server marks the account (and pauses its branches): the
    // profile's lifecycle columns are not writable from the page.
    const { data, error } = await supabase.rpc('request_account_deletion', { p_reason: reason });
    if (error) throw error;
    if (data) state.profile = { ...state.profile, ...data };
    deletionDialog?.close(true);
    showToast(t('set_deletion_scheduled', 'Account scheduled for deletion. You have 30 days to reactivate anytime.'), 'info');
    setTimeout(() => void logout(), 1500);
  } catch (err) {
    showToast(t('set_deletion_failed', 'Failed to schedule account deletion: {reason}', { reason: err?.message ?? String(err) }), 'error');
  }
}

export function openAccountReactivationModal({ scheduledFor } = {}) {
  const due = scheduledFor ? new Date(scheduledFor) : new Date(Date.now() + 30 * 86400000);
  const when = Number.isNaN(due.getTime()) ? new Date(Date.now() + 30 * 86400000) : due;
  const days = Math.max(1, Math.ceil((when.getTime() - Date.now()) / 86400000));
  const yes = el('button', { className: 'orv-btn orv-btn-primary', text: t('set_reactivate', 'Reactivate Account'), attrs: { type: 'button', id: 'reactivateAccountBtn' } });
  const later = el('button', { className: 'orv-btn orv-btn-ghost', text: t('set_sign_out', 'Sign Out'), attrs: { type: 'button' } });
  const d = dialog(t('set_reactivate_title', 'Account Scheduled for Deletion'), [
    el('p', { className: 'text-sm', text: t('set_reactivate_text', 'This business account is scheduled for permanent purge on {date} ({days} days left).', {
      date: when.toLocaleDateString(undefined, { year: 'numeric', month: 'long', day: 'numeric' }), days }) }),
    el('div', { className: 'flex justify-end gap-2', children: [later, yes] }),
  ], { id: 'accountReactivationDialog' });
  yes.addEventListener('click', async () => { if (await confirmReactivateAccount()) d.close(true); });
  later.addEventListener('click', () => { d.close(false); void logout(); });
  return d.done;
}

export async function confirmReactivateAccount() {
  try {
    const { data, error } = await supabase.rpc('cancel_account_deletion');
    if (error) throw error;
    if (data) state.profile = { ...state.profile, ...data };
    showToast(t('set_reactivated', 'Welcome back! Your account has been reactivated successfully.'), 'success');
    return true;
  } catch (err) {
    showToast(String(err?.message ?? err), 'error');
    return false;
  }
}

/** After an owner's sign-in: the reactivation offer when the account waits for deletion. */
export async function offerReactivation() {
  if (state.role !== 'owner' || !state.ownerId) return;
  const profile = (await dbProfile.get(state.ownerId)) ?? state.profile;
  if (profile?.status !== 'deletion_requested') return;
  await openAccountReactivationModal({ scheduledFor: profile.deletion_scheduled_for });
}

// ---- the business archive -----------------------------------------------------

export function backupFileName(businessName, now = new Date()) {
  const name = String(businessName ?? '').trim().replace(/\s+/g, '_') || 'Data';
  return `Orvanta_Backup_${name}_${now.toISOString().slice(0, 10)}.json`;
}

export async function generateFullBusinessBackup() {
  const ownerId = state.profile?.id || state.ownerId;
  if (!ownerId) { showToast(t('set_backup_session', 'Active business session required for backup export.'), 'error'); return null; }
  showLoader(t('set_backup_busy', 'Compiling Multi-Branch Data Archive...'));
  try {
    const data = await dbBackup.fetchFullBackupData(ownerId);
    const name = state.profile?.business_name || 'Business';
    const archive = {
      export_version: '2.9.17', exported_at: new Date().toISOString(), owner_id: ownerId, business_name: name,
      summary: { total_sales_records: data.sales.length, total_products: data.products.length, total_customers: data.customers.length, total_expenses: data.expenses.length },
      data,
    };
    const file = backupFileName(state.profile?.business_name);
    saveFile(new Blob([JSON.stringify(archive, null, 2)], { type: 'application/json' }), file);
    showToast(t('set_backup_done', 'Business backup archive [{file}] exported successfully!', { file }), 'success');
    return file;
  } catch (err) {
    console.warn('[Backup] failed:', err?.message ?? err);
    showToast(t('set_backup_failed', 'Failed to compile backup archive.'), 'error');
    return null;
  } finally {
    hideLoader();
  }
}

export function renderBackupSuite(containerId) {
  const holder = typeof containerId === 'string' ? document.getElementById(containerId) : containerId;
  if (!holder) return null;
  const go = el('button', { className: 'orv-btn orv-btn-primary', text: t('set_backup_export', 'Export Complete Archive'), attrs: { type: 'button', id: 'exportArchiveBtn' } });
  go.addEventListener('click', () => void generateFullBusinessBackup());
  holder.replaceChildren(el('section', { className: 'orv-card space-y-2', attrs: { 'data-backup-suite': '' }, children: [
    el('h3', { className: 'orv-card-title', text: t('set_backup_title', 'Business Data Archive & Disaster Recovery Suite') }),
    el('p', { className: 'text-sm text-slate-600 dark:text-slate-300', text: t('set_backup_text', 'One JSON file with your sales ledger, the central inventory catalogue, customers and expenses.') }),
    go,
  ] }));
  return holder;
}
