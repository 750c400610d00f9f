// Password reset mail, the "Set New Password" page, and the branch
// manager's access request with the owner's answer.
import { supabase } from '../../data/client.js';
import { dbBranches } from '../../data/db-branches.js';
import { dbAccessRequests } from '../../data/db-access-requests.js';
import { emitShellEvent } from '../events.js';
import { toast, showLoader, hideLoader, promptDialog, confirmDialog } from '../kit.js';
import { toggleResetPassword, toggleBranchPinReset } from './screen.js';

const $ = (id) => document.getElementById(id);

export async function handlePasswordReset() {
  const email = ($('resetEmail')?.value || '').trim();
  if (!email) { toast('Please enter your email', 'warning'); return; }
  const btn = $('resetBtn');
  if (btn?.disabled) return;
  if (btn) { btn.disabled = true; btn.textContent = 'Sending...'; }
  showLoader('Sending reset link...');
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
    toast('Password reset link sent! Check your email inbox.', 'success');
    setTimeout(() => { if (!$('resetPasswordForm')?.classList.contains('hidden')) toggleResetPassword(); }, 2000);
  } catch (err) {
    toast(err?.message || 'Failed to send reset link', 'error');
  } finally {
    hideLoader();
    if (btn) { btn.disabled = false; btn.textContent = 'Send Reset Link'; }
  }
}

const field = 'w-full rounded-lg border border-slate-300 dark:border-slate-600 bg-white dark:bg-slate-900 px-3 py-2 text-sm text-slate-900 dark:text-white focus:outline-none focus:ring-2 focus:ring-indigo-500';

export function openSetNewPasswordModal() {
  if ($('setNewPasswordModal')) return;
  const overlay = document.createElement('div');
  overlay.id = 'setNewPasswordModal';
  overlay.setAttribute('role', 'dialog');
  overlay.className = 'fixed inset-0 z-[140] bg-slate-900/60 flex items-center justify-center p-4';
  overlay.innerHTML = `
    <div class="w-full max-w-sm rounded-2xl bg-white dark:bg-slate-800 shadow-2xl p-6 space-y-4">
      <div>
        <h3 class="text-lg font-semibold text-slate-900 dark:text-white">Set New Password</h3>
        <p class="text-sm text-slate-500 dark:text-slate-400">Choose a strong new password for your account.</p>
      </div>
      <div>
        <label for="newPassword" class="block text-xs font-medium text-slate-600 dark:text-slate-300 mb-1">New Password</label>
        <input id="newPassword" type="password" class="${field}" placeholder="At least 6 characters">
      </div>
      <div>
        <label for="confirmNewPassword" class="block text-xs font-medium text-slate-600 dark:text-slate-300 mb-1">Confirm New Password</label>
        <input id="confirmNewPassword" type="password" class="${field}" placeholder="Re-enter new password">
      </div>
      <button type="button" id="updatePasswordBtn" class="w-full rounded-lg bg-indigo-600 hover:bg-indigo-700 text-white text-sm font-semibold py-2.5">Update Password</button>
      <button type="button" data-close class="hidden"></button>
    </div>`;
  overlay.querySelector('#updatePasswordBtn').addEventListener('click', () => handleUpdatePassword());
  overlay.querySelector('[data-close]').addEventListener('click', () => overlay.remove());
  document.body.appendChild(overlay);
  overlay.querySelector('#newPassword').focus();
}

export async function handleUpdatePassword() {
  const pw = ($('newPassword')?.value || '').trim();
  const again = ($('confirmNewPassword')?.value || '').trim();
  if (pw.length < 6) { toast('Password must be at least 6 characters', 'warning'); return; }
  if (pw !== again) { toast('Passwords do not match', 'warning'); return; }
  const btn = $('updatePasswordBtn');
  if (btn) { btn.disabled = true; btn.textContent = 'Updating...'; }
  showLoader('Updating password...');
  try {
    const { error } = await supabase.auth.updateUser({ password: pw });
    if (error) throw error;
    $('setNewPasswordModal')?.remove();
    toast('Password updated successfully! Welcome back.', 'success');
    try { history.replaceState(history.state, '', location.pathname + location.search); } catch { /* ignore */ }
  } catch (err) {
    toast(`Failed to update password: ${err?.message ?? err}`, 'error');
    if (btn) { btn.disabled = false; btn.textContent = 'Update Password'; }
  } finally {
    hideLoader();
  }
}

export async function requestPinReset() {
  const ownerEmail = ($('reqOwnerEmail')?.value || '').trim();
  const branchName = ($('reqBranchName')?.value || '').trim();
  if (!ownerEmail || !branchName) { toast('Please enter Owner Email and Branch Name', 'warning'); return; }
  const btn = $('reqPinBtn');
  if (btn?.disabled) return;
  if (btn) { btn.disabled = true; btn.textContent = 'Sending Request...'; }
  try {
    const requester = ($('branchEmailInput')?.value || '').trim() || ownerEmail;
    await dbBranches.requestAccess(ownerEmail, branchName, requester);
    toast('Request sent to owner! They will be notified.', 'success');
    setTimeout(() => { if (!$('branchPinReset')?.classList.contains('hidden')) toggleBranchPinReset(); }, 2000);
  } catch (err) {
    toast(err?.message ?? String(err), 'error');
  } finally {
    if (btn) { btn.disabled = false; btn.textContent = 'Send Request'; }
  }
}

function refreshNotifications() {
  emitShellEvent('requests-changed');
}

/** The owner sets a new branch PIN and approves the request. */
export async function approveReset(requestId, branchId) {
  const pin = await promptDialog('Reset Branch PIN', 'Enter new 6-digit PIN for this branch:', 'e.g. 482913');
  if (pin === null || pin === undefined) return;
  if (String(pin).length !== 6) { toast('Invalid PIN. It must be exactly 6 digits.', 'error'); return; }
  try {
    await dbBranches.setPin(branchId, pin);
  } catch (error) {
    toast(`Failed to update PIN: ${error?.message ?? error}`, 'error');
    return;
  }
  await dbAccessRequests.setStatus(requestId, 'approved').catch(() => {});
  toast('PIN Updated Successfully', 'success');
  refreshNotifications();
}

export async function denyReset(requestId) {
  const yes = await confirmDialog('Deny Request', 'Are you sure you want to deny this request?', 'Deny', 'Cancel', true);
  if (!yes) return;
  try {
    await dbAccessRequests.setStatus(requestId, 'rejected');
  } catch (error) {
    toast(error?.message ?? String(error), 'error');
    return;
  }
  toast('Request Denied', 'success');
  refreshNotifications();
}
