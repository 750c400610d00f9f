// Keeping a long-running page healthy: recovering when it comes back from
// the background or from a sleeping device, reloading after 20 minutes
// without use, and healing a main area left empty.
//
// A sleeping laptop freezes timers without telling the page; a ticker that
// should run every 2 s and sees more than 8 s pass between two runs knows
// the device slept, and recovers as if the page had been shown again.
import { supabase } from '../../data/client.js';
import { perRun, persist } from '../../data/storage.js';
import { withTimeout } from '../../data/repo-helpers.js';
import { dbSettings } from '../../data/db-settings.js';
import { syncManager, syncAllOfflineData } from '../../data/offline-sync.js';
import { state } from '../state.js';
import { onShellEvent, emitShellEvent } from '../events.js';
import { authoritativeRole } from '../session-cache.js';
import { isSignInVisible } from '../app-shell.js';
import { switchView, ensureSidebarNavVisible, isMainBlank } from '../nav/navigation.js';
import { clearViewModuleErrors } from '../nav/loader.js';
import { HOME_VIEW, LAST_VIEW_KEY, NAV_IDS } from '../nav/views.js';
import { forgetLists } from '../realtime/registry.js';
import { initRealtimeSync, isRealtimeJoined } from '../realtime/realtime.js';
import { checkForRelease } from './release.js';

import {
  RESUME_DEBOUNCE_MS, WAKE_TICK_MS, INACTIVITY_MS, isWakeGap, resumePlanFor, sessionNeedsRefresh, inactivityAction,
  createAwayClock,
} from './timing.js';
import { holdsUserInput } from './unsaved.js';

const deviceOnline = () => globalThis.navigator?.onLine !== false;
const visible = () => document.visibilityState !== 'hidden';

// Time in the background is time the page was actually hidden.
const away = createAwayClock({ store: perRun });
const markBackground = () => away.hidden();

/** A one-row read of the backend under 4 s: false when a half-dead connection hangs. */
async function warmUp() {
  return dbSettings.ping(4000);
}

async function refreshSessionIfNeeded() {
  try {
    const { data } = await supabase.auth.getSession();
    const session = data?.session;
    const expiresAt = session?.expires_at ? session.expires_at * 1000 : 0;
    if (!session || sessionNeedsRefresh(expiresAt, Date.now())) await withTimeout(supabase.auth.refreshSession(), 3500, 'Session refresh');
  } catch (err) { console.warn('[Lifecycle] Session refresh failed:', err?.message ?? err); }
}

function currentView() {
  const role = state.role || authoritativeRole(state);
  return state.activeView || persist.get(LAST_VIEW_KEY[role]) || HOME_VIEW[role] || null;
}

function rerender() {
  const view = currentView();
  if (view) void switchView(view, { _forceFresh: true }, true);
}

const STUCK = /failed to load|couldn't load|loading view|network interrupted|network connection issue|retry loading/i;
function needsHealing() {
  const nav = document.getElementById(NAV_IDS[state.role] ?? '');
  const main = document.getElementById('mainContent');
  if (!nav || nav.classList.contains('hidden') || !nav.children.length) return true;
  if (!main || isMainBlank()) return true;
  return STUCK.test(main.textContent ?? '');
}

// ---- resume --------------------------------------------------------------------------

let resuming = null;
/** Recovers the page after it was hidden, the device slept or the connection came back. */
export function handleAppResume(trigger = 'manual') {
  if (!resuming) {
    resuming = runResume(trigger).finally(() => { resuming = null; });
  }
  return resuming;
}

async function runResume(trigger) {
  const plan = resumePlanFor(away.takeAway(), { holdsInput: holdsUserInput() });
  try {
    if (plan.reload) { triggerInactivityReload('resume_after_background'); return; }
    if (state.role) ensureSidebarNavVisible(state.role);
    void checkForRelease(true);
    const online = deviceOnline();
    if (online) {
      if (plan.checkStalled && !(await warmUp())) {
        console.warn('Stalled TCP connection detected on app resume. Forcing clean reload.');
        location.reload();
        return;
      }
      await refreshSessionIfNeeded();
    }
    forgetLists();
    if (!isRealtimeJoined()) void initRealtimeSync(true);
    void syncManager.reconcile(false, trigger);
    emitShellEvent('resumed', trigger);
    if (plan.rerender) {
      if (online && !(await warmUp())) { location.reload(); return; }
      rerender();
    } else if (needsHealing()) {
      clearViewModuleErrors();
      rerender();
    }
  } catch (err) {
    console.warn(`[Lifecycle] ${trigger} recovery warning:`, err?.message ?? err);
  }
}

