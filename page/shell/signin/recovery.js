// Password reset mail, the "Set New Password" page, and the branch
// manager's access request with the owner's answer.
import { supabase } from '../../data/client.js';
import { dbBranches } from '../../data/db-branches.js';
import { dbAccessRequests } from '../../data/db-access-requests.js';
import { emitShellEvent } from '../events.js';
import { toast, showLoader, hideLoader, promptDialog, confirmDialog, t } from '../kit.js';
import { showFieldError } from '../ui/field-errors.js';
import { trapFocus } from '../ui/focus-trap.js';
import { setI18nText, updateStaticDomTranslations } from '../ui/language.js';
import { toggleResetPassword, toggleBranchPinReset } from './screen.js';

const $ = (id) => document.getElementById(id);

export async function handlePasswordReset() {
  const email = ($('resetEmail')?.value || '').trim();
  if (!email) {
    const text = t('enter_your_email', 'Please enter your email');
    toast(text, 'warning');
    showFieldError('resetEmail', text);
    return;
  }
  const btn = $('resetBtn');
  if (btn?.disabled) return;
  if (btn) { btn.disabled = true; setI18nText(btn, 'sending', 'Sending...'); }
  showLoader(t('sending_reset_link', 'Sending reset link...'));
  try {
    let sent = false;
    try {
      const { data, error } = await supabase.functions.invoke('resend-password-reset', { body: { email, origin: location.origin } });
      sent = !error && data?.success !== false;
    } catch { sent = false; }
    if (!sent) {
      const { error } = await supabase.auth.resetPasswordForEmail(email, { redirectTo: `${location.origin}/app/` });
      if (error) throw error;
    }
    toast(t('reset_link_sent', 'Password reset link sent! Check your email inbox.'), 'success');
    setTimeout(() => { if (!$('resetPasswordForm')?.classList.contains('hidden')) toggleResetPassword(); }, 2000);
  } catch (err) {
    toast(err?.message || t('reset_link_failed', 'Failed to send reset link'), 'error');
  } finally {
    hideLoader();
    if (btn) { btn.disabled = false; setI18nText(btn, 'send_reset_link', 'Send Reset Link'); }
  }
}

const field = 'w-full rounded-lg border border-slate-300 dark:border-slate-600 bg-white dark:bg-slate-900 px-3 py-2 text-sm text-slate-900 dark:text-white focus:outline-none focus:ring-2 focus:ring-indigo-500';

export function openSetNewPasswordModal() {
  if ($('setNewPasswordModal')) return;
  const overlay = document.createElement('div');
  overlay.id = 'setNewPasswordModal';
  overlay.className = 'fixed inset-0 z-[140] bg-slate-900/60 flex items-center justify-center p-4';
  overlay.innerHTML = `
    <div role="dialog" aria-modal="true" aria-labelledby="setNewPasswordTitle" aria-describedby="setNewPasswordText" class="w-full max-w-sm rounded-2xl bg-white dark:bg-slate-800 shadow-2xl p-6 space-y-4">
      <div>
        <h2 id="setNewPasswordTitle" class="text-lg font-semibold text-slate-900 dark:text-white" data-i18n="set_new_password">Set New Password</h2>
        <p id="setNewPasswordText" class="text-sm text-slate-600 dark:text-slate-300" data-i18n="set_new_password_sub">Choose a strong new password for your account.</p>
      </div>
      <div>
        <label for="newPassword" class="block text-xs font-medium text-slate-700 dark:text-slate-300 mb-1" data-i18n="new_password">New Password</label>
        <input id="newPassword" type="password" class="${field}" placeholder="At least 6 characters" data-i18n-placeholder="at_least_6_chars">
      </div>
      <div>
        <label for="confirmNewPassword" class="block text-xs font-medium text-slate-700 dark:text-slate-300 mb-1" data-i18n="confirm_new_password">Confirm New Password</label>
        <input id="confirmNewPassword" type="password" class="${field}" placeholder="Re-enter new password" data-i18n-placeholder="reenter_new_password">
      </div>
      <button type="button" id="updatePasswordBtn" class="w-full rounded-lg bg-indigo-600 hover:bg-indigo-700 text-white text-sm font-semibold py-2.5" data-i18n="update_password">Update Password</button>
      <button type="button" data-close class="hidden"></button>
    </div>`;
  updateStaticDomTranslations(overlay);
  const trap = trapFocus(overlay.querySelector('[role="dialog"]'), { initial: overlay.querySelector('#newPassword') });
  overlay.querySelector('#updatePasswordBtn').addEventListener('click', () => handleUpdatePassword());
  overlay.querySelector('[data-close]').addEventListener('click', () => { trap.release(); overlay.remove(); });
  overlay.addEventListener('orv:closed', () => trap.release(false));
  document.body.appendChild(overlay);
  overlay.querySelector('#newPassword').focus();
}

