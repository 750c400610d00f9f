// Releases: which version this device runs, whether a newer one is offered
// (the page's own "/release_notes.json", and the operator's version
// broadcast), the update banner, applying an update, the release notes
// page, and the two resets of the workspace (a refresh of the application
// files, and clearing everything this device keeps).
//
// In the desktop host the page's files come out of the executable, so an
// update reloads the files the installed program carries; a newer program
// brings a newer "/release_notes.json" with it.
import BUILT_IN_RELEASE from '../../assets/release_notes.json';
import { supabase } from '../../data/client.js';
import { persist, perRun } from '../../data/storage.js';
import { withTimeout } from '../../data/repo-helpers.js';
import { localDb, pendingCounts, syncManager } from '../../data/offline-sync.js';
import { state } from '../state.js';
import { onShellEvent, emitShellEvent } from '../events.js';
import { toast, t, showLoader, hideLoader } from '../kit.js';
import { el } from '../ui/dom.js';
import { forgetLists } from '../realtime/registry.js';
import { isConnected } from './network.js';
import { isNewerVersion, compareVersions, plainVersion, notesForRole, notesShownTo, bannerFor } from './versions.js';

export const RELEASE_CHECK_EVERY_MS = 600000;
export const BUILT_IN_VERSION = plainVersion(BUILT_IN_RELEASE.version);
const RELEASE_FILE = '/release_notes.json';
const BANNER_ID = 'appUpdateBanner';

let latestRelease = BUILT_IN_RELEASE;
let lastCheckAt = -Infinity;
let checking = null;

export function installedVersion() {
  return plainVersion(persist.get('orv_installed_version') || BUILT_IN_VERSION);
}

const role = () => state.role || persist.get('orv_last_active_role') || 'default';

// ---- checking ---------------------------------------------------------------------

/** Reads the release file; offers a newer version. A second caller gets the check already running. */
export function checkForRelease(force = false) {
  if (checking) return checking;
  if (!force && Date.now() - lastCheckAt < RELEASE_CHECK_EVERY_MS) return Promise.resolve(null);
  lastCheckAt = Date.now();
  checking = (async () => {
    const res = await fetch(`${RELEASE_FILE}?_t=${Date.now()}`, { cache: 'no-store' });
    if (!res.ok || !String(res.headers.get('content-type') ?? '').includes('application/json')) return null;
    const release = await res.json();
    if (!release?.version) return null;
    latestRelease = release;
    const version = plainVersion(release.version);
    if (isNewerVersion(version, installedVersion())) showAppUpdateBanner(version, release.notes, release.banners ?? release.banner);
    return release;
  })().catch((err) => {
    console.warn('[Release] Check failed:', err?.message ?? err);
    return null;
  }).finally(() => { checking = null; });
  return checking;
}

// ---- the banner ---------------------------------------------------------------------

function bannerMessage(notes, banners) {
  const release = { notes, banners };
  return bannerFor(release, role())
    || t('update_default_message', 'A new application update is ready with latest fixes and performance improvements.');
}

/** Shows the update banner for a newer version (not when dismissed or just applied). */
export function showAppUpdateBanner(version, notes = null, banners = null) {
  const v = plainVersion(version);
  if (!v || !isNewerVersion(v, installedVersion())) return false;
  if (persist.get(`orv_dismissed_update_${v}`) === 'true' || perRun.get('orv_just_updated') === 'true') return false;
  const message = bannerMessage(notes, banners);
  document.getElementById(BANNER_ID)?.remove();
  const button = el('button', {
    className: 'shrink-0 rounded-md bg-white/95 px-3 py-1 text-xs font-semibold text-indigo-700 hover:bg-white',
    text: t('update_now', 'Update Now'), attrs: { type: 'button', 'data-update-now': v },
  });
  button.addEventListener('click', () => { void executeAppUpdate(v); });
  const banner = el('div', {
    className: 'flex items-center gap-3 bg-indigo-600 px-4 py-2 text-sm text-white',
    attrs: { id: BANNER_ID, role: 'status', 'data-version': v },
    children: [el('span', { className: 'flex-1', text: t('update_available', 'Updates Available (v{version}): {message}', { version: v, message }) }), button],
  });
  const area = document.getElementById('appArea') ?? document.body;
  area.prepend(banner);
  try {
    if (typeof Notification !== 'undefined' && Notification.permission === 'granted') {
      const n = new Notification(`✨ Orvanta Update Available (v${v})`, { body: message, tag: `orv-update-${v}`, renotify: true });
      n.onclick = () => location.assign('/app/');
    }
  } catch { /* notifications are optional */ }
  return true;
}

export const triggerAppUpdateBanner = showAppUpdateBanner;

const pause = (ms) => new Promise((r) => setTimeout(r, ms));

