// The network monitor: whether the backend can be reached, not merely
// whether the device has a network. In the desktop host the page's own
// files come from the host, so a request for one of them always succeeds;
// the probe therefore asks the backend itself (its /health answer, else a
// one-row settings read), each under a time limit.
//
// Status: 'online' | 'offline' | 'connecting' | 'syncing' | 'sync_error'
// ('online' and 'syncing' count as connected). Listeners get (next, previous).
// The header shows "Offline" (the pill) while the backend is out of reach,
// with the kit's offline panel above the view; the sync badge shows
// "Syncing..." and "Sync Failed" from the same status.
import { backendUrl } from '../../data/client.js';
import { dbSettings } from '../../data/db-settings.js';
import { perRun } from '../../data/storage.js';
import { onSyncActivity } from '../../data/sync-events.js';
import { state, onStateChange } from '../state.js';
import { renderModuleOfflineState } from '../ui/index.js';
import { switchView, isMainBlank } from '../nav/navigation.js';
import { emitShellEvent } from '../events.js';
import { setBackendKnownDown, onBackendAnswer } from '../../data/reachability.js';

export const PROBE_LIMIT_MS = 3500;
export const PERIODIC_PROBE_LIMIT_MS = 3000;
export const PERIODIC_PROBE_MS = 30000;
export const SYNC_ERROR_SHOW_MS = 4000;

const $ = (id) => document.getElementById(id);
const deviceOffline = () => globalThis.navigator?.onLine === false;

let status = deviceOffline() ? 'offline' : 'online';
let reachable = status !== 'offline'; // the last probe's (or device's) verdict
setBackendKnownDown(status === 'offline');
const listeners = new Set();

export function networkStatus() { return status; }
export function isConnected() { return status === 'online' || status === 'syncing'; }

/** Calls fn(next, previous) on every change; returns the removal. */
export function onNetworkStatus(fn) {
  listeners.add(fn);
  return () => listeners.delete(fn);
}

function setStatus(next) {
  const previous = status;
  if (next === previous) return;
  status = next;
  setBackendKnownDown(next === 'offline');
  if (next === 'offline') perRun.set('orv_was_offline', 'true');
  showIndicator();
  for (const fn of [...listeners]) {
    try { fn(next, previous); } catch (err) { console.error('[NetworkStatus Listener Error]:', err); }
  }
  if (next === 'online' && perRun.get('orv_was_offline') === 'true') void handleOnlineReconnection();
}

// ---- the probe -----------------------------------------------------------------

async function backendAnswers(limitMs) {
  if (!backendUrl) return false;
  const abort = new AbortController();
  const timer = setTimeout(() => abort.abort(), limitMs);
  try {
    const res = await fetch(`${backendUrl}/health?probe=${Date.now()}`, { method: 'GET', cache: 'no-store', signal: abort.signal });
    return res.ok || res.status < 500;
  } catch {
    return false;
  } finally {
    clearTimeout(timer);
  }
}

let probing = null;
/**
 * Probes the backend (one probe at a time; a caller meanwhile gets the
 * current status). Resolves to the new status.
 */
export function probeConnection(limitMs = PROBE_LIMIT_MS) {
  if (probing) return Promise.resolve(status);
  probing = (async () => {
    let ok = false;
    if (!deviceOffline()) ok = (await backendAnswers(limitMs)) || (await dbSettings.ping(limitMs));
    reachable = ok;
    if (!ok) setStatus('offline');
    else if (status === 'offline' || status === 'connecting') setStatus('online');
    return status;
  })().catch((err) => {
    console.warn('[NetworkStatus] Probe failed:', err?.message ?? err);
    return status;
  }).finally(() => { probing = null; });
  return probing;
}

/**
 * Whether the view on screen could not be drawn and shows the offline
 * panel instead. Only such a view is drawn again when the connection comes
 * back: one drawn from the cache keeps working, and drawing it again would
 * close the page or form the user has open over it.
 */