export async function handleUpdatePassword() {
  const pw = ($('newPassword')?.value || '').trim();
  const again = ($('confirmNewPassword')?.value || '').trim();
  if (pw.length < 6) {
    const text = t('password_min_6', 'Password must be at least 6 characters');
    toast(text, 'warning');
    showFieldError('newPassword', text);
    return;
  }
  if (pw !== again) {
    const text = t('passwords_do_not_match', 'Passwords do not match');
    toast(text, 'warning');
    showFieldError('confirmNewPassword', text);
    return;
  }
  const btn = $('updatePasswordBtn');
  if (btn) { btn.disabled = true; setI18nText(btn, 'updating', 'Updating...'); }
  showLoader(t('updating_password', 'Updating password...'));
  try {
    const { error } = await supabase.auth.updateUser({ password: pw });
    if (error) throw error;
    const modal = $('setNewPasswordModal');
    modal?.dispatchEvent(new Event('orv:closed'));
    modal?.remove();
    toast(t('password_updated', 'Password updated successfully! Welcome back.'), 'success');
    try { history.replaceState(history.state, '', location.pathname + location.search); } catch { /* ignore */ }
  } catch (err) {
    toast(t('password_update_failed', 'Failed to update password: {reason}', { reason: err?.message ?? err }), 'error');
    if (btn) { btn.disabled = false; setI18nText(btn, 'update_password', 'Update Password'); }
  } finally {
    hideLoader();
  }
}

export async function requestPinReset() {
  const ownerEmail = ($('reqOwnerEmail')?.value || '').trim();
  const branchName = ($('reqBranchName')?.value || '').trim();
  if (!ownerEmail || !branchName) {
    const text = t('enter_owner_email_branch', 'Please enter Owner Email and Branch Name');
    toast(text, 'warning');
    showFieldError(!ownerEmail ? 'reqOwnerEmail' : 'reqBranchName', text);
    return;
  }
  const btn = $('reqPinBtn');
  if (btn?.disabled) return;
  if (btn) { btn.disabled = true; setI18nText(btn, 'sending_request', 'Sending Request...'); }
  try {
    const requester = ($('branchEmailInput')?.value || '').trim() || ownerEmail;
    await dbBranches.requestAccess(ownerEmail, branchName, requester);
    toast(t('request_sent_owner', 'Request sent to owner! They will be notified.'), 'success');
    setTimeout(() => { if (!$('branchPinReset')?.classList.contains('hidden')) toggleBranchPinReset(); }, 2000);
  } catch (err) {
    toast(err?.message ?? String(err), 'error');
    showFieldError('reqBranchName', err?.message ?? String(err));
  } finally {
    if (btn) { btn.disabled = false; setI18nText(btn, 'send_request', 'Send Request'); }
  }
}

function refreshNotifications() {
  emitShellEvent('requests-changed');
}

/** The owner sets a new branch PIN and approves the request. */
export async function approveReset(requestId, branchId) {
  const pin = await promptDialog(t('reset_branch_pin', 'Reset Branch PIN'), t('enter_new_branch_pin', 'Enter new 6-digit PIN for this branch:'), t('pin_example', 'e.g. 482913'));
  if (pin === null || pin === undefined) return;
  if (String(pin).length !== 6) { toast(t('invalid_pin_six', 'Invalid PIN. It must be exactly 6 digits.'), 'error'); return; }
  try {
    await dbBranches.setPin(branchId, pin);
  } catch (error) {
    toast(t('pin_update_failed', 'Failed to update PIN: {reason}', { reason: error?.message ?? String(error) }), 'error');
    return;
  }
  await dbAccessRequests.setStatus(requestId, 'approved').catch(() => {});
  toast(t('pin_updated', 'PIN Updated Successfully'), 'success');
  refreshNotifications();
}

export async function denyReset(requestId) {
  const yes = await confirmDialog(t('deny_request', 'Deny Request'), t('deny_request_question', 'Are you sure you want to deny this request?'), t('deny', 'Deny'), t('cancel', 'Cancel'), true);
  if (!yes) return;
  try {
    await dbAccessRequests.setStatus(requestId, 'rejected');
  } catch (error) {
    toast(error?.message ?? String(error), 'error');
    return;
  }
  toast(t('request_denied', 'Request Denied'), 'success');
  refreshNotifications();
}