async function deleteCachedResponses() {
  try {
    if (typeof caches === 'undefined') return;
    const names = await caches.keys();
    await Promise.all((names ?? []).map((n) => caches.delete(n)));
  } catch (err) { console.warn('[Release] Cache delete failed:', err?.message ?? err); }
}

async function refreshServiceWorkers() {
  try {
    const regs = await globalThis.navigator?.serviceWorker?.getRegistrations?.();
    for (const r of regs ?? []) {
      r.waiting?.postMessage({ type: 'SKIP_WAITING' });
      await r.update().catch(() => {});
    }
  } catch { /* no service worker */ }
}

function reloadFresh() {
  location.replace(`${location.pathname}?_v=${Date.now()}${location.hash}`);
}

/** Applies a version: sends what waits (briefly), records it and reloads the application's files. */
export async function executeAppUpdate(version) {
  const v = plainVersion(version);
  document.getElementById(BANNER_ID)?.remove();
  try {
    if (isConnected()) {
      const counts = await pendingCounts();
      const waiting = counts.sales + counts.operations + counts.queued;
      if (waiting) {
        toast(waiting === 1 ? t('update_syncing_one', 'Syncing 1 offline item before update...')
          : t('update_syncing_many', 'Syncing {count} offline items before update...', { count: waiting }), 'info', 3000);
        await Promise.race([syncManager.processPendingQueue(), pause(3000)]);
      }
    }
  } catch (err) { console.warn('[Release] Sync before update failed:', err?.message ?? err); }
  toast(t('update_applying', 'Applying update (v{version})...', { version: v }), 'info');
  persist.set('orv_installed_version', v);
  persist.set('orv_app_updated_status', 'true');
  persist.set('orv_last_update_timestamp', String(Date.now()));
  persist.set(`orv_dismissed_update_${v}`, 'true');
  perRun.set('orv_just_updated', 'true');
  await deleteCachedResponses();
  await refreshServiceWorkers();
  setTimeout(reloadFresh, 400);
}

// ---- the release notes page -------------------------------------------------------------

function markSeen(version) {
  persist.set('orv_last_seen_release_version', version);
  persist.set('orv_installed_version', version);
}

/** Shows the notes of the running release when the role has not seen them (or when forced). */
export function openReleaseNotesModal(force = false) {
  const release = latestRelease ?? BUILT_IN_RELEASE;
  const v = plainVersion(release.version);
  const r = role();
  const shown = notesShownTo(release, r);
  if (!shown) {
    if (force) toast(t('release_none', 'No new release notes available at this time'), 'info');
    else markSeen(v);
    return false;
  }
  if (!force && plainVersion(persist.get('orv_last_seen_release_version')) === v) return false;
  document.getElementById('releaseNotesPage')?.remove();
  const list = el('ul', { className: 'list-disc space-y-1 pl-5 text-sm text-slate-700 dark:text-slate-300', children: notesForRole(release.notes, r).map((n) => el('li', { text: n })) });
  const body = el('div', { className: 'max-h-[50vh] overflow-y-auto', children: [list] });
  const hint = el('p', { className: 'text-xs text-slate-400', text: t('release_scroll_more', 'Scroll down for more') });
  const proceed = el('button', { className: 'w-full rounded-lg bg-indigo-600 py-2 text-sm font-semibold text-white', text: t('release_proceed', 'Proceed'), attrs: { type: 'button' } });
  const closeMark = el('button', { className: 'absolute right-3 top-3 text-slate-400', text: '×', attrs: { type: 'button', 'aria-label': t('release_close', 'Close') } });
  const card = el('div', {
    className: 'relative w-full max-w-md space-y-3 rounded-2xl bg-white p-5 shadow-xl dark:bg-slate-900',
    children: [
      closeMark,
      el('h2', { className: 'text-lg font-semibold text-slate-900 dark:text-white', text: String(release.title || 'Release Notes'), attrs: { id: 'releaseNotesTitle' } }),
      el('p', { className: 'text-xs text-slate-500', text: t('release_notes_line', 'Release v{version} • {date}', { version: v, date: String(release.date ?? '') }) }),
      body, hint, proceed,
    ],
  });
  const overlay = el('div', {
    className: 'fixed inset-0 z-[300] flex items-center justify-center bg-slate-900/50 p-4',
    attrs: { id: 'releaseNotesPage', role: 'dialog', 'aria-modal': 'true', 'aria-labelledby': 'releaseNotesTitle' },
    children: [card],
  });
  const close = () => { overlay.remove(); markSeen(v); };
  const updateHint = () => hint.classList.toggle('hidden', body.scrollHeight - body.scrollTop - body.clientHeight <= 12);
  body.addEventListener('scroll', updateHint);
  proceed.addEventListener('click', close);
  closeMark.addEventListener('click', close);
  overlay.addEventListener('click', (e) => { if (e.target === overlay) close(); });
  document.body.appendChild(overlay);
  updateHint();
  proceed.focus?.();
  return true;
}

