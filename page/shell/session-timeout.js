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

const LAST_INPUT_KEY = 'orv_last_input';
const CHECK_EVERY_MS = 30000;
const NOTE_EVERY_MS = 5000;
export const DEFAULT_SESSION_HOURS = 8;

/** The session length in milliseconds: the profile's hours when 1 or more, else 8 hours. */
export function sessionLengthMs(profile) {
  const hours = Number(profile?.session_duration_hrs);
  return (Number.isFinite(hours) && hours >= 1 ? hours : DEFAULT_SESSION_HOURS) * 3600000;
}

/** True when a signed-in session has been without input for at least the session length. */
export function sessionExpired({ role, profile, lastInput, now }) {
  if (!role || role === 'sysadmin') return false;
  if (!Number.isFinite(lastInput)) return false;
  return now - lastInput >= sessionLengthMs(profile);
}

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
  persist.remove(LAST_INPUT_KEY);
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
