// What the shell shows of its connection until the connectivity monitor
// takes this over: after the start (and when the device reports a change)
// one probe of the backend; when it cannot be reached the header says
// "Offline" and the kit's offline panel explains above the view, with a
// retry that probes again and reloads the view once the backend answers.
import { backendUrl } from '../data/client.js';
import { state, onStateChange } from './state.js';
import { renderModuleOfflineState } from './ui/index.js';
import { switchView } from './nav/navigation.js';

const $ = (id) => document.getElementById(id);
const deviceOffline = () => globalThis.navigator?.onLine === false;

let status = deviceOffline() ? 'offline' : 'online';

export function networkStatus() {
  return status;
}

/** True when the backend answers at all (any HTTP answer counts) within the limit. */
export async function probeBackend(limitMs = 3500) {
  if (deviceOffline() || !backendUrl) return false;
  const abort = new AbortController();
  const timer = setTimeout(() => abort.abort(), limitMs);
  try {
    await fetch(`${backendUrl}/auth/v1/health?probe=${Date.now()}`, { mode: 'no-cors', cache: 'no-store', signal: abort.signal });
    return true;
  } catch {
    return false;
  } finally {
    clearTimeout(timer);
  }
}

// One panel is enough: a view that shows the kit's panel itself hides this one.
function syncNotice() {
  const notice = $('offlineNotice');
  if (!notice) return;
  const viewHasPanel = !!$('mainContent')?.querySelector('[data-offline-panel]');
  notice.classList.toggle('hidden', status !== 'offline' || !state.role || viewHasPanel);
}

function drawNotice() {
  const notice = $('offlineNotice');
  if (!notice) return;
  if (status === 'offline' && state.role) {
    notice.innerHTML = renderModuleOfflineState({ viewId: state.activeView, retryAction: () => { void recheckBackend(true); } });
  } else notice.replaceChildren();
  syncNotice();
}

export function showNetworkStatus(next) {
  status = next === 'offline' ? 'offline' : 'online';
  document.documentElement.dataset.network = status;
  $('networkStatus')?.classList.toggle('hidden', status !== 'offline');
  drawNotice();
}

let checking = null;
/** Probes once (a second caller shares the probe); back online, the view is drawn again when asked. */
export function recheckBackend(redraw = false) {
  if (!checking) {
    checking = probeBackend().then((ok) => {
      const was = status;
      showNetworkStatus(ok ? 'online' : 'offline');
      if (ok && redraw && was === 'offline' && state.role && state.activeView) void switchView(state.activeView, null, true);
      return ok;
    }).finally(() => { checking = null; });
  }
  return checking;
}

let installed = false;
export function installNetworkStatus() {
  if (installed) return;
  installed = true;
  globalThis.addEventListener('offline', () => showNetworkStatus('offline'));
  globalThis.addEventListener('online', () => { void recheckBackend(true); });
  onStateChange((field) => {
    if (field === 'activeView' && status === 'offline') drawNotice();
    if (field === 'role') drawNotice();
  });
  const main = $('mainContent');
  if (main && typeof MutationObserver === 'function') new MutationObserver(syncNotice).observe(main, { childList: true });
  showNetworkStatus(status);
}