let resumeTimer = null;
function requestResume(trigger) {
  if (!state.role || isSignInVisible()) return;
  clearTimeout(resumeTimer);
  resumeTimer = setTimeout(() => { void handleAppResume(trigger); }, RESUME_DEBOUNCE_MS);
}

/** A shown application whose main area is empty or only spins draws its view again. */
function healEmptyPage() {
  clearViewModuleErrors();
  if (deviceOnline()) void supabase.auth.getSession().catch(() => {});
  if (isSignInVisible() || !isMainBlank()) return;
  const role = authoritativeRole(state);
  if (!role) return;
  if (!state.role) state.role = role;
  rerender();
}

// ---- inactivity ----------------------------------------------------------------------

let lastActivity = Date.now();
let reloading = false;
const idleFor = (now = Date.now()) => Math.max(now - lastActivity, away.hiddenFor());

/**
 * Reloads the page (once) for a signed-in user; 'manual_force' and a long
 * background skip the 20-minute test. Only 'manual_force' reloads a page
 * that holds the user's input: nothing else may lose a basket or a form.
 */
export function triggerInactivityReload(reason = 'inactivity') {
  if (reloading || !state.role || isSignInVisible()) return false;
  const forced = reason === 'manual_force' || reason === 'resume_after_background';
  if (reason !== 'manual_force' && holdsUserInput()) return false;
  if (!forced && idleFor() < INACTIVITY_MS) return false;
  reloading = true;
  console.info(`[Lifecycle] Reloading the page (${reason}).`);
  away.shown();
  const view = state.activeView;
  if (view && !location.hash.includes(`view=${view}`)) {
    try { history.replaceState(history.state, '', `#view=${encodeURIComponent(view)}`); } catch { /* ignore */ }
  }
  location.reload();
  return true;
}

/** On coming back: a long absence reloads, a shorter one refreshes a session about to lapse. */
export function recoverAfterInactivity(trigger = 'visible') {
  const action = inactivityAction(idleFor(), deviceOnline());
  if (action === 'reload') return triggerInactivityReload(`inactive_${trigger}`);
  if (action === 'refresh_session') void refreshSessionIfNeeded();
  return false;
}

export function initInactivityManager() {
  let recorded = 0;
  const onActivity = () => {
    const now = Date.now();
    if (now - lastActivity >= INACTIVITY_MS && triggerInactivityReload('interaction_after_idle')) return;
    if (now - recorded >= 1000) { recorded = now; lastActivity = now; }
  };
  for (const ev of ['mousemove', 'mousedown', 'keydown', 'touchstart', 'scroll', 'click']) {
    globalThis.addEventListener(ev, onActivity, { passive: true, capture: true });
  }
}

// ---- start ----------------------------------------------------------------------------

function startLifecycle() {
  initInactivityManager();
  document.addEventListener('visibilitychange', () => {
    if (visible()) { away.shown(); recoverAfterInactivity('visible'); healEmptyPage(); requestResume('visibility_visible'); } else markBackground();
  });
  globalThis.addEventListener('pageshow', () => { away.shown(); recoverAfterInactivity('pageshow'); healEmptyPage(); requestResume('page_show'); });
  globalThis.addEventListener('pagehide', markBackground);
  globalThis.addEventListener('focus', () => { recoverAfterInactivity('focus'); healEmptyPage(); requestResume('window_focus'); });
  globalThis.addEventListener('online', () => requestResume('device_online'));
  document.addEventListener('resume', () => { recoverAfterInactivity('resume'); requestResume('platform_resume'); });
  let lastTick = Date.now();
  setInterval(() => {
    const now = Date.now();
    if (isWakeGap(lastTick, now, visible())) { away.slept(now - lastTick); requestResume('wake_from_sleep'); }
    lastTick = now;
  }, WAKE_TICK_MS);
}

onShellEvent('start', startLifecycle);
// Back online after having been offline: what waited goes out, the cached lists go, the page recovers.
onShellEvent('reconnected', async () => {
  try { await syncAllOfflineData(); } catch (err) { console.warn('[Lifecycle] Reconnection sync failed:', err?.message ?? err); }
  forgetLists('inventory');
  forgetLists('central_inventory');
  await handleAppResume('reconnection');
});