function viewShowsOfflinePanel() {
  return !!$('mainContent')?.querySelector('[data-offline-panel]') && !state._currentModalType;
}

/** Probes and, back online, draws the current view again when asked and it could not be drawn. */
export async function recheckBackend(redraw = false) {
  const was = status;
  const now = await probeConnection();
  if (redraw && was === 'offline' && now !== 'offline' && state.role && state.activeView && viewShowsOfflinePanel()) {
    void switchView(state.activeView, null, true);
  }
  return now !== 'offline';
}

// ---- the synchronisation manager's activity ---------------------------------------

let errorTimer = null;
/** 'working' | 'idle' | 'failed', as the synchronisation manager reports it. */
export function reportSyncActivity(activity) {
  if (status === 'offline' && activity !== 'idle') return;
  clearTimeout(errorTimer);
  if (activity === 'working') setStatus('syncing');
  else if (activity === 'failed') {
    setStatus('sync_error');
    errorTimer = setTimeout(() => setStatus(reachable && !deviceOffline() ? 'online' : 'offline'), SYNC_ERROR_SHOW_MS);
  } else if (status === 'syncing' || status === 'sync_error') setStatus(reachable && !deviceOffline() ? 'online' : 'offline');
}

// ---- back online ------------------------------------------------------------------

let reconnecting = null;
/** After having been offline: send what waited, drop cached lists, recover the page. */
export function handleOnlineReconnection() {
  if (!reconnecting) {
    reconnecting = (async () => {
      perRun.remove('orv_was_offline');
      emitShellEvent('reconnected');
    })().catch((err) => console.warn('[NetworkStatus] Reconnection failed:', err?.message ?? err))
      .finally(() => { reconnecting = null; });
  }
  return reconnecting;
}

// ---- the header pill and the offline panel --------------------------------------------

function syncNotice() {
  const notice = $('offlineNotice');
  if (!notice) return;
  const viewHasPanel = !!$('mainContent')?.querySelector('[data-offline-panel]');
  // A view that drew from the cache keeps working offline: the header's
  // "Offline" pill says enough. The panel is for a main area with nothing in it.
  notice.classList.toggle('hidden', status !== 'offline' || !state.role || viewHasPanel || !isMainBlank());
}

function drawNotice() {
  const notice = $('offlineNotice');
  if (!notice) return;
  if (status === 'offline' && state.role) {
    notice.innerHTML = renderModuleOfflineState({ viewId: state.activeView, retryAction: () => { void recheckBackend(true); } });
  } else notice.replaceChildren();
  syncNotice();
}

function showIndicator() {
  if (typeof document === 'undefined') return;
  document.documentElement.dataset.network = status;
  $('networkStatus')?.classList.toggle('hidden', status !== 'offline');
  drawNotice();
}

// ---- start ------------------------------------------------------------------------

let installed = false;
export function installNetworkMonitor() {
  if (installed) return;
  installed = true;
  globalThis.addEventListener('offline', () => { reachable = false; setStatus('offline'); });
  globalThis.addEventListener('online', () => { setStatus('connecting'); void recheckBackend(true); });
  setInterval(() => {
    if (deviceOffline() || document.visibilityState === 'hidden') return;
    void probeConnection(PERIODIC_PROBE_LIMIT_MS);
  }, PERIODIC_PROBE_MS);
  onSyncActivity(reportSyncActivity);
  // The first request the backend answers ends an outage: what waited is
  // replayed now, not at the next probe.
  onBackendAnswer(() => {
    if (status !== 'offline' || deviceOffline()) return;
    reachable = true;
    setStatus('online');
  });
  onStateChange((field) => {
    if (field === 'activeView' && status === 'offline') drawNotice();
    if (field === 'role') drawNotice();
  });
  const main = $('mainContent');
  if (main && typeof MutationObserver === 'function') new MutationObserver(syncNotice).observe(main, { childList: true, subtree: true });
  showIndicator();
}
