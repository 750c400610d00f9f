// Signs a signed-in page out after the business's chosen session length
// (profiles.session_duration_hrs) without any input. The last input is kept
// in local storage, so a reload or another tab of the same sign-in does not
// restart the count, and a page restored from its cached session after a
// long absence signs out instead of opening the business.
import { state } from './state.js';
import { persist } from '../data/storage.js';
import { onShellEvent } from './events.js';
import { logout, isLoggingOut } from './signin/signout.js';
import { toast, t } from './kit.js';
import { sessionExpired } from './session-length.js';

const LAST_INPUT_KEY = 'orv_last_input';
const CHECK_EVERY_MS = 30000;
const NOTE_EVERY_MS = 5000;
let lastNoted = 0;
function noteInput() {
  const now = Date.now();
  if (now - lastNoted < NOTE_EVERY_MS) return;
  lastNoted = now;
  persist.set(LAST_INPUT_KEY, String(now));
}

function lastInput() {
  const stored = Number(persist.get(LAST_INPUT_KEY));
  return Number.isFinite(stored) && stored > 0 ? stored : NaN;
}

/** Signs out when the session ran out; answers whether it did. */
export function checkSessionTimeout() {
  if (isLoggingOut()) return false;
  const now = Date.now();
  let since = lastInput();
  if (!Number.isFinite(since)) {
    // no input recorded yet on this device: the count starts now
    persist.set(LAST_INPUT_KEY, String(now));
    since = now;
  }
  if (!sessionExpired({ role: state.role, profile: state.profile, lastInput: since, now })) return false;
  // The oldest possible last input: should the page reload before the
  // sign-out completes (a wake from sleep reloads it), the restored session
  // is found expired at once and signed out again.
  persist.set(LAST_INPUT_KEY, '1');
  toast(t('set_session_expired', 'Your session has ended after a period of inactivity. Please sign in again.'), 'warning', 6000);
  void logout();
  return true;
}

let started = false;
function start() {
  if (started || typeof document === 'undefined') return;
  started = true;
  for (const type of ['pointerdown', 'keydown', 'wheel', 'touchstart']) {
    document.addEventListener(type, noteInput, { capture: true, passive: true });
  }
  document.addEventListener('visibilitychange', () => { if (!document.hidden) checkSessionTimeout(); });
  window.addEventListener('focus', () => checkSessionTimeout());
  setInterval(checkSessionTimeout, CHECK_EVERY_MS);
}

onShellEvent('start', start);
onShellEvent('signed-in', () => checkSessionTimeout());