// ---- refreshing and clearing the workspace ------------------------------------------------

function coverPage(title, subtitle) {
  document.getElementById('workspaceCover')?.remove();
  const cover = el('div', {
    className: 'fixed inset-0 z-[450] flex flex-col items-center justify-center gap-2 bg-white p-6 text-center dark:bg-slate-900',
    attrs: { id: 'workspaceCover', role: 'status' },
    children: [
      el('h2', { className: 'text-xl font-semibold text-slate-900 dark:text-white', text: title }),
      el('p', { className: 'text-sm text-slate-500 dark:text-slate-400', text: subtitle }),
    ],
  });
  document.body.appendChild(cover);
}

/** A manual refresh of the application's files and caches (what waits is sent first, briefly). */
export async function updateApp() {
  try {
    coverPage(t('updating_workspace', 'Updating your workspace...'), t('updating_workspace_sub', 'Fetching latest improvements and refreshing cache.'));
    if (isConnected()) await Promise.race([syncManager.processPendingQueue(), pause(2000)]);
    await refreshServiceWorkers();
    await deleteCachedResponses();
    forgetLists();
    await pause(1500);
    coverPage(t('workspace_updated', 'Workspace Updated!'), t('workspace_updated_sub', 'Your workspace is ready with the latest enhancements.'));
    await pause(800);
    reloadFresh();
  } catch (err) {
    console.warn('[Release] Update failed:', err?.message ?? err);
    location.reload();
  }
}
export const confirmUpdateApp = updateApp;

async function deleteLocalDatabases() {
  try { localDb.close(); } catch { /* closed */ }
  const names = new Set(['ORVANTA_LocalDB', 'ORVANTA_OfflineDB']);
  if (typeof indexedDB === 'undefined') return;
  try { for (const d of (await indexedDB.databases?.()) ?? []) if (d?.name) names.add(d.name); } catch { /* not listed */ }
  await Promise.all([...names].map((name) => new Promise((resolve) => {
    try {
      const req = indexedDB.deleteDatabase(name);
      req.onsuccess = req.onerror = req.onblocked = () => resolve();
    } catch { resolve(); }
  })));
}

/**
 * Clears everything this device keeps: the session, cached responses, the
 * local databases (offline records not yet sent are discarded), both
 * key-value stores and the service workers; then starts afresh.
 */
export async function clearAllCache() {
  const target = `/app/?_reset=${Date.now()}`;
  try {
    showLoader(t('purging_cache', 'Purging all cache, offline storage & sessions...'));
    emitShellEvent('signing-out');
    await withTimeout(supabase.auth.signOut(), 1200, 'signOut').catch(() => {});
    await deleteCachedResponses();
    await deleteLocalDatabases();
    globalThis.localStorage?.clear();
    globalThis.sessionStorage?.clear();
    try {
      const regs = await globalThis.navigator?.serviceWorker?.getRegistrations?.();
      for (const r of regs ?? []) { r.active?.postMessage({ type: 'CLEAR_CACHES' }); await r.unregister(); }
    } catch { /* no service worker */ }
    forgetLists();
    for (const f of ['role', 'currentUser', 'currentUserUuid', 'ownerId', 'branchId', 'profile', 'branchProfile']) state[f] = null;
    hideLoader();
    toast(t('cache_cleared', 'All cache and sessions cleared successfully!'), 'success');
    setTimeout(() => location.assign(target), 300);
  } catch (err) {
    console.warn('[Release] Clearing the caches failed:', err?.message ?? err);
    try { globalThis.localStorage?.clear(); globalThis.sessionStorage?.clear(); } catch { /* ignore */ }
    toast(t('cache_wiped_reloading', 'Cache wiped! Reloading...'), 'warning');
    setTimeout(() => location.assign(target), 400);
  }
}

// ---- start ------------------------------------------------------------------------------

function startReleaseChecks() {
  const installed = persist.get('orv_installed_version');
  if (!installed || compareVersions(installed, BUILT_IN_VERSION) < 0) persist.set('orv_installed_version', BUILT_IN_VERSION);
  if (perRun.get('orv_just_updated') !== 'true') void checkForRelease(true);
  setTimeout(() => perRun.remove('orv_just_updated'), 10000);
  setInterval(() => { void checkForRelease(false); }, RELEASE_CHECK_EVERY_MS);
  const again = () => { void checkForRelease(false); };
  globalThis.addEventListener('focus', again);
  globalThis.addEventListener('online', again);
  document.addEventListener('visibilitychange', () => { if (document.visibilityState === 'visible') again(); });
  globalThis.navigator?.serviceWorker?.addEventListener?.('controllerchange', again);
}

onShellEvent('start', startReleaseChecks);
onShellEvent('signed-in', () => {
  setTimeout(() => {
    if (state.role && !document.getElementById('appArea')?.classList.contains('hidden')) openReleaseNotesModal(false);
  }, 400);
});
