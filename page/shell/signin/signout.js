// Sign-out: a confirmation, then a clean page without any cached identity.
import { state } from '../state.js';
import { persist, perRun, AUTH_STORAGE_KEY } from '../../data/storage.js';
import { supabase } from '../../data/client.js';
import { withTimeout } from '../../data/repo-helpers.js';
import { removeAllSessionRecords } from '../session-cache.js';
import { toast, t } from '../kit.js';
import { emitShellEvent } from '../events.js';
import { trapFocus } from '../ui/focus-trap.js';
import { setI18nText } from '../ui/language.js';

export function confirmSignOut() {
  if (document.getElementById('signOutConfirm')) return;
  const overlay = document.createElement('div');
  overlay.id = 'signOutConfirm';
  overlay.className = 'fixed inset-0 z-[160] bg-slate-900/50 flex items-center justify-center p-4';
  overlay.innerHTML = `
    <div role="dialog" aria-modal="true" aria-labelledby="signOutTitle" aria-describedby="signOutText" class="w-full max-w-sm rounded-2xl bg-white dark:bg-slate-800 shadow-2xl p-6 space-y-4 text-center">
      <div aria-hidden="true" class="mx-auto flex h-12 w-12 items-center justify-center rounded-full bg-rose-100 text-rose-700 text-xl font-bold">!</div>
      <h2 id="signOutTitle" class="text-lg font-semibold text-slate-900 dark:text-white"></h2>
      <p id="signOutText" class="text-sm text-slate-600 dark:text-slate-300"></p>
      <div class="grid grid-cols-2 gap-2 pt-1">
        <button type="button" data-stay class="rounded-lg bg-slate-100 hover:bg-slate-200 text-slate-700 text-sm font-medium py-2"></button>
        <button type="button" data-signout class="rounded-lg bg-rose-600 hover:bg-rose-700 text-white text-sm font-semibold py-2"></button>
      </div>
    </div>`;
  setI18nText(overlay.querySelector('#signOutTitle'), 'sign_out_question', 'Sign Out of ORV?');
  setI18nText(overlay.querySelector('#signOutText'), 'sign_out_explained', 'Are you sure you want to end your current session? You will need your login credentials to sign back in.');
  setI18nText(overlay.querySelector('[data-stay]'), 'stay_in_app', 'Stay in App');
  setI18nText(overlay.querySelector('[data-signout]'), 'sign_out', 'Sign Out');
  let trap = null;
  const close = (restore = true) => { overlay.remove(); trap?.release(restore); };
  overlay.addEventListener('click', (e) => { if (e.target === overlay) close(); });
  overlay.querySelector('[data-stay]').addEventListener('click', () => close());
  overlay.querySelector('[data-signout]').addEventListener('click', () => { close(false); void logout(); });
  const opener = document.activeElement;
  document.body.appendChild(overlay);
  trap = trapFocus(overlay.querySelector('[role="dialog"]'), {
    initial: overlay.querySelector('[data-stay]'),
    returnTo: opener,
    fallback: document.getElementById('headerMoreButton'),
    onEscape: () => close(),
  });
}

const SIGN_OUT_KEYS = [
  'lastOwnerView', 'lastBranchView', 'lastSysadminView', 'orv_last_active_view', 'orv_last_role',
  'orv_last_active_role', 'orv_last_active_user', 'orv_session_start', 'orv_is_logging_out',
];

let loggingOut = false;
export async function logout() {
  if (loggingOut) return;
  loggingOut = true;
  perRun.set('orv_is_logging_out', 'true');
  toast(t('signing_out', 'Signing out...'), 'info', 3000);
  const shield = document.createElement('div');
  shield.className = 'fixed inset-0 z-[300] bg-white/50 dark:bg-slate-900/50 cursor-wait';
  document.body.appendChild(shield);
  document.querySelectorAll('[data-signout-button]').forEach((b) => {
    const label = b.querySelector('span') || b;
    if (label.tagName !== 'svg') label.textContent = t('signing_out', 'Signing out...');
  });
  emitShellEvent('signing-out');
  try { await withTimeout(supabase.auth.signOut(), 2000, 'signOut'); } catch { /* the local session is gone either way */ }
  try { await supabase.auth.signOut({ scope: 'local' }); } catch { /* ignore */ }
  try { history.replaceState(null, '', location.pathname + location.search); } catch { /* ignore */ }
  for (const f of ['role', 'currentUser', 'currentUserUuid', 'ownerId', 'branchId', 'profile', 'branchProfile', 'activeView']) state[f] = null;
  state.viewHistory = [];
  for (const k of SIGN_OUT_KEYS) persist.remove(k);
  // Pages and stock operations left open must not reopen for the next person to sign in on this tab.
  for (const k of ['orv_modal_stack', 'orv_active_details_modal', 'orv_active_stock_ops']) perRun.remove(k);
  removeAllSessionRecords();
  persist.remove(AUTH_STORAGE_KEY);
  perRun.remove('orv_is_logging_out');
  document.documentElement.classList.remove('dark');
  location.reload();
}

export function isLoggingOut() {
  return loggingOut || perRun.get('orv_is_logging_out') === 'true';
}
